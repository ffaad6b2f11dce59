// Serves assets/ on loopback for page tests that bring their own host bridge;
// `api` may answer further paths first (a stand-in browser shell).

import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ASSET_DIR = resolve(fileURLToPath(new URL('../../../assets/', import.meta.url)));

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8' };

async function serveAsset(path, response) {
  const file = normalize(join(ASSET_DIR, path === '/' ? 'index.html' : path));
  if (!file.startsWith(ASSET_DIR)) {
    response.writeHead(403).end();
    return;
  }
  try {
    const body = await readFile(file);
    response.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(body);
  } catch {
    response.writeHead(404).end();
  }
}

// api(request, response, url) returns true when it answered.
export async function serveAssets(api = async () => false) {
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    if (!(await api(request, response, url))) await serveAsset(url.pathname, response);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => {
      server.closeAllConnections();
      return new Promise((done) => server.close(done));
    },
  };
}
