// The user's story in a real browser: Chromium, headless, on the control page that a real
// Apache serves from the configuration scripts/serve uses, with a real mpv as the player.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';
import {
  WAIT_MS, alive, endStory, freePort, launchChromium, makeFixture, makePasswordFile, mpvProcesses,
  PLAYER_NAME, processesNamed, readSettings, startApache, startOutsidePlayer, startedPlayer,
  testPlayer, waitUntil,
} from './lib/servers.mjs';
import { keepScreenshot } from './lib/story.mjs';

const OPTIONS = ['--ao=null', '--no-video', '--loop=inf'];
const THREE = ['one.wav', 'two words.wav', '日本語.wav'];
const NOT_RUNNING = '起動していません';
const RUNNING = '起動中';

// With TUNLET_E2E_AUTH=1 the story runs behind Basic authentication (scripts/serve --auth),
// the browser given the user and password.
const AUTH = process.env.TUNLET_E2E_AUTH === '1';
let fx, apache, browser, page, base, evilBase, credentials, outside;
const players = new Set();

before(async () => {
  fx = makeFixture('tunlet-e2e-story.', { ...testPlayer(), popt: OPTIONS.join(' '), extension: '*.wav' });
  // The user's own mpv, which no play of the story may end.
  outside = startOutsidePlayer();
  await waitUntil(() => isOutsideMpv(), 'the outside mpv to run', WAIT_MS, () => JSON.stringify(processesNamed('mpv')));
  const port = await freePort();
  const evilPort = await freePort();
  base = `http://127.0.0.1:${port}/`;
  evilBase = `http://127.0.0.1:${evilPort}/`;
  // A second origin: another port of the same Apache, serving a page whose form posts to the
  // first origin's program.
  const evil = path.join(fx.base, 'evil');
  fs.mkdirSync(evil);
  fs.writeFileSync(
    path.join(evil, 'index.html'),
    `<html><body><form action="${base}tunlet.exe?cf_path" method="POST">` +
      '<input type="TEXT" name="PATH" value="/tmp/not-a-player">' +
      '<input type="SUBMIT" name="CHANGE" value="go"></form></body></html>\n',
  );
  const extraConf = [
    `Listen 127.0.0.1:${evilPort}`,
    `<VirtualHost 127.0.0.1:${evilPort}>`,
    `    DocumentRoot "${evil}"`,
    `    DirectoryIndex index.html`,
    `    <Directory "${evil}">`,
    '        Require all granted',
    '    </Directory>',
    '</VirtualHost>',
  ].join('\n');
  credentials = AUTH ? makePasswordFile(fx.base) : null;
  apache = await startApache({ served: fx.served, port, extraConf, auth: credentials?.file });
  browser = await launchChromium(chromium, { args: ['--headless=new', '--disable-gpu', '--lang=ja'] });
  // A Japanese browser, so the page is the default Japanese one (Chromium's own language is
  // English).
  page = await browser.newPage({ viewport: { width: 720, height: 480 }, locale: 'ja-JP', ...signedIn() });
});

after(() => endStory({ browser, players, fx }));

// The browser's context options: under AUTH, the user and password it answers a challenge with.
function signedIn() {
  return AUTH ? { httpCredentials: { username: credentials.user, password: credentials.password } } : {};
}

