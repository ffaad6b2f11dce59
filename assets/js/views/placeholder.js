// Views whose backend arrives in a later version: an honest notice, no data.

import { viewHeader, placeholderNotice } from './common.js';

export const PLACEHOLDER_VIEWS = {
  resource: '写入、导出 .ZK 字库与资源文件，修复资源扇区。',
  picture: '读取并写入 128×64 单色开机图。',
};

export function placeholderView(description) {
  return {
    build(section, title) {
      section.append(viewHeader(title, description), placeholderNotice());
    },
  };
}
