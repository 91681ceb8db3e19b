// The control page in a real Chromium as a phone (390 x 844, touch) and as a desktop (1280 x 800),
// served by a real Apache, with a real mpv as the player: what a thumb needs on the phone, read
// from the page as laid out, and the desktop layout as it was without the phone's style.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { WAIT_MS, endStory, makeFixture, startedPlayer, stopPlayers, writeSettings, testPlayer } from './lib/servers.mjs';
import { keepArtefact, keepScreenshot, openStory, textSizes } from './lib/story.mjs';

const OPTIONS = ['--ao=null', '--no-video', '--loop=inf'];
const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
const DESKTOP = { viewport: { width: 1280, height: 800 } };

let fx, browser, base;
const players = new Set();

before(async () => {
  fx = makeFixture('tunlet-e2e-phone.', {});
  // A long folder name and long file names: the phone must wrap or clip them, never scroll.
  const long = 'a folder with a rather long name that no phone shows on one line';
  fs.mkdirSync(path.join(fx.music, long));
  fs.copyFileSync(path.join(fx.music, 'one.wav'), path.join(fx.music, `${'x'.repeat(120)}.wav`));
  writeSettings(fx.served, {
    ...testPlayer(), popt: OPTIONS.join(' '), extension: '*.wav', currentFolder: fx.music,
  });
  ({ browser, base } = await openStory(fx));
});

after(() => endStory({ browser, players, fx }));

// Opens the page in a new context of `device`, recording every request the page makes.
async function open(device) {
  const context = await browser.newContext({ ...device, locale: 'ja-JP' });
  const page = await context.newPage();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  const response = await page.goto(base);
  assert.equal(response.status(), 200);
  return { context, page, requests };
}

// What the page is made of and how it is laid out, read in the page.
async function measure(page) {
  const laidOut = await page.evaluate(() => {
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width, height: r.height };
    };
    const controls = [...document.querySelectorAll('input:not([type="hidden"]), select')].map((e) => ({
      name: e.name, type: e.type, ...box(e), fontSize: parseFloat(getComputedStyle(e).fontSize),
    }));
    const select = document.querySelector('select[name="FILE"]');
    return {
      optionHeights: [...select.options].map((o) => o.getBoundingClientRect().height),
      innerWidth: window.innerWidth,
      scrollWidth: document.documentElement.scrollWidth,
      bodyScrollWidth: document.body.scrollWidth,
      controls,
      selectType: select.type,
      selectMultiple: select.multiple,
      scripts: document.querySelectorAll('script').length,
      handlers: [...document.querySelectorAll('*')].filter((e) => [...e.attributes].some((a) => /^on/i.test(a.name))).length,
      // The head's links to the icons and the manifest are the program's own answers.
      links: [...document.querySelectorAll('link, img, iframe, object, embed')]
        .filter((e) => !(e.tagName === 'LINK' && /^tunlet\.exe\?(icon|manifest)/.test(e.getAttribute('href')))).length,
    };
  });
  return { ...laidOut, textSizes: await textSizes(page) };
}

