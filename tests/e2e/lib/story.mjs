// What the browser stories share: their opening (tagged tracks, Apache serving the fixture on a
// session bus of the story's own, the system's Chromium), the size of every text of a page as
// laid out, and the measurements and pictures they keep among the artefacts.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startBus } from './bus.mjs';
import { ARTEFACTS, TOP, freePort, launchChromium, makeFixture, startApache, testPlayer, writeSettings } from './servers.mjs';

// A real JPEG picture for the album, made by mpv's image output from a test pattern.
export function makeCover(file) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'tunlet-e2e-cover.'));
  try {
    execFileSync('mpv', ['--no-config', '--vo=image', '--vo-image-format=jpg', `--vo-image-outdir=${out}`, '--frames=1',
      '--ao=null', 'av://lavfi:testsrc=s=480x480'], { stdio: 'ignore', timeout: 60000 });
    fs.copyFileSync(path.join(out, fs.readdirSync(out).sort()[0]), file);
    fs.chmodSync(file, 0o644);
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
}

// Makes in `folder` one Ogg track for each [file, title, artist] of `tracks`, `seconds` long,
// tagged with its title, its artist and the further `comments` ("KEY=value"), readable by the
// program's user. sox makes them.
export function makeTracks(folder, tracks, seconds, comments = []) {
  for (const [name, title, artist] of tracks) {
    const tags = ['--comment', `TITLE=${title}`, ...[`ARTIST=${artist}`, ...comments].flatMap((c) => ['--add-comment', c])];
    execFileSync('sox', ['-n', '-r', '8000', '-c', '1', ...tags, path.join(folder, name), 'synth', String(seconds), 'sine', '440']);
    fs.chmodSync(path.join(folder, name), 0o644);
  }
}

// The opening of a story on the fixture `fx` (makeFixture): Apache on a free port of 127.0.0.1
// serving its served folder, with the program on the session bus `bus` (startBus) where one is
// given, and the system's Chromium, headless, in Japanese. Returns {apache, browser, base}:
// `base` is the control page's address. endStory stops both.
export async function openStory(fx, { bus } = {}) {
  const port = await freePort();
  // Apache hands the program none of its own environment: the bus address is set for it.
  const extraConf = bus ? `SetEnv DBUS_SESSION_BUS_ADDRESS "unix:path=${bus.socket}"\n` : '';
  const apache = await startApache({ served: fx.served, port, extraConf });
  const browser = await launchChromium(chromium, { args: ['--headless=new', '--disable-gpu', '--lang=ja'] });
  return { apache, browser, base: `http://127.0.0.1:${port}/` };
}

// The opening of a story that plays tagged tracks: a fixture named by `prefix` whose music
// folder, the current one, holds a two-minute Ogg track for each [file, title, artist] of
// `tracks`; the tests' player with `options`; a session bus of the story's own; openStory's
// Apache and Chromium, and a Japanese page of 720 x 600. `prepare(fx)` may add to the music
// folder before the servers start. Returns {fx, property, title, browser, base, page}
// (property and title read the player over the bus); endStory stops it all.
export async function openTrackStory(prefix, tracks, options, prepare = () => {}) {
  const settings = { ...testPlayer(), popt: options.join(' '), extension: '*.ogg' };
  const fx = makeFixture(prefix, settings);
  writeSettings(fx.served, { ...settings, currentFolder: fx.music });
  makeTracks(fx.music, tracks, 120);
  prepare(fx);
  fs.chmodSync(fx.music, 0o755);
  const bus = await startBus(fx);
  const { browser, base } = await openStory(fx, { bus });
  const page = await browser.newPage({ viewport: { width: 720, height: 600 }, locale: 'ja-JP' });
  return { fx, property: bus.property, title: bus.title, browser, base, page };
}

// The computed size of every piece of text on `page`, by the element that holds it:
// [{text (its first 30 characters), tag, size (px)}].
export function textSizes(page) {
  return page.evaluate(() => {
    const sizes = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (!n.textContent.trim()) continue;
      const holder = n.parentElement;
      sizes.push({ text: n.textContent.trim().slice(0, 30), tag: holder.tagName, size: parseFloat(getComputedStyle(holder).fontSize) });
    }
    return sizes;
  });
}

// Keeps `data` among the artefacts as the JSON file `name`.
export function keepArtefact(name, data) {
  fs.mkdirSync(ARTEFACTS, { recursive: true });
  fs.writeFileSync(path.join(ARTEFACTS, name), JSON.stringify(data, null, 2) + '\n');
}

// Keeps a picture of the whole of `page` among the artefacts as the PNG file `name`. A picture
// that the documentation shows names its file in docs/ as `docs`: a run with
// TUNLET_UPDATE_SCREENSHOT=1 writes it there too, so the picture committed is one a test took.
export async function keepScreenshot(page, name, { docs } = {}) {
  fs.mkdirSync(ARTEFACTS, { recursive: true });
  const file = path.join(ARTEFACTS, name);
  await page.screenshot({ path: file, fullPage: true });
  if (docs && process.env.TUNLET_UPDATE_SCREENSHOT === '1') fs.copyFileSync(file, path.join(TOP, 'docs', docs));
}
