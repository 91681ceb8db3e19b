// The control page in a real Chromium at phone size, served by a real Apache, once with the
// browser's language English (locale en-US) and once Japanese (ja-JP): the page the browser's
// Accept-Language asks for, read in the charset the page names (a Japanese file name on the
// English page reads right, and a Japanese folder opened from it is posted back in Shift_JIS),
// fitting the phone's width in both languages. Each screenshot is kept.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { WAIT_MS, endStory, freePort, launchChromium, makeFixture, startApache, writeSettings } from './lib/servers.mjs';
import { keepScreenshot } from './lib/story.mjs';

const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
const FOLDER = 'アルバム';

let fx, browser, base;
const players = new Set();

before(async () => {
  fx = makeFixture('tunlet-e2e-language.', {});
  fs.mkdirSync(path.join(fx.music, FOLDER));
  fs.copyFileSync(path.join(fx.music, 'one.wav'), path.join(fx.music, FOLDER, '一曲目.wav'));
  writeSettings(fx.served, { pclass: 'tunlet-e2e-no-such-player', extension: '*.wav', currentFolder: fx.music });
  const port = await freePort();
  base = `http://127.0.0.1:${port}/`;
  await startApache({ served: fx.served, port });
  browser = await launchChromium(chromium, { args: ['--headless=new', '--disable-gpu'] });
});

after(() => endStory({ browser, players, fx }));

async function open(locale) {
  const context = await browser.newContext({ ...PHONE, locale });
  const page = await context.newPage();
  const response = await page.goto(base);
  assert.equal(response.status(), 200);
  return { context, page, headers: response.headers() };
}

// What the page shows, read in the page: its language and charset, its text without the list's
// names, the list's captions, the buttons' captions and whether it fits the width.
function read(page) {
  return page.evaluate(() => {
    const select = document.querySelector('select[name="FILE"]');
    const clone = document.body.cloneNode(true);
    clone.querySelector('select').remove();
    return {
      lang: document.documentElement.lang,
      charset: document.characterSet,
      text: clone.innerText,
      options: [...select.options].map((o) => o.textContent),
      buttons: [...document.querySelectorAll('input[type="submit"]')].map((b) => b.value),
      fits: document.documentElement.scrollWidth <= window.innerWidth,
      folder: document.querySelector('input[name="CFOLDER"]').value,
    };
  });
}

test('a Japanese browser gets the default Japanese page, as it has always been', async () => {
  const { context, page, headers } = await open('ja-JP');
  try {
    const m = await read(page);
    await keepScreenshot(page, 'control-page-phone-ja.png', { docs: 'control-page-phone-ja.png' });
    assert.equal(headers['content-language'], undefined);
    assert.equal(m.lang, '');
    assert.equal(m.charset, 'Shift_JIS');
    assert.match(m.text, /mp3プレイヤーは起動していません。/);
    assert.match(m.text, /現在のフォルダ/);
    assert.deepEqual(m.buttons.slice(0, 4), ['停止', '変更', '全曲再生', '再生・移動']);
    assert.ok(m.options.includes('日本語.wav'), m.options.join(', '));
    assert.ok(m.fits, 'no sideways scrolling');
  } finally {
    await context.close();
  }
});

test('an English browser gets the English page, its Japanese names read right and posted back', async () => {
  const { context, page, headers } = await open('en-US');
  try {
    const m = await read(page);
    await keepScreenshot(page, 'control-page-phone-en.png', { docs: 'control-page-phone-en.png' });
    assert.equal(headers['content-language'], 'en');
    assert.match(headers.vary ?? '', /Accept-Language/);
    assert.equal(m.lang, 'en');
    assert.equal(m.charset, 'Shift_JIS');
    assert.match(m.text, /The player is not running\./);
    assert.deepEqual(m.buttons, ['Stop', 'Change', 'Play all', 'Play / Open', 'Search', 'Change', 'Change', 'Change', 'Change']);
    // Nothing but ASCII outside the list of names.
    assert.deepEqual([...m.text].filter((c) => c.charCodeAt(0) > 0x7f), []);
    assert.ok(m.options.includes('日本語.wav'), m.options.join(', '));
    assert.ok(m.options.includes(`[${FOLDER}]`), m.options.join(', '));
    assert.ok(m.fits, 'no sideways scrolling');

    // Opening the Japanese folder from the English page: the browser posts its name in the
    // page's charset, and the page then lists that folder.
    await page.locator(`select[name="FILE"] option[value="F:${FOLDER}"]`).tap();
    await Promise.all([
      page.waitForNavigation({ timeout: WAIT_MS, waitUntil: 'load' }),
      page.locator('input[name="PLAY"]').tap({ noWaitAfter: true }),
    ]);
    const opened = await read(page);
    assert.equal(opened.folder, path.join(fx.music, FOLDER));
    assert.ok(opened.options.includes('一曲目.wav'), opened.options.join(', '));
    assert.equal(opened.lang, 'en');
  } finally {
    await context.close();
  }
});