test('on a phone: readable text, controls a finger can hit, no sideways scrolling', async () => {
  const { context, page, requests } = await open(PHONE);
  try {
    const m = await measure(page);
    keepArtefact('phone-measurements.json', m);
    await keepScreenshot(page, 'control-page-phone.png', { docs: 'control-page-phone.png' });
    assert.equal(m.innerWidth, 390);
    assert.ok(m.scrollWidth <= m.innerWidth, `no sideways scrolling: ${m.scrollWidth} > ${m.innerWidth}`);
    assert.ok(m.bodyScrollWidth <= m.innerWidth, `the body fits: ${m.bodyScrollWidth}`);
    for (const t of m.textSizes) assert.ok(t.size >= 16, `text "${t.text}" (${t.tag}) is ${t.size} px`);
    const names = m.controls.map((c) => c.name);
    for (const n of ['STOP', 'CFOLDER', 'CHANGE', 'ALL', 'FILE', 'PLAY', 'EXT', 'PATH', 'CLASS', 'OPT']) {
      assert.ok(names.includes(n), `${n} among the controls ${names}`);
    }
    for (const c of m.controls) {
      assert.ok(c.height >= 44, `${c.name} is ${c.height} px high`);
      assert.ok(c.fontSize >= 16, `${c.name} text is ${c.fontSize} px`);
      assert.ok(c.left >= 0 && c.right <= m.innerWidth, `${c.name} lies within the screen: ${c.left}..${c.right}`);
      // A field (and the list) takes the width of the screen less the page's margins.
      if (c.type === 'text' || c.type === 'select-multiple') {
        assert.ok(c.width >= m.innerWidth - 24, `${c.name} is ${c.width} px wide`);
      }
    }
    // The list's entries are rows a finger can tap one by one.
    for (const h of m.optionHeights) assert.ok(h >= 40, `a list entry is ${h} px high`);
    assert.equal(m.selectType, 'select-multiple');
    assert.equal(m.selectMultiple, true);
    assert.deepEqual([m.scripts, m.handlers, m.links], [0, 0, 0], 'no script, no handler, nothing embedded');
    assert.deepEqual(requests.filter((u) => !u.startsWith(base)), [], 'nothing fetched from elsewhere');
    console.log(`phone 390 x 844: scrollWidth ${m.scrollWidth}, smallest text ${Math.min(...m.textSizes.map((t) => t.size))} px, ` +
      `lowest control ${Math.min(...m.controls.map((c) => c.height))} px, lowest list entry ` +
      `${Math.min(...m.optionHeights)} px, narrowest field ` +
      `${Math.min(...m.controls.filter((c) => c.type === 'text').map((c) => c.width))} px`);

    // A tap on an entry of the list, then a tap on 再生・移動, plays it.
    await page.locator('select[name="FILE"] option[value="M:one.wav"]').tap();
    assert.deepEqual(await page.locator('select[name="FILE"]').evaluate((s) => [...s.selectedOptions].map((o) => o.value)), ['M:one.wav']);
    await Promise.all([
      page.waitForNavigation({ timeout: WAIT_MS, waitUntil: 'load' }),
      page.locator('input[name="PLAY"]').tap({ noWaitAfter: true }),
    ]);
    const player = await startedPlayer(players);
    assert.deepEqual(player.argv.slice(1), [...OPTIONS, path.join(fx.music, 'one.wav')]);
    assert.equal(await page.locator('b').first().innerText(), '起動中');
    await stopPlayers([player.pid]);
    players.delete(player.pid);
  } finally {
    await context.close();
  }
});

test('on a desktop: the page is laid out as without the phone style, label, field and button on one row', async () => {
  const { context, page } = await open(DESKTOP);
  try {
    const m = await measure(page);
    keepArtefact('desktop-measurements.json', m);
    await keepScreenshot(page, 'control-page-desktop.png');
    const field = m.controls.find((c) => c.name === 'CFOLDER');
    const change = page.locator('tr:has([name="CFOLDER"]) input[name="CHANGE"]');
    const button = await change.boundingBox();
    assert.ok(button.x >= field.right, 'the button stands right of the folder field');
    assert.ok(button.y < field.bottom && button.y + button.height > field.top, 'the field and its button share a row');
    assert.ok(m.scrollWidth <= m.innerWidth);
    // Every box where it would be without the style block: the style changes nothing here.
    const layout = () => page.evaluate(() => [...document.querySelectorAll('body *')].map((e) => {
      const r = e.getBoundingClientRect();
      return [e.tagName, r.x, r.y, r.width, r.height, getComputedStyle(e).fontSize].join(' ');
    }));
    const styled = await layout();
    await page.evaluate(() => document.querySelector('style').remove());
    assert.deepEqual(await layout(), styled);
  } finally {
    await context.close();
  }
});
