// The control page through tunlet-serve.exe in the system's Chromium at a phone's size: a
// screenshot, and what the page as laid out says (its status, its width against the screen's).
// Usage: node phone_screenshot.mjs URL PNG   (prints one JSON line)
import { createRequire } from 'node:module';
import { launchChromium } from '../e2e/lib/servers.mjs';

const require = createRequire(new URL('../e2e/package.json', import.meta.url));
const { chromium } = require('playwright-core');
const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };

const [url, png] = process.argv.slice(2);
const browser = await launchChromium(chromium, { args: ['--headless=new', '--disable-gpu', '--lang=ja'] });
try {
  const context = await browser.newContext(PHONE);
  const page = await context.newPage();
  const response = await page.goto(url);
  const layout = await page.evaluate(() => ({
    scrollWidth: document.documentElement.scrollWidth,
    innerWidth: window.innerWidth,
    forms: document.forms.length,
    title: document.title,
  }));
  await page.screenshot({ path: png, fullPage: true });
  console.log(JSON.stringify({ status: response.status(), frameOptions: response.headers()['x-frame-options'], ...layout }));
} finally {
  await browser.close();
}
