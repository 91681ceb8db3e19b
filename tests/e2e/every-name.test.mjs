// Names in every script in a real Chromium, through a real Apache, with a real mpv on a session
// bus of this test: the Shift_JIS page lists them, the browser's own form submission sends them
// back (a character Shift_JIS cannot hold as "&#NNN;"), mpv is started on the exact file, and the
// row of what plays shows its tags as mpv reads them. A name that is not UTF-8 plays too.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { WAIT_MS, endStory, mpvProcesses, stopPlayers, waitUntil } from './lib/servers.mjs';
import { openTrackStory } from './lib/story.mjs';

const OPTIONS = ['--ao=null', '--no-video'];
// (file, title, artist)
const TRACKS = [
  ['Jóga 🎵.ogg', 'Jóga', 'Björk Guðmundsdóttir'],
  ['한국어 노래.ogg', '노래', '가수'],
  ['Motörhead – Ace.ogg', 'Ace of Spades', 'Motörhead'],
];
// Bytes an old Latin-1 system left: no UTF-8.
const LATIN1 = Buffer.from('Bj\xf6rk latin-1.ogg', 'latin1');

let fx, browser, page, base, property, title;
const players = new Set();

before(async () => {
  ({ fx, property, title, browser, base, page } = await openTrackStory('tunlet-e2e-names.', TRACKS, OPTIONS, (made) => {
    fs.copyFileSync(path.join(made.music, TRACKS[0][0]), Buffer.concat([Buffer.from(made.music + '/'), LATIN1]));
  }));
});

after(() => endStory({ browser, players, fx }));

// The one mpv the press started, its argument list as the bytes the kernel holds.
async function startedArgv() {
  const [player] = await waitUntil(() => {
    const found = mpvProcesses();
    return found.length ? found : null;
  }, 'the player to run');
  players.add(player.pid);
  const argv = fs.readFileSync(`/proc/${player.pid}/cmdline`);
  return { pid: player.pid, last: argv.subarray(argv.lastIndexOf(0, argv.length - 2) + 1, argv.length - 1) };
}

async function selectAndPlay(value) {
  await page.goto(base);
  await page.locator('select[name="FILE"]').selectOption(value);
  await Promise.all([
    page.waitForNavigation({ timeout: WAIT_MS, waitUntil: 'load' }),
    page.locator('input[name="PLAY"]').click({ noWaitAfter: true }),
  ]);
}

test('every name is listed as it is, plays, and its tags show', async () => {
  await page.goto(base);
  const options = await page.locator('select[name="FILE"] option').evaluateAll((os) => os.map((o) => [o.value, o.textContent]));
  for (const [name] of TRACKS) assert.ok(options.some(([v, t]) => v === `M:${name}` && t === name), name);

  await selectAndPlay(`M:${TRACKS[0][0]}`);
  const { pid, last } = await startedArgv();
  assert.deepEqual(last, Buffer.from(path.join(fx.music, TRACKS[0][0])));
  await waitUntil(() => title() === 'Jóga', 'the title on the bus');
  await page.goto(base);
  const row = await page.locator('td[colspan="3"]').first().innerText();
  assert.match(row, /Björk Guðmundsdóttir - Jóga/);
  await stopPlayers([pid]);
  players.delete(pid);
});

test('a name that is not UTF-8 shows the replacement mark and plays its exact bytes', async () => {
  await page.goto(base);
  const options = await page.locator('select[name="FILE"] option').evaluateAll((os) => os.map((o) => [o.value, o.textContent]));
  const latin = options.filter(([v]) => v.includes('latin-1'));
  assert.deepEqual(latin, [['M:Bj\uf7f6rk latin-1.ogg', 'Bj\ufffdrk latin-1.ogg']]);
  await selectAndPlay(latin[0][0]);
  const { pid, last } = await startedArgv();
  assert.deepEqual(last, Buffer.concat([Buffer.from(fx.music + '/'), LATIN1]));
  await waitUntil(() => property('PlaybackStatus') === 'Playing', 'mpv to play it');
  await stopPlayers([pid]);
  players.delete(pid);
});
