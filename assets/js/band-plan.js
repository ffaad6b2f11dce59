// The band plan's text forms and the requests its edits become.

import { formatMHz, parseMHz } from './channel-fields.js';
import { changeTexts } from './field-changes.js';

export const ACTIVE_SCOPE = 'active';
export const GLOBAL_SCOPE = 'global';
export const FACTORY_CHOICE = 'factory';

export function groupLabel(group) {
  return group.name ? `${group.selection}. ${group.name}` : `方案 ${group.selection}`;
}

export function groupNote(group) {
  if (!group.enabled) return '未启用';
  return group.selectable ? '' : '不可用';
}

// The list of definitions to look at: the bands in force, the global one, each group.
export function scopeEntries(plan) {
  const groups = (plan?.groups ?? []).map((group) => ({ key: `group-${group.index}`, scope: 'group', group: group.index,
    label: groupLabel(group), note: groupNote(group) }));
  return [{ key: ACTIVE_SCOPE, scope: ACTIVE_SCOPE, group: 0, label: '当前使用', note: '只读' },
    { key: GLOBAL_SCOPE, scope: GLOBAL_SCOPE, group: 0, label: '全局方案', note: '' }, ...groups];
}

// The seven bands of a scope.
export function scopeBands(plan, scope, group) {
  if (!plan) return [];
  if (scope === ACTIVE_SCOPE) return plan.active ?? [];
  if (scope === GLOBAL_SCOPE) return plan.global?.bands ?? [];
  return plan.groups?.[group]?.definition?.bands ?? [];
}

// "136.00000–173.99990" (MHz) or "关闭".
export function rangeText(enabled, startHz, endHz) {
  return enabled ? `${formatMHz(startHz)}–${formatMHz(endHz)}` : '关闭';
}

export function sourceText(plan) {
  if (!plan) return '';
  if (plan.source === 'factory') return '原厂频段表';
  if (plan.source === 'group') return `自定义组 ${plan.selectedGroup}`;
  return '全局方案';
}

export function selectionChoices(plan) {
  const groups = (plan?.groups ?? []).filter((group) => group.selectable).map((group) => [String(group.selection), groupLabel(group)]);
  return [[FACTORY_CHOICE, '原厂方案'], ['0', '全局方案'], ...groups];
}

export function currentSelection(plan) {
  return plan?.customEnabled ? String(plan.selectedGroup) : FACTORY_CHOICE;
}

// A choice differs from the plan also when the stored bytes are not what the firmware
// uses: a factory mode byte above 1, or a requested group it falls back from.
export function selectionChanged(plan, choice) {
  if (!plan) return false;
  if (choice !== currentSelection(plan)) return true;
  return (choice === FACTORY_CHOICE && plan.modeRaw > 1) || plan.requestedGroup !== plan.selectedGroup;
}

export function selectionRequest(plan, choice) {
  if (choice === FACTORY_CHOICE) return { customEnabled: false, selectedGroup: plan.selectedGroup };
  return { customEnabled: true, selectedGroup: Number(choice) };
}

const FREQUENCY_INPUTS = [['rxStartHz', '接收起点'], ['rxEndHz', '接收终点'], ['txStartHz', '发射起点'], ['txEndHz', '发射终点']];

// The editor's texts of a band row.
export function rowTexts(band) {
  return Object.fromEntries(FREQUENCY_INPUTS.map(([key]) => [key, formatMHz(band[key])]));
}

export function frequencyInputs() {
  return FREQUENCY_INPUTS;
}

// {edit} for previewBandRow from the editor (flags and MHz texts), or {error}.
export function rowEdit({ rxEnabled, txEnabled, texts }) {
  const edit = { rxEnabled, txEnabled };
  for (const [key, label] of FREQUENCY_INPUTS) {
    const parsed = parseMHz(texts[key]);
    if (parsed.error) return { error: `${label}：${parsed.error}` };
    edit[key] = parsed.hz;
  }
  return { edit };
}

const onOff = (enabled) => (enabled ? '开启' : '关闭');
const nameText = (name) => (name ? `“${name}”` : '（空）');

// What a row edit changes, as the confirmation lists it.
export function rowChanges(band, edit) {
  return changeTexts([['接收', onOff(band.rxEnabled), onOff(edit.rxEnabled)], ['发射', onOff(band.txEnabled), onOff(edit.txEnabled)],
    ...FREQUENCY_INPUTS.map(([key, label]) => [label, `${formatMHz(band[key])} MHz`, `${formatMHz(edit[key])} MHz`])]);
}

export function groupChanges(group, edit) {
  return changeTexts([['组名', nameText(group.name), nameText(edit.name)], ['启用', onOff(group.enabled), onOff(edit.enabled)]]);
}

// The selection's change; a choice equal to the one in force rewrites the stored bytes only.
export function selectionChanges(plan, choice) {
  const label = (value) => selectionChoices(plan).find(([entry]) => entry === value)?.[1] ?? value;
  const current = currentSelection(plan);
  if (choice === current) return [`使用的方案仍为 ${label(choice)}，只修正电台里存的方案字节`];
  return changeTexts([['使用的方案', label(current), label(choice)]]);
}
