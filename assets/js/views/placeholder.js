// Views whose backend arrives in a later version: an honest notice, no data.

import { viewHeader, placeholderNotice } from './common.js';

export const PLACEHOLDER_VIEWS = {
};

export function placeholderView(description) {
  return {
    build(section, title) {
      section.append(viewHeader(title, description), placeholderNotice());
    },
  };
}
