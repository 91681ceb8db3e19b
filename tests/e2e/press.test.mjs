// What a press shows, in a real Chromium as a phone (390 x 844) served by a real Apache, with a
// real mpv and its MPRIS plugin on a session bus of this test's own: the page right after
// 全曲再生 has the row of what plays; a press that did nothing says so; the remote screen does
// not move when its cover arrives late; and tools we did not write measure the pages of tunlet's
// own: axe-core (no critical or serious violation) and Lighthouse (accessibility at least 95).
// The remote screen's META refresh is by design, the one rule left out of its measures.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';
import os from 'node:os';
import lighthouse from 'lighthouse';
import { chromium } from 'playwright-core';
import { startBus } from './lib/bus.mjs';
import { WAIT_MS, endStory, freePort, launchChromium, makeFixture, startApache, startedPlayer, waitUntil, writeSettings, testPlayer } from './lib/servers.mjs';
import { keepArtefact, makeTracks, makeCover } from './lib/story.mjs';

const require = createRequire(import.meta.url);
const AXE = require.resolve('axe-core/axe.min.js');
const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
const TRACKS = [
  ['01 one.ogg', 'One', 'Someone'],
  ['02 two.ogg', 'Two', 'Someone'],
];
// The remote screen reloads itself while a player plays: by design, and said in docs/using.md.
const BY_DESIGN = ['meta-refresh'];

let fx, browser, base, debuggingPort, property;
const players = new Set();

before(async () => {
  const settings = { ...testPlayer(), popt: '--ao=null --no-video --cover-art-auto=no', extension: '*.ogg' };
  fx = makeFixture('tunlet-e2e-press.', settings);
  const album = path.join(fx.music, 'album');
  fs.mkdirSync(album, { mode: 0o755 });
  makeTracks(album, TRACKS, 120);
  makeCover(path.join(album, 'cover.jpg'));
  fs.mkdirSync(path.join(fx.music, 'empty'), { mode: 0o755 });
  writeSettings(fx.served, { ...settings, currentFolder: album });
  fs.chmodSync(fx.music, 0o755);
  const bus = await startBus(fx);
  ({ property } = bus);
  const port = await freePort();
  await startApache({ served: fx.served, port, extraConf: `SetEnv DBUS_SESSION_BUS_ADDRESS "unix:path=${bus.socket}"\n` });
  base = `http://127.0.0.1:${port}/`;
  debuggingPort = await freePort();
  browser = await launchChromium(chromium, {
    args: ['--headless=new', '--disable-gpu', '--lang=ja', `--remote-debugging-port=${debuggingPort}`, '--remote-debugging-address=127.0.0.1'],
  });
});

after(() => endStory({ browser, players, fx }));

async function phonePage(locale = 'ja-JP') {
  const context = await browser.newContext({ ...PHONE, locale, extraHTTPHeaders: { 'Accept-Language': locale.slice(0, 2) } });
  return context.newPage();
}

async function pressOn(page, selector) {
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.locator(selector).first().click({ noWaitAfter: true })]);
}

test('the page right after 全曲再生 has the row of what plays', async () => {
  const page = await phonePage();
  await page.goto(base);
  await pressOn(page, 'input[name="ALL"]');
  // The first page the browser shows, not one asked for again.
  assert.ok(await page.locator('form[action="tunlet.exe?pause"]').count() > 0, 'the pause button is there at once');
  // On a phone the link to the remote screen is a target the size of a button, and the file
  // list as tall as its few entries: none is scrolled out of sight, and no room is left over.
  const laidOut = await page.evaluate(() => {
    const link = document.querySelector('a[href="tunlet.exe?remote"]').getBoundingClientRect();
    const list = document.querySelector('select');
    const options = [...list.options].map((o) => o.getBoundingClientRect());
    return {
      link: { width: link.width, height: link.height },
      list: { scrollHeight: list.scrollHeight, clientHeight: list.clientHeight, bottom: list.getBoundingClientRect().bottom },
      lastOption: options[options.length - 1].bottom,
    };
  });
  keepArtefact('press-phone-layout.json', laidOut);
  assert.ok(laidOut.link.height >= 44 && laidOut.link.width >= 44, `the link is ${JSON.stringify(laidOut.link)}`);
  assert.ok(laidOut.list.scrollHeight <= laidOut.list.clientHeight + 1, `the list scrolls: ${JSON.stringify(laidOut.list)}`);
  assert.ok(laidOut.list.bottom - laidOut.lastOption < 60, `room left under the entries: ${JSON.stringify(laidOut)}`);
  await startedPlayer(players);
  await waitUntil(() => property('PlaybackStatus') === 'Playing', 'the album to play');
  await page.context().close();
});

test('a press that did nothing says so on the page it leads to', async () => {
  const page = await phonePage('en-US');
  await page.goto(base);
  await pressOn(page, 'input[name="PLAY"]');
  assert.match(page.url(), /\/tunlet\.exe\?said\+noselection$/);
  assert.equal(await page.locator('p > b').first().innerText(), 'Nothing was selected, so nothing was played or opened.');
  await page.context().close();
});

