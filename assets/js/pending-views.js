// Views whose backend is not built yet: the navigation marks them, and nothing else sends
// the user there. The list is the placeholder views' own, so a view that replaces its
// placeholder stops being pending by itself.

import { PLACEHOLDER_VIEWS } from './views/placeholder.js';

export const PENDING_NOTE = '此功能将在后续版本提供';

export function isPendingView(id) {
  return Object.hasOwn(PLACEHOLDER_VIEWS, id);
}
