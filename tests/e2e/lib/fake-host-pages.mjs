// Chromium and the statically served page, for tests that answer the page
// through the stand-in host bridge.

import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './browser.mjs';
import { openWithFakeHost } from './fake-host.mjs';
import { serveAssets } from './static-server.mjs';

export async function startFakeHostPages() {
  const server = await serveAssets();
  let browser;
  try {
    browser = await launchBrowser();
  } catch (error) {
    await server.close();
    throw error;
  }

  // Runs `body(page)` on a fresh page answered from `answers`; the page must log no errors.
  const withPage = async (answers, body, options) => {
    const opened = await openWithFakeHost(openPage, browser, server.url, answers, options);
    try {
      await body(opened.page);
      assert.deepEqual(opened.errors, []);
    } finally {
      await opened.context.close();
    }
  };

  return {
    url: server.url,
    browser,
    withPage,
    stop: async () => {
      await browser.close();
      await server.close();
    },
  };
}