test('the remote screen does not move when its cover arrives late', async () => {
  const page = await phonePage();
  await page.addInitScript(() => {
    window.__shift = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) if (!entry.hadRecentInput) window.__shift += entry.value;
    }).observe({ type: 'layout-shift', buffered: true });
  });
  // The cover is held back until the screen has been measured without it, however long the
  // browser takes to lay the screen out.
  let delayed = 0;
  let release;
  const released = new Promise((r) => (release = r));
  await page.route(/tunlet\.exe\?art/, async (route) => {
    delayed += 1;
    await released;
    await route.continue();
  });
  // Where the first button lies while the cover is still on its way, and once it is there.
  const buttonTop = () => page.evaluate(() => document.querySelector('input[type="submit"][name="PREV"]').getBoundingClientRect().top);
  await page.goto(`${base}tunlet.exe?remote`, { waitUntil: 'domcontentloaded' });
  const pending = await page.evaluate(() => !document.querySelector('img').complete);
  const before = await buttonTop();
  release();
  await page.waitForFunction(() => document.querySelector('img')?.complete && document.querySelector('img').naturalWidth > 0);
  // Let the browser lay out and report what moved.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const after = await buttonTop();
  const shift = await page.evaluate(() => window.__shift);
  keepArtefact('press-layout-shift.json', { shift, delayed, pending, before, after });
  assert.equal(delayed, 1, 'the cover was asked for, and held back');
  assert.ok(pending, 'the cover had not arrived when the screen was first laid out');
  assert.equal(after, before, 'the buttons stay where they were when the cover arrives');
  assert.ok(shift < 0.01, `layout shift ${shift}`);
  await page.context().close();
});

test('the icons a browser asks for at the root by itself come from the program', async () => {
  const page = await phonePage();
  for (const [address, size] of [['favicon.ico', 32], ['apple-touch-icon.png', 180], ['apple-touch-icon-precomposed.png', 180]]) {
    const answer = await page.request.get(base + address);
    assert.equal(answer.status(), 200, address);
    assert.equal(answer.headers()['content-type'], 'image/png', address);
    const png = await answer.body();
    assert.equal(png.readUInt32BE(16), size, `${address} is ${size} px wide`);
  }
  const manifest = await (await page.request.get(`${base}tunlet.exe?manifest`)).json();
  assert.equal(manifest.start_url, 'tunlet.exe?remote');
  await page.context().close();
});

// axe-core in the page at the phone's size: every violation of impact critical or serious.
async function axeViolations(url, locale) {
  const page = await phonePage(locale);
  await page.goto(url, { waitUntil: 'load' });
  await page.addScriptTag({ path: AXE });
  const result = await page.evaluate((byDesign) => window.axe.run(document, {
    rules: Object.fromEntries(byDesign.map((id) => [id, { enabled: false }])),
  }), BY_DESIGN);
  await page.context().close();
  return result.violations.filter((v) => v.impact === 'critical' || v.impact === 'serious')
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

const OWN_PAGES = [
  ['the English control page', '', 'en-US'],
  ['the remote screen in Japanese', 'tunlet.exe?remote', 'ja-JP'],
  ['the remote screen in English', 'tunlet.exe?remote', 'en-US'],
];

test('axe-core finds no critical or serious violation on the pages of tunlet\'s own', async () => {
  const found = {};
  for (const [what, address, locale] of OWN_PAGES) found[what] = await axeViolations(base + address, locale);
  keepArtefact('press-axe.json', found);
  for (const [what] of OWN_PAGES) assert.deepEqual(found[what], [], what);
});

test('Lighthouse rates their accessibility 95 or more', async () => {
  const scores = {};
  for (const [what, address, locale] of OWN_PAGES) {
    const result = await lighthouse(base + address, {
      port: debuggingPort, output: 'json', logLevel: 'error', onlyCategories: ['accessibility'],
      formFactor: 'mobile', screenEmulation: { mobile: true, width: 390, height: 844, deviceScaleFactor: 2, disabled: false },
      extraHeaders: { 'Accept-Language': locale.slice(0, 2) },
      // The page's load waited for as long as every other wait of the tests.
      maxWaitForFcp: WAIT_MS, maxWaitForLoad: WAIT_MS,
      // Lighthouse's own score, with the by-design refresh left out where it is (the remote
      // screen while a player plays).
      skipAudits: address ? BY_DESIGN : [],
    });
    const category = result.lhr.categories.accessibility;
    const failed = category.auditRefs.filter((ref) => ref.weight > 0 && result.lhr.audits[ref.id].score === 0).map((ref) => ref.id);
    scores[what] = { score: Math.round(category.score * 100), failed };
  }
  keepArtefact('press-lighthouse.json', scores);
  for (const [what] of OWN_PAGES) {
    const { score, failed } = scores[what];
    assert.ok(score >= 95, `${what}: ${score} (failed: ${failed.join(', ')})`);
    assert.deepEqual(failed, [], what);
  }
});
