// The remote in a real browser: Chromium on the control page that a real Apache serves, a real
// mpv with its MPRIS plugin as the player, on a session bus that this test starts and ends.
// Three files are played, then the page's pause, next and volume-down buttons are pressed; the
// bus (read with busctl, never through the program) and the page show each.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { WAIT_MS, endStory, mpvProcesses, waitUntil } from './lib/servers.mjs';
import { keepScreenshot, openTrackStory } from './lib/story.mjs';

const OPTIONS = ['--ao=null', '--no-video', '--loop-playlist=inf'];
// (file, title, artist): the second is all Japanese.
const TRACKS = [
  ['a-one.ogg', 'First Song', 'Alpha'],
  ['b-two.ogg', '二番目の歌', '歌手'],
  ['c-three.ogg', 'Third', 'Gamma'],
];

let fx, browser, page, base;
const players = new Set();

let property, title;
const row = () => page.locator('td[colspan="3"]').first().innerText();

before(async () => {
  ({ fx, property, title, browser, base, page } = await openTrackStory('tunlet-e2e-transport.', TRACKS, OPTIONS));
});

after(() => endStory({ browser, players, fx }));

// Presses the button `name` and waits for the page that the redirect brings back.
async function press(name) {
  await Promise.all([
    page.waitForNavigation({ timeout: WAIT_MS, waitUntil: 'load' }),
    page.locator(`input[name="${name}"]`).click({ noWaitAfter: true }),
  ]);
  assert.match(page.url(), /\/tunlet\.exe$/, 'the answer sent the browser back to the page');
}

test('three files play and the page shows the first', async () => {
  await page.goto(base);
  assert.equal(await page.locator('input[value="一時停止・再生"]').count(), 0, 'no row without a player');
  await page.locator('select[name="FILE"]').selectOption(TRACKS.map(([n]) => `M:${n}`));
  await press('PLAY');
  await waitUntil(() => property('PlaybackStatus') === 'Playing' && title() === TRACKS[0][1], 'the bus to say Playing', WAIT_MS, () => `${property('PlaybackStatus')}, title ${JSON.stringify(title())}`);
  for (const p of mpvProcesses()) players.add(p.pid);
  await page.goto(base);
  assert.match(await row(), /^再生中 Alpha - First Song \d+:\d\d \/ 2:00 音量 100%/);
  for (const caption of ['前へ', '一時停止・再生', '次へ', '音量－', '音量＋']) {
    assert.equal(await page.locator(`input[type="submit"][value="${caption}"]`).count(), 1, caption);
  }
  await keepScreenshot(page, 'control-page-playing.png', { docs: 'control-page.png' });
});

test('一時停止・再生 pauses', async () => {
  await press('PAUSE');
  await waitUntil(() => property('PlaybackStatus') === 'Paused', 'the bus to say Paused', WAIT_MS, () => `${property('PlaybackStatus')}, title ${JSON.stringify(title())}`);
  await page.goto(base);
  assert.match(await row(), /^一時停止中 Alpha - First Song /);
});

test('次へ goes to the next title', async () => {
  await press('NEXT');
  await waitUntil(() => title() === TRACKS[1][1], 'the next title on the bus', WAIT_MS, () => `${property('PlaybackStatus')}, title ${JSON.stringify(title())}`);
  await page.goto(base);
  assert.match(await row(), /歌手 - 二番目の歌 /);
});

test('音量－ lowers the volume by a tenth', async () => {
  await press('VOLDOWN');
  await waitUntil(() => Math.abs(property('Volume') - 0.9) < 1e-6, 'the lower volume on the bus', WAIT_MS, () => `Volume ${property('Volume')}`);
  await page.goto(base);
  assert.match(await row(), / 音量 90%/);
});
