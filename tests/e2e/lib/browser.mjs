// Headless Chromium through playwright-core, with the page's console watched.

import { accessSync, constants, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { chromium } from 'playwright-core';

const CHROMIUM_ARGS = ['--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

function executable(path) {
  try {
    accessSync(path, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

export function findChromium() {
  const names = ['chromium', 'chromium-browser', 'google-chrome'];
  const candidates = [process.env.CHROMIUM_BINARY, '/usr/bin/chromium',
    ...(process.env.PATH ?? '').split(delimiter).flatMap((dir) => names.map((name) => join(dir, name)))];
  const found = candidates.find((path) => path && executable(path));
  if (!found) throw new Error('Chromium not found: install Debian\'s chromium or set CHROMIUM_BINARY');
  return found;
}

// `env` replaces the browser's environment (a test may give it other fonts).
export function launchBrowser({ env } = {}) {
  return chromium.launch({ executablePath: findChromium(), args: CHROMIUM_ARGS, env });
}

export const WINDOW_SIZES = [{ width: 960, height: 680 }, { width: 1240, height: 820 }];

// A page whose console errors and uncaught exceptions are collected in `errors`.
export async function openPage(browser, { viewport = WINDOW_SIZES[1], initScript, initArg } = {}) {
  const context = await browser.newContext({ viewport, locale: 'zh-CN', acceptDownloads: true });
  const page = await context.newPage();
  const errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => errors.push(`exception: ${error.message}`));
  if (initScript) await page.addInitScript(initScript, initArg);
  return { context, page, errors };
}

export const byTestId = (page, id) => page.locator(`[data-testid="${id}"]`);

// Where a page test keeps a screenshot to look at: the build folder's screenshots when
// the test runs from the build, else the temporary folder.
export function screenshotPath(name) {
  const dir = process.env.TALVEX_SCREENSHOT_DIR || tmpdir();
  mkdirSync(dir, { recursive: true });
  return join(dir, name);
}

// A screenshot kept for a reviewer, with animations run to their end: a toast that is
// fading in is drawn as it stays.
export async function saveScreenshot(page, name, options = {}) {
  await page.screenshot({ path: screenshotPath(name), animations: 'disabled', ...options });
}

// Screenshots of the page at each window size, kept under `talvex-e2e-<name>-<size>.png`.
export async function screenshotsAtWindowSizes(page, name) {
  for (const viewport of WINDOW_SIZES) {
    await page.setViewportSize(viewport);
    await saveScreenshot(page, `talvex-e2e-${name}-${viewport.width}x${viewport.height}.png`, { fullPage: true });
  }
}
