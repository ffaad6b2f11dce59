// Views that show device data register here, so that a new connection, a
// disconnection or an unplug can ask for drafts and clear them together.

import { state, refresh } from './state.js';

const views = new Set();

// view: {hasDrafts(): boolean, clear(): void}
export function registerDeviceView(view) {
  views.add(view);
}

// An editor's fields as its view filled them, to tell whether the user has typed into
// it since; a closed (hidden) editor holds nothing unsaved.
const filledValues = new WeakMap();

function fieldValues(editor) {
  return JSON.stringify([...editor.querySelectorAll('input, select, textarea')]
    .map((field) => (field.type === 'checkbox' || field.type === 'radio' ? field.checked : field.value)));
}

export function markEditorFilled(editor) {
  filledValues.set(editor, fieldValues(editor));
}

export function editorsChanged(...editors) {
  return editors.some((editor) => editor && !editor.hidden && filledValues.has(editor) && filledValues.get(editor) !== fieldValues(editor));
}

export function anyDrafts() {
  return [...views].some((view) => view.hasDrafts());
}

export function clearDeviceViews() {
  state.deviceEpoch += 1;
  state.deviceInfo = null;
  for (const view of views) view.clear();
  refresh();
}
