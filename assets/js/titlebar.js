// The page-drawn title bar of the undecorated window.

import { hostKind, windowAction } from './bridge.js';
import { state } from './state.js';
import { testid } from './dom.js';

let lastInfo = null;

function scale() {
  if (state.boot?.platform !== 'linux' || !window.outerWidth) return 1;
  const ratio = window.innerWidth / window.outerWidth;
  return Math.abs(ratio - 1) <= 0.02 ? 1 : ratio;
}

const COLOURS = [['background', '--titlebar-bg'], ['foreground', '--titlebar-fg'],
  ['inactiveBackground', '--titlebar-inactive-bg'], ['inactiveForeground', '--titlebar-inactive-fg']];

export function applyTitleBar(info) {
  if (!info || hostKind() !== 'gtk') return;
  lastInfo = info;
  state.titleBarKnown = true;
  const root = document.documentElement.style;
  const factor = scale();
  if (Number(info.height) > 0) root.setProperty('--titlebar-height', `${info.height * factor}px`);
  root.setProperty('--titlebar-left', `${(Number(info.left) || 0) * factor}px`);
  root.setProperty('--titlebar-right', `${(Number(info.right) || 0) * factor}px`);
  for (const [key, variable] of COLOURS) if (info[key]) root.setProperty(variable, info[key]);
  document.body.classList.toggle('window-inactive', info.active === false);
  document.body.classList.toggle('window-maximised', Boolean(info.maximised));
}

// The platform is known only after bootstrap; lay the bar out again then.
export function reapplyTitleBar() {
  if (lastInfo) applyTitleBar(lastInfo);
}

export function setupTitleBar() {
  if (hostKind() !== 'gtk') return;
  document.body.classList.add('host-window');
  testid('window-buttons').hidden = false;
  for (const button of document.querySelectorAll('[data-window]')) {
    button.addEventListener('click', () => windowAction(button.dataset.window));
  }
  for (const region of document.querySelectorAll('[data-drag]')) {
    region.addEventListener('mousedown', (event) => {
      if (event.button === 0 && event.detail === 1) windowAction('drag', { x: event.clientX, y: event.clientY });
    });
    region.addEventListener('dblclick', () => windowAction('maximize'));
  }
}
