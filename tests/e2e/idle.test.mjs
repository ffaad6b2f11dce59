// A window left open costs nothing: while nothing happens the page runs no animation,
// since even an invisible one keeps the web view painting frames (a core of a laptop
// never sleeps). Busy, the strip's spinner and an open-ended progress bar do move.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { byTestId } from './lib/browser.mjs';
import { CONNECTED_STATUS, RADIO_PORT, defaultAnswers } from './lib/fake-host.mjs';
import { startFakeHostPages } from './lib/fake-host-pages.mjs';

// The names of the page's running animations, with the element each one moves.
function runningAnimations(page) {
  return page.evaluate(() => document.getAnimations()
    .filter((animation) => animation.playState === 'running')
    .map((animation) => `${animation.animationName ?? animation.constructor.name} on ${animation.effect?.target?.className}`)
    .sort());
}

describe('animations of a page at rest', () => {
  let pages;

  before(async () => {
    pages = await startFakeHostPages();
  });

  after(() => pages?.stop());

  it('runs none while idle, moves while busy and stops again once the work ends', async () => {
    const answers = defaultAnswers({ status: CONNECTED_STATUS, ports: [RADIO_PORT] });
    await pages.withPage(answers, async (page) => {
      await byTestId(page, 'conn-text').filter({ hasText: /^已连接/ }).waitFor();
      assert.deepEqual(await runningAnimations(page), [], 'a page just opened');

      await page.evaluate(() => {
        window.__fakeHost.emit('busy', { busy: true, operation: '读取信道' });
        window.__fakeHost.emit('progress', { stage: 'read', message: '正在读取' });
      });
      await page.waitForFunction(() => document.getAnimations().some((a) => a.animationName === 'slide'));
      const busy = await runningAnimations(page);
      for (const name of ['spin on busy-spinner', 'slide on progress-fill', 'pulse on conn-dot connected busy']) {
        assert.ok(busy.includes(name), `busy, ${name} runs (running: ${busy.join(', ')})`);
      }

      await page.evaluate(() => window.__fakeHost.emit('busy', { busy: false, operation: '' }));
      // The finished operation's bar stays a moment, then the strip is reset.
      await byTestId(page, 'progress-track').waitFor({ state: 'hidden' });
      assert.deepEqual(await runningAnimations(page), [], 'after the work ended');
    });
  });
});
