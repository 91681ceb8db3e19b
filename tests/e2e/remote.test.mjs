// The remote screen in a real Chromium as a phone (390 x 844, touch), served by a real Apache,
// with a real mpv and its MPRIS plugin playing a tagged album with a cover on a session bus
// that this test starts and ends. The control page's link "リモコン" leads there; the screen is
// measured (text, controls, width), photographed, pressed (it comes back to itself) and left
// alone until it reloads by itself at the track's end.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startBus } from './lib/bus.mjs';
import { WAIT_MS, endStory, makeFixture, startedPlayer, waitUntil, writeSettings, testPlayer } from './lib/servers.mjs';
import { keepArtefact, keepScreenshot, makeTracks, openStory, textSizes, makeCover } from './lib/story.mjs';

const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
// (file, title, artist): an album of three short tracks, so that one ends within the test.
const SECONDS = 16;
const TRACKS = [
  ['01 朝.ogg', '朝の歌', '山田 花子'],
  ['02 昼.ogg', '昼の歌', '山田 花子'],
  ['03 夜.ogg', '夜の歌', '山田 花子'],
];

let fx, browser, context, page, base, album;
const players = new Set();

let property, title;

before(async () => {
  const settings = { ...testPlayer(), popt: '--ao=null --no-video --cover-art-auto=no', extension: '*.ogg' };
  fx = makeFixture('tunlet-e2e-remote.', settings);
  album = path.join(fx.music, 'album');
  fs.mkdirSync(album, { mode: 0o755 });
  makeTracks(album, TRACKS, SECONDS, ['ALBUM=一日']);
  makeCover(path.join(album, 'cover.jpg'));
  writeSettings(fx.served, { ...settings, currentFolder: album });
  fs.chmodSync(fx.music, 0o755);
  const bus = await startBus(fx);
  ({ property, title } = bus);
  ({ browser, base } = await openStory(fx, { bus }));
  context = await browser.newContext({ ...PHONE, locale: 'ja-JP' });
  page = await context.newPage();
});

after(() => endStory({ browser, players, fx }));

// What the screen is made of and how it is laid out, read in the page.
async function measure() {
  const laidOut = await page.evaluate(() => {
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, right: r.right, width: r.width, height: r.height };
    };
    const controls = [...document.querySelectorAll('input[type="submit"], button, a')].map((e) => ({
      text: (e.tagName === 'INPUT' ? e.value : e.textContent).trim(), ...box(e), fontSize: parseFloat(getComputedStyle(e).fontSize),
    }));
    const img = document.querySelector('img');
    return {
      innerWidth: window.innerWidth,
      scrollWidth: document.documentElement.scrollWidth,
      controls,
      picture: img && { width: img.naturalWidth, right: img.getBoundingClientRect().right, src: img.getAttribute('src') },
      marked: [...document.querySelectorAll('td > b')].map((b) => b.textContent),
      scripts: document.querySelectorAll('script').length,
      refresh: document.querySelector('meta[http-equiv="refresh"]')?.content,
    };
  });
  return { ...laidOut, textSizes: await textSizes(page) };
}

async function press(caption) {
  await Promise.all([
    page.waitForNavigation({ timeout: WAIT_MS, waitUntil: 'load' }),
    page.locator(`input[value="${caption}"], button:has-text("${caption}")`).first().click({ noWaitAfter: true }),
  ]);
  assert.match(page.url(), /\/tunlet\.exe\?remote$/, 'the answer brought the browser back to the remote screen');
}

test('the control page leads to the remote screen while the album plays', async () => {
  await page.goto(base);
  assert.equal(await page.locator('a', { hasText: 'リモコン' }).count(), 0, 'no link without a player');
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.locator('input[name="ALL"]').click({ noWaitAfter: true })]);
  await waitUntil(() => property('PlaybackStatus') === 'Playing' && title() === TRACKS[0][1], 'the album to play', WAIT_MS, () => `${property('PlaybackStatus')}, title ${JSON.stringify(title())}`);
  await startedPlayer(players);
  await page.goto(base);
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.locator('a', { hasText: 'リモコン' }).click()]);
  assert.match(page.url(), /\/tunlet\.exe\?remote$/);
});

