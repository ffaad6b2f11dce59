// Navigation: sixteen views in three groups.

import { state, refresh, needsAuthentication, onRefresh } from './state.js';
import { h, setText, testid } from './dom.js';
import { markLogsRead, onLog, unreadBadgeText } from './log.js';
import { placeToasts } from './toast.js';

const NAV_GROUPS = [
  { label: '写频', views: [['overview', '设备'], ['channels', '信道'], ['bands', '频率计划'], ['vfo', '频率模式（VFO）'],
    ['settings', '电台设置'], ['data', '列表与联系人'], ['broadcast', '广播预设']] },
  { label: '文件', views: [['project', '离线工程'], ['backup', '备份与恢复'], ['resource', '字库与资源'], ['picture', '开机图']] },
  { label: '维护', views: [['firmware', '固件升级'], ['security', '密码与认证'], ['regions', '配置区域'], ['nor', 'NOR 存储区'],
    ['logs', '操作日志']] },
];

const views = new Map();

// view: {build(section), onShow?(), onHide?()}
export function registerView(id, view) {
  views.set(id, view);
}

function viewSection(id) {
  return document.querySelector(`.view[data-view="${id}"]`);
}

export function showView(id) {
  if (!views.has(id)) return;
  const previous = state.currentTab;
  if (previous !== id) views.get(previous)?.onHide?.();
  state.currentTab = id;
  for (const [viewId] of views) viewSection(viewId).hidden = viewId !== id;
  for (const button of document.querySelectorAll('.nav-item')) {
    const active = button.dataset.view === id;
    button.classList.toggle('active', active);
    if (active) button.setAttribute('aria-current', 'page');
    else button.removeAttribute('aria-current');
  }
  testid('connbar').hidden = id === 'firmware';
  if (id === 'logs') markLogsRead();
  views.get(id).onShow?.();
  refresh();
  placeToasts();
}

function navBadge(id) {
  if (id === 'logs') return h('span', { class: 'nav-badge', 'data-testid': 'log-badge', hidden: true });
  if (id === 'security') return h('span', { class: 'nav-badge warn', 'data-testid': 'security-badge', hidden: true, text: '!' });
  return null;
}

function navButton(id, label) {
  return h('button', { type: 'button', class: 'nav-item', 'data-view': id, 'data-testid': `nav-${id}`, onclick: () => showView(id) },
  h('span', { class: 'nav-label', text: label }), navBadge(id));
}

function renderBadges() {
  const logBadge = testid('log-badge');
  const text = unreadBadgeText();
  setText(logBadge, text);
  logBadge.hidden = text === '';
  testid('security-badge').hidden = !needsAuthentication();
}

export function buildNavigation() {
  const nav = testid('nav');
  const container = testid('views');
  for (const group of NAV_GROUPS) {
    nav.append(h('div', { class: 'nav-group' },
      h('div', { class: 'nav-group-label', text: group.label }),
      group.views.map(([id, label]) => navButton(id, label))));
    for (const [id, label] of group.views) {
      const section = h('section', { class: 'view', 'data-view': id, 'data-testid': `view-${id}`, hidden: true, 'aria-label': label });
      container.append(section);
      views.get(id).build(section, label);
    }
  }
  onLog(renderBadges);
  onRefresh(renderBadges);
}
