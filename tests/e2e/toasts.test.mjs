// Where notices appear: in the narrowest window the channel view's toolbars fill its
// width, and a stack of toasts must still leave every control of them usable.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { byTestId, saveScreenshot } from './lib/browser.mjs';
import { CONNECTED_STATUS, RADIO_PORT, defaultAnswers } from './lib/fake-host.mjs';
import { startFakeHostPages } from './lib/fake-host-pages.mjs';

const NARROW = { width: 960, height: 700 };
const EMPTY_GRID = { token: 'grid-token', slotCount: 999, channels: [], issues: [] };

const row = (page, slot) => page.locator(`[data-testid="channel-row"][data-slot="${slot}"]`);

// Rectangles of the shown toasts and of the shown toolbar controls, each named.
function layout(page) {
  return page.evaluate(() => {
    const box = (node) => {
      const { left, top, right, bottom } = node.getBoundingClientRect();
      return { left, top, right, bottom };
    };
    const shown = (node) => node.getBoundingClientRect().width > 0 && getComputedStyle(node).visibility !== 'hidden';
    const controls = [...document.querySelectorAll('.toolbar-row :is(button, input, select)')].filter(shown)
      .map((node) => ({ name: node.dataset.testid || node.textContent.trim(), ...box(node) }));
    const toasts = [...document.querySelectorAll('[data-testid="toast"]')]
      .map((node) => ({ name: node.querySelector('.toast-body')?.textContent, ...box(node) }));
    return { controls, toasts };
  });
}

const intersect = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

describe('toast placement', () => {
  let pages;

  before(async () => {
    pages = await startFakeHostPages();
  });

  after(() => pages?.stop());

  it('keeps a stack of notices off the channel toolbars at 960 × 700', async () => {
    const answers = { ...defaultAnswers({ status: CONNECTED_STATUS, ports: [RADIO_PORT] }), readChannelGrid: { result: EMPTY_GRID } };
    await pages.withPage(answers, async (page) => {
      await byTestId(page, 'nav-channels').click();
      await byTestId(page, 'channel-read').click();
      await row(page, 1).waitFor();
      // Four different notices: copying one, two, three and four slots.
      for (const slot of [1, 2, 3, 4]) {
        await row(page, slot).locator('[data-testid="channel-pick"]').check();
        // In this window the selection's actions fold into the 编辑 menu.
        await byTestId(page, 'channel-edit-menu').click();
        await byTestId(page, 'channel-copy').click();
      }
      await saveScreenshot(page, 'talvex-e2e-toasts-channel-toolbar-960x700.png');
      const { controls, toasts } = await layout(page);
      assert.ok(toasts.length >= 1, 'a notice is on screen');
      assert.ok(controls.some((control) => control.name === 'channel-search'), 'the search box is measured');
      for (const toast of toasts) {
        const covered = controls.filter((control) => intersect(toast, control)).map((control) => control.name);
        assert.deepEqual(covered, [], `the notice "${toast.name}" covers toolbar controls`);
        assert.ok(toast.bottom <= NARROW.height && toast.right <= NARROW.width, `the notice "${toast.name}" is inside the window`);
      }
      assert.equal((await byTestId(page, 'toast').last().locator('.toast-body').textContent()).slice(0, 6), '4 个槽位（', 'the newest notice stays');
    }, { viewport: NARROW });
  });
});
