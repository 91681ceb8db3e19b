// The user's story as plain requests through lighttpd, configured with the lines of docs/install.md for
// it, which hand a CGI program no command-line arguments: the command word reaches the program
// through the query string alone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  PLAYER_NAME, WAIT_MS, alive, endStory, playersSeen, freePort, makeFixture, mpvProcesses, installDocLighttpdSite, readSettings,
  startLighttpd, waitUntil, testPlayer,
} from './lib/servers.mjs';

const OPTIONS = ['--ao=null', '--no-video', '--loop=inf'];
const THREE = ['one.wav', 'two words.wav', '日本語.wav'];
const sjis = new TextDecoder('shift_jis');
// What editors leave beside a file they change: a backup, a swap file, an autosave, a copy.
const EDITORS_COPIES = ['tunlet.ini~', '.tunlet.ini.swp', '#tunlet.ini#', 'tunlet.ini.bak', 'tunlet.ini.orig', 'tunlet.m3u8~', 'notes.txt'];

let fx, server, base;
const players = new Set();

before(async () => {
  fx = makeFixture('tunlet-e2e-lighttpd.', { ...testPlayer(), popt: OPTIONS.join(' '), extension: '*.wav' });
  const port = await freePort();
  base = `http://127.0.0.1:${port}/tunlet/`;
  server = await startLighttpd({ site: installDocLighttpdSite(fx.served), port });
});

after(() => endStory({ players, fx }));

// The form body as the page's forms post it: each value's code page 932 bytes, percent-encoded.
function formBody(pairs) {
  return pairs.map(([k, v]) => `${k}=${percentSjis(v)}`).join('&');
}
function percentSjis(text) {
  // The one Japanese name of the fixture, in code page 932; the rest is ASCII.
  const bytes = [];
  for (const ch of text) {
    if (ch === '日') bytes.push(0x93, 0xfa);
    else if (ch === '本') bytes.push(0x96, 0x7b);
    else if (ch === '語') bytes.push(0x8c, 0xea);
    else bytes.push(ch.charCodeAt(0));
  }
  return bytes.map((b) => (/[A-Za-z0-9*._-]/.test(String.fromCharCode(b)) ? String.fromCharCode(b) : `%${b.toString(16).toUpperCase().padStart(2, '0')}`)).join('');
}

// Posts a command as the page's form does; the answer must be the redirect back.
async function command(word, pairs = []) {
  const response = await fetch(`${base}tunlet.exe?${word}`, {
    method: 'POST',
    redirect: 'manual',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', Origin: new URL(base).origin },
    body: formBody(pairs),
    signal: AbortSignal.timeout(WAIT_MS),
  });
  assert.equal(response.status, 302, `${word} is redirected`);
  assert.equal(response.headers.get('location'), 'tunlet.exe');
  await response.arrayBuffer();
}

// The control page, decoded: its status word, current folder and list values.
async function controlPage() {
  const response = await fetch(base, { signal: AbortSignal.timeout(WAIT_MS) });
  assert.equal(response.status, 200);
  const html = sjis.decode(await response.arrayBuffer());
  return {
    status: /<B>(.*?)<\/B>/.exec(html)[1],
    folder: /name="CFOLDER" value="([^"]*)"/.exec(html)[1],
    options: [...html.matchAll(/<OPTION value="([^"]*)"/g)].map((m) => m[1].replaceAll('&amp;', '&')),
  };
}

test('the story through lighttpd: folder, sub-folder, play, stop, patterns', async () => {
  let page = await controlPage();
  assert.equal(page.status, '起動していません');

  await command('change', [['CFOLDER', fx.music], ['CHANGE', 'x']]);
  page = await controlPage();
  assert.equal(page.folder, fx.music);
  assert.ok(page.options.includes('F:sub') && page.options.includes('M:日本語.wav'), `${page.options}`);
  // lighttpd, too, runs the program in its own folder.
  assert.equal(readSettings(fx.served).currentfolder, fx.music);

  await command('play', [['FILE', 'F:sub'], ['PLAY', 'x']]);
  page = await controlPage();
  assert.equal(page.folder, `${fx.music}/sub`);
  assert.ok(page.options.includes('M:inner.wav'));
  await command('play', [['FILE', 'F:..'], ['PLAY', 'x']]);
  assert.equal((await controlPage()).folder, fx.music);

  await command('play', [...THREE.map((n) => ['FILE', `M:${n}`]), ['PLAY', 'x']]);
  assert.equal((await controlPage()).status, '起動中');
  const [player] = await waitUntil(() => {
    const found = mpvProcesses();
    return found.length ? found : null;
  }, `the player ${PLAYER_NAME} to run`, WAIT_MS, playersSeen);
  players.add(player.pid);
  assert.deepEqual(player.argv.slice(1), [...OPTIONS, ...THREE.map((n) => path.join(fx.music, n))]);

  await command('stop');
  assert.equal((await controlPage()).status, '起動していません');
  assert.ok(!alive(player.pid), 'the player has ended');
  players.delete(player.pid);

  await command('ext', [['EXT', '*.txt'], ['CHANGE', 'x']]);
  page = await controlPage();
  assert.deepEqual(page.options.filter((v) => v.startsWith('M:')), ['M:notes.txt']);
});

test("the install guide's lighttpd lines hand out nothing of the folder but the program", async () => {
  // The lock file and the temporary file of a save in progress lie beside the settings, and
  // so do the copies that editors leave (backups, swap files, autosaves).
  for (const name of ['tunlet.ini.lock', 'tunlet.ini.tmp', 'tunlet.m3u8', 'tunlet.m3u8.tmp', ...EDITORS_COPIES]) {
    if (!fs.existsSync(path.join(fx.served, name))) fs.writeFileSync(path.join(fx.served, name), 'x');
  }
  for (const name of ['tunlet.ini', 'tunlet.ini.lock', 'tunlet.ini.tmp', 'tunlet.m3u8', 'tunlet.m3u8.tmp', ...EDITORS_COPIES]) {
    const response = await fetch(`${base}${encodeURIComponent(name)}`, { signal: AbortSignal.timeout(WAIT_MS) });
    assert.equal(response.status, 403, name);
    await response.arrayBuffer();
  }
  assert.ok(fs.existsSync(path.join(fx.served, 'tunlet.ini')));
  for (const name of ['tunlet.ini.tmp', ...EDITORS_COPIES]) fs.rmSync(path.join(fx.served, name));
  // The page and the program are served, and no page elsewhere may frame them.
  for (const url of [base, `${base}tunlet.exe`]) {
    const response = await fetch(url, { signal: AbortSignal.timeout(WAIT_MS) });
    assert.equal(response.status, 200, url);
    assert.equal(response.headers.get('x-frame-options'), 'DENY');
    assert.equal(response.headers.get('content-security-policy'), "frame-ancestors 'none'");
    await response.arrayBuffer();
  }
});
