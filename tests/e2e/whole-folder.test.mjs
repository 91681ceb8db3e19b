// The whole-folder button in a real Chromium, through a real Apache, with a real mpv: a folder of
// 10,000 files and sub-folders, two pattern pieces that overlap and one Japanese name. The
// playlist holds exactly the files the page lists, once each, and mpv reports its length in
// its own output (its log file, through its message at each file it plays). Neither Apache nor
// lighttpd hands the playlist out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import {
  WAIT_MS, IS_ROOT, RUN_GID, RUN_UID, endStory, freePort, launchChromium, makeFixture,
  installDocLighttpdSite, startApache, startedPlayer, startLighttpd, stopPlayers, waitUntil, writeSettings, testPlayer,
} from './lib/servers.mjs';

const FILES = 10000;
const PATTERNS = '*.wav;T0*';

let fx, album, logFile, options, browser, base;
const players = new Set();

before(async () => {
  fx = makeFixture('tunlet-e2e-whole.', {});
  album = path.join(fx.base, 'album');
  fs.mkdirSync(album);
  // Every file is a hard link to one short WAV: a folder of 10,000 that mpv can play.
  const wav = path.join(fx.music, 'one.wav');
  for (let i = 0; i < FILES; i++) {
    const number = String(i).padStart(5, '0');
    const name = i % 7 === 0 ? `t${number}.tone` : i % 2 ? `t${number}.wav` : `T${number}.WAV`;
    fs.linkSync(wav, path.join(album, name));
  }
  fs.linkSync(wav, path.join(album, '日本語の曲.wav'));
  fs.writeFileSync(path.join(album, 'notes.txt'), 'not music\n');
  for (const sub of ['Disc 1', 'Disc 2.wav', 't0 folder']) fs.mkdirSync(path.join(album, sub));
  const logs = path.join(fx.base, 'logs');
  fs.mkdirSync(logs);
  if (IS_ROOT) fs.chownSync(logs, RUN_UID, RUN_GID);
  logFile = path.join(logs, 'mpv.log');
  options = ['--ao=null', '--no-video', `--log-file=${logFile}`, '--term-playing-msg=tunlet-playlist-count=${playlist-count}'];
  writeSettings(fx.served, { ...testPlayer(), popt: options.join(' '), extension: PATTERNS, currentFolder: album });
  browser = await launchChromium(chromium, { args: ['--headless=new', '--disable-gpu', '--lang=ja'] });
});

after(() => endStory({ browser, players, fx }));

test('全曲再生 plays exactly the listed files through one playlist, and mpv counts them', async () => {
  const port = await freePort();
  base = `http://127.0.0.1:${port}/`;
  await startApache({ served: fx.served, port });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 }, locale: 'ja-JP' });
  assert.equal((await page.goto(base)).status(), 200);
  const listed = await page.locator('select[name="FILE"] option').evaluateAll((os) => os.map((o) => o.value));
  const files = listed.filter((v) => v.startsWith('M:')).map((v) => v.slice(2));
  const once = [...new Set(files)];
  assert.ok(files.length - once.length > 4000, 'the two pieces overlap');
  assert.ok(once.includes('日本語の曲.wav'));
  assert.equal(once.length, FILES + 1, 'every file but notes.txt');

  await Promise.all([
    page.waitForNavigation({ timeout: WAIT_MS, waitUntil: 'load' }),
    page.locator('input[name="ALL"]').click({ noWaitAfter: true }),
  ]);
  const player = await startedPlayer(players);
  const playlistPath = path.join(fx.served, 'tunlet.m3u8');
  assert.deepEqual(player.argv.slice(1), [...options, playlistPath]);

  const text = fs.readFileSync(playlistPath);
  assert.deepEqual(Buffer.from(new TextDecoder('utf-8', { fatal: true }).decode(text)), text, 'UTF-8');
  const lines = text.toString('utf8').split('\n');
  assert.equal(lines.shift(), '#EXTM3U');
  assert.equal(lines.pop(), '');
  assert.deepEqual(lines, once.map((n) => path.join(album, n)));

  const log = await waitUntil(() => {
    const t = fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : '';
    return /tunlet-playlist-count=\d+/.test(t) ? t : null;
  }, 'mpv to report the playlist', WAIT_MS, () => `its log: ${fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8').slice(-300) : 'none yet'}`);
  assert.equal(Number(/tunlet-playlist-count=(\d+)/.exec(log)[1]), FILES + 1);
  console.log(`mpv reports a playlist of ${/tunlet-playlist-count=(\d+)/.exec(log)[1]} files`);
  await page.close();
  await stopPlayers([player.pid]);
  players.delete(player.pid);
});

test('Apache and lighttpd refuse the playlist', async () => {
  assert.ok(fs.existsSync(path.join(fx.served, 'tunlet.m3u8')), 'the playlist of the test before');
  const port = await freePort();
  await startLighttpd({ site: installDocLighttpdSite(fx.served), port });
  for (const url of [`${base}tunlet.m3u8`, `http://127.0.0.1:${port}/tunlet/tunlet.m3u8`]) {
    const response = await fetch(url, { signal: AbortSignal.timeout(WAIT_MS) });
    assert.ok([403, 404].includes(response.status), `${url}: ${response.status}`);
    await response.arrayBuffer();
  }
});
