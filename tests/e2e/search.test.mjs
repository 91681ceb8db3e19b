// The search in a real Chromium as a phone (390 x 844, touch), served by a real Apache, with a
// real mpv as the player: a thumb types a few letters of a song deep in the library into the
// control page's search field, taps 検索, finds the song among the results and taps 再生, and
// mpv plays that file. The browser's own form encoding is what tunlet reads.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { WAIT_MS, endStory, makeFixture, startedPlayer, stopPlayers, writeSettings, testPlayer } from './lib/servers.mjs';
import { keepScreenshot, openStory, textSizes } from './lib/story.mjs';

const OPTIONS = ['--ao=null', '--no-video', '--loop=inf'];
const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };

let fx, browser, base, song;
const players = new Set();

before(async () => {
  fx = makeFixture('tunlet-e2e-search.', {});
  // An album four folders down, its song with a full-width name, and others beside it.
  const album = path.join(fx.music, 'Artist', '2001 - Album', 'Disc 1');
  fs.mkdirSync(album, { recursive: true });
  song = path.join(album, '０１ Ｈａｌｏ.wav');
  fs.copyFileSync(path.join(fx.music, 'one.wav'), song);
  fs.copyFileSync(path.join(fx.music, 'one.wav'), path.join(album, '02 Other.wav'));
  writeSettings(fx.served, {
    ...testPlayer(), popt: OPTIONS.join(' '), extension: '*.wav', currentFolder: fx.music,
  });
  ({ browser, base } = await openStory(fx));
});

after(() => endStory({ browser, players, fx }));

test('on a phone: type, search, play', async () => {
  const context = await browser.newContext({ ...PHONE, locale: 'ja-JP' });
  const page = await context.newPage();
  try {
    assert.equal((await page.goto(base)).status(), 200);
    // The field on the control page, below the file list, a finger's height.
    const field = page.locator('input[name="Q"]');
    const list = await page.locator('select[name="FILE"]').boundingBox();
    const box = await field.boundingBox();
    assert.ok(box.y >= list.y + list.height, 'the search field stands below the file list');
    assert.ok(box.height >= 44, `the field is ${box.height} px high`);

    await field.tap();
    await page.keyboard.type('album halo');
    await Promise.all([
      page.waitForNavigation({ timeout: WAIT_MS, waitUntil: 'load' }),
      page.locator('tr:has(input[name="Q"]) input[type="submit"]').tap({ noWaitAfter: true }),
    ]);
    assert.match(page.url(), /\?find=&Q=album\+halo$/);
    await keepScreenshot(page, 'search-phone.png');
    const shown = await page.evaluate(() => ({
      scrollWidth: document.documentElement.scrollWidth,
      innerWidth: window.innerWidth,
      heading: document.querySelector('h1').innerText,
      results: [...document.querySelectorAll('main tr')].map((r) => r.querySelector('td').innerText),
      query: document.querySelector('input[name="Q"]').value,
      scripts: document.querySelectorAll('script').length,
    }));
    assert.equal(shown.heading, '検索');
    assert.equal(shown.query, 'album halo');
    assert.deepEqual(shown.results, ['０１ Ｈａｌｏ.wav\nArtist/2001 - Album/Disc 1/']);
    assert.ok(shown.scrollWidth <= shown.innerWidth, `no sideways scrolling: ${shown.scrollWidth}`);
    assert.equal(shown.scripts, 0);
    for (const t of await textSizes(page)) assert.ok(t.size >= 16, `text "${t.text}" (${t.tag}) is ${t.size} px`);
    const play = page.locator('main input[name="PLAY"]');
    assert.ok((await play.boundingBox()).height >= 44);

    await Promise.all([
      page.waitForNavigation({ timeout: WAIT_MS, waitUntil: 'load' }),
      play.tap({ noWaitAfter: true }),
    ]);
    const player = await startedPlayer(players);
    assert.deepEqual(player.argv.slice(1), [...OPTIONS, song]);
    assert.equal(await page.locator('b').first().innerText(), '起動中');
    await stopPlayers([player.pid]);
    players.delete(player.pid);
  } finally {
    await context.close();
  }
});