// One request over node:http, which sends the Sec-Fetch-Site and Origin headers it is given:
// {status, body}. A POST when there is a `body`.
function rawRequest(url, { body = null, headers = {} } = {}) {
  return new Promise((resolve, reject) => {
    const request = http.request(url, {
      method: body === null ? 'GET' : 'POST',
      timeout: WAIT_MS,
      headers: {
        ...(body === null ? {} : { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': Buffer.byteLength(body) }),
        ...(AUTH ? { Authorization: 'Basic ' + Buffer.from(`${credentials.user}:${credentials.password}`).toString('base64') } : {}),
        ...headers,
      },
    });
    request.on('response', (response) => {
      const chunks = [];
      response.on('data', (c) => chunks.push(c));
      response.on('end', () => resolve({ status: response.statusCode, body: Buffer.concat(chunks) }));
      response.on('error', reject);
    });
    request.on('timeout', () => request.destroy(new Error(`no answer within ${WAIT_MS} ms`)));
    request.on('error', reject);
    request.end(body ?? undefined);
  });
}

// How many times the control page was asked for and answered, one request after another,
// before `pending` settled; then `pending`'s value: {pages, answer}.
async function pagesBefore(pending) {
  let settled = false;
  const answer = pending.finally(() => (settled = true));
  let pages = 0;
  while (!settled) {
    assert.equal((await rawRequest(base)).status, 200);
    if (!settled) pages += 1;
  }
  return { pages, answer: await answer };
}

// Whether the outside mpv runs, under the name a play of the class "mpv" would end.
function isOutsideMpv() {
  return processesNamed('mpv').some(({ pid }) => pid === outside.child.pid);
}

const statusWord = () => page.locator('b').first().innerText();
const options = () => page.locator('select[name="FILE"] option').evaluateAll((os) => os.map((o) => o.value));
const field = (name) => page.locator(`input[name="${name}"]`).inputValue();

// Presses the button `button` in the table row of the field `rowField`, and waits for the page
// that comes back after the redirect. Rejects when that takes longer than `timeoutMs`.
async function press(rowField, button, timeoutMs = WAIT_MS) {
  const row = page.locator(`tr:has([name="${rowField}"])`);
  // The POST, its redirect and the GET of the page are one navigation.
  await Promise.all([
    page.waitForNavigation({ timeout: timeoutMs, waitUntil: 'load' }),
    row.locator(`input[name="${button}"]`).click({ noWaitAfter: true }),
  ]);
  assert.match(page.url(), /\/tunlet\.exe$/, 'the answer sent the browser back to the page');
}

test('without the password the page is not served', { skip: !AUTH && 'runs with TUNLET_E2E_AUTH=1' }, async () => {
  const anonymous = await browser.newPage({ locale: 'ja-JP' });
  try {
    // The browser is asked for a password and has none to give.
    await assert.rejects(anonymous.goto(base), /ERR_INVALID_AUTH_CREDENTIALS/);
    const response = await anonymous.request.get(base);
    assert.equal(response.status(), 401);
    assert.doesNotMatch(await response.text(), /tunlet\.exe\?/);
  } finally {
    await anonymous.close();
  }
});

test('the control page opens and shows the player as not running', async () => {
  const response = await page.goto(base);
  assert.equal(response.status(), 200);
  assert.equal(await statusWord(), NOT_RUNNING);
  assert.equal(await field('OPT'), OPTIONS.join(' '));
});

test('typing a folder and pressing its button changes the current folder', async () => {
  await page.locator('input[name="CFOLDER"]').fill(fx.music);
  await press('CFOLDER', 'CHANGE');
  assert.equal(await field('CFOLDER'), fx.music);
  const listed = await options();
  for (const v of ['F:sub', 'F:..', ...THREE.map((n) => `M:${n}`)]) assert.ok(listed.includes(v), `${v} in ${listed}`);
  assert.ok(!listed.includes('M:notes.txt'), 'the pattern *.wav leaves notes.txt out');
  // The program ran in the served folder: that is where its settings went.
  assert.equal(readSettings(fx.served).currentfolder, fx.music);
});

test('a sub-folder opens from the list and ".." comes back', async () => {
  await page.locator('select[name="FILE"]').selectOption('F:sub');
  await press('FILE', 'PLAY');
  assert.equal(await field('CFOLDER'), `${fx.music}/sub`);
  assert.ok((await options()).includes('M:inner.wav'));
  await page.locator('select[name="FILE"]').selectOption('F:..');
  await press('FILE', 'PLAY');
  assert.equal(await field('CFOLDER'), fx.music);
});

test('three selected files start the player at once, with exactly their paths', async () => {
  await page.locator('select[name="FILE"]').selectOption(THREE.map((n) => `M:${n}`));
  // The player plays forever (--loop=inf): the page comes back only if the program does not
  // hand the response pipe on to the player.
  await press('FILE', 'PLAY');
  assert.equal(await statusWord(), RUNNING);
  const player = await startedPlayer(players);
  assert.equal(path.basename(player.argv[0]), PLAYER_NAME);
  assert.deepEqual(player.argv.slice(1), [...OPTIONS, ...THREE.map((n) => path.join(fx.music, n))]);
  await keepScreenshot(page, 'control-page.png');
});

test('stop ends the player and the page shows it as not running', async () => {
  const [player] = mpvProcesses();
  assert.ok(player, 'the player from the previous step runs');
  await press('STOP', 'STOP');
  assert.equal(await statusWord(), NOT_RUNNING);
  assert.ok(!alive(player.pid), 'the player has ended');
  players.delete(player.pid);
});

test('the plays and the stop of the story leave the user\'s own mpv running', () => {
  assert.ok(isOutsideMpv(), 'the outside mpv still runs');
});

test('changing the patterns changes the list', async () => {
  await page.locator('input[name="EXT"]').fill('*.txt');
  await press('EXT', 'CHANGE');
  let listed = await options();
  assert.ok(listed.includes('M:notes.txt'));
  assert.ok(!listed.some((v) => v.endsWith('.wav')), `no WAV file in ${listed}`);
  assert.ok(listed.includes('F:sub'), 'folders stay listed');
  await page.locator('input[name="EXT"]').fill('*.txt;*.wav');
  await press('EXT', 'CHANGE');
  listed = (await options()).filter((v) => v.startsWith('M:'));
  // Each piece's files in its own turn: the first piece's, then the second's.
  assert.equal(listed[0], 'M:notes.txt');
  assert.deepEqual(listed.slice(1).sort(), THREE.map((n) => `M:${n}`).sort());
  assert.equal(await field('EXT'), '*.txt;*.wav');
});

test('a form post from another origin is refused and changes nothing', async () => {
  const before = fs.readFileSync(path.join(fx.served, 'tunlet.ini'));
  // Under AUTH, a visitor who has signed in to the page: the browser answers with the password.
  const evilPage = await browser.newPage({ locale: 'ja-JP', ...signedIn() });
  try {
    await evilPage.goto(evilBase);
    const [response] = await Promise.all([
      evilPage.waitForResponse((r) => r.request().method() === 'POST'),
      evilPage.locator('input[name="CHANGE"]').click({ noWaitAfter: true }),
    ]);
    assert.equal(response.status(), 403);
    assert.ok(!response.headers().location, 'no redirect');
  } finally {
    await evilPage.close();
  }
  assert.deepEqual(fs.readFileSync(path.join(fx.served, 'tunlet.ini')), before);
});

// A refused command still has a body on its way in; the refusal must reach the client all the
// same (under mod_cgid, a program that leaves its input unread loses its answer to a reset),
// and at once: a program that waited out its drain deadline for a body that had all arrived
// would answer after many pages asked for one after another beside it (a loaded machine slows
// both alike).
test('the refusal of a cross-site post reaches the client whole, before a few pages asked for after it', async () => {
  const before = fs.readFileSync(path.join(fx.served, 'tunlet.ini'));
  for (let i = 0; i < 5; i++) {
    const refused = rawRequest(`${base}tunlet.exe?cf_path`, {
      body: 'PATH=%2Ftmp%2Fnot-a-player&CHANGE=go',
      headers: { 'Sec-Fetch-Site': 'same-site', Origin: evilBase.slice(0, -1) },
    });
    const { pages, answer } = await pagesBefore(refused);
    assert.equal(answer.status, 403, `try ${i}`);
    assert.ok(answer.body.length > 0, `try ${i}: the refusal has its text`);
    assert.ok(pages < 10, `try ${i}: answered after ${pages} pages asked for after it`);
  }
  assert.deepEqual(fs.readFileSync(path.join(fx.served, 'tunlet.ini')), before);
});

test('the same post from the page itself is carried out', async () => {
  await page.goto(base);
  await page.locator('input[name="PATH"]').fill('/tmp/not-a-player');
  await press('PATH', 'CHANGE');
  assert.equal(await field('PATH'), '/tmp/not-a-player');
  assert.equal(readSettings(fx.served).ppath, '/tmp/not-a-player');
});
