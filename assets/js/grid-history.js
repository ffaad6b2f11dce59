// Undo and redo of channel drafts. Drafts are replaced, never changed in place, so a
// step is a shallow copy of the draft map. Typing into one cell is one step.

import { state } from './state.js';

const LIMIT = 200;

const history = { undo: [], redo: [], group: '' };

// Call before a change; `group` names an edit that later calls continue (a cell being typed into).
export function recordDrafts(group = '') {
  if (group && group === history.group) return;
  history.group = group;
  history.undo.push(new Map(state.channelDrafts));
  if (history.undo.length > LIMIT) history.undo.shift();
  history.redo = [];
}

// Ends the typing group, so that the next edit of the same cell is a step of its own.
export function closeDraftGroup() {
  history.group = '';
}

function move(from, to) {
  const drafts = from.pop();
  if (!drafts) return false;
  to.push(new Map(state.channelDrafts));
  state.channelDrafts = drafts;
  history.group = '';
  return true;
}

export const undoDrafts = () => move(history.undo, history.redo);
export const redoDrafts = () => move(history.redo, history.undo);

export function forgetDraftHistory() {
  Object.assign(history, { undo: [], redo: [], group: '' });
}

export const canUndo = () => history.undo.length > 0;
export const canRedo = () => history.redo.length > 0;