test('on a phone: the cover, readable text, controls a finger can hit, no sideways scrolling', async () => {
  const m = await measure();
  keepArtefact('remote-measurements.json', m);
  await keepScreenshot(page, 'remote-phone.png', { docs: 'remote-phone.png' });
  assert.equal(m.innerWidth, 390);
  assert.ok(m.scrollWidth <= m.innerWidth, `no sideways scrolling: ${m.scrollWidth}`);
  for (const t of m.textSizes) assert.ok(t.size >= 16, `text "${t.text}" (${t.tag}) is ${t.size} px`);
  const captions = m.controls.map((c) => c.text);
  for (const c of ['停止', '前へ', '一時停止・再生', '次へ', '−30秒', '−10秒', '+10秒', '+30秒', '音量－', '音量＋', 'ここから', 'フォルダ']) {
    // The page's Shift_JIS minus sign reads back as the full-width one.
    assert.ok(captions.includes(c) || captions.includes(c.replace('−', '－')), `${c} among ${captions}`);
  }
  for (const c of m.controls) {
    assert.ok(c.height >= 44, `${c.text} is ${c.height} px high`);
    assert.ok(c.width >= 44, `${c.text} is ${c.width} px wide`);
    assert.ok(c.fontSize >= 16, `${c.text} text is ${c.fontSize} px`);
    assert.ok(c.left >= 0 && c.right <= m.innerWidth, `${c.text} lies within the screen`);
  }
  assert.ok(m.picture && m.picture.width === 480, `the cover is shown: ${JSON.stringify(m.picture)}`);
  assert.ok(m.picture.right <= m.innerWidth);
  assert.match(m.picture.src, /^tunlet\.exe\?art\+[0-9a-z]+$/);
  assert.deepEqual(m.marked, [TRACKS[0][0]]);
  assert.equal(m.scripts, 0);
  assert.match(await page.locator('p').first().innerText(), /^再生中 山田 花子 - 朝の歌 0:\d\d \/ 0:16 音量 100%$/);
});

test('a button press comes back to the remote screen', async () => {
  await press('次へ');
  await waitUntil(() => title() === TRACKS[1][1], 'the next track on the bus', WAIT_MS, () => `${property('PlaybackStatus')}, title ${JSON.stringify(title())}`);
  await page.reload();
  assert.deepEqual((await measure()).marked, [TRACKS[1][0]]);
});

test('the screen reloads by itself around the track\'s end', async () => {
  const { refresh } = await measure();
  const seconds = Number(refresh);
  assert.ok(seconds >= 2 && seconds <= SECONDS + 1, `refresh after ${refresh} s`);
  const started = Date.now();
  // Nothing is pressed: the next load is the page's own.
  await page.waitForNavigation({ timeout: seconds * 1000 + WAIT_MS, waitUntil: 'load' });
  const waited = (Date.now() - started) / 1000;
  assert.ok(waited >= seconds - 1.5, `reloaded after ${waited} s, refresh said ${seconds}`);
  await waitUntil(() => title() === TRACKS[2][1], 'the third track on the bus', WAIT_MS, () => `${property('PlaybackStatus')}, title ${JSON.stringify(title())}`);
  // A reload in the moment between the track's end and the player's next one shows the old
  // track still, with the shortest delay: the page then reloads once more.
  let m = await measure();
  if (m.marked[0] !== TRACKS[2][0]) {
    assert.equal(m.refresh, '2', `the page reloaded early and refreshes soon: ${m.refresh}`);
    await page.waitForNavigation({ timeout: WAIT_MS, waitUntil: 'load' });
    m = await measure();
  }
  assert.deepEqual(m.marked, [TRACKS[2][0]], 'the reload shows the track that plays now');
});

test('ここから on the first entry plays it again', async () => {
  await press('ここから');
  await waitUntil(() => title() === TRACKS[0][1], 'the first track again', WAIT_MS, () => `${property('PlaybackStatus')}, title ${JSON.stringify(title())}`);
  await startedPlayer(players);
});
