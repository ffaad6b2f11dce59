// A stand-in for the program's browser shell: the page's assets, /api/call
// answered from a table, event streams opened with one-time tickets that the test
// writes to, and a record of every request the page makes to /api.

import { serveAssets } from './static-server.mjs';

function readBody(request) {
  return new Promise((resolve) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => resolve(Buffer.concat(chunks)));
  });
}

function refuse(response, status) {
  response.writeHead(status).end();
  return true;
}

export async function startFakeBrowserShell({ token, answers, downloads = {} }) {
  const streams = new Set();
  const requests = [];
  const tickets = new Set();
  let nextTicket = 1;
  let streamsOpened = 0;
  let streamOpened;
  const firstStream = new Promise((done) => { streamOpened = done; });

  const api = async (request, response, url) => {
    if (url.pathname === '/api/events') {
      requests.push({ path: url.pathname, query: Object.fromEntries(url.searchParams), headers: request.headers, body: Buffer.alloc(0) });
      if (!tickets.delete(url.searchParams.get('ticket'))) return refuse(response, 403);
      streamsOpened += 1;
      response.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
      response.write(': open\n\n');
      streams.add(response);
      request.on('close', () => streams.delete(response));
      streamOpened();
      return true;
    }
    if (url.pathname.startsWith('/api/download/')) {
      const body = downloads[url.pathname];
      if (!body) return refuse(response, 404);
      response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Disposition': 'attachment' }).end(body);
      return true;
    }
    if (!url.pathname.startsWith('/api/')) return false;
    const body = await readBody(request);
    requests.push({ path: url.pathname, query: Object.fromEntries(url.searchParams), headers: request.headers, body });
    if (request.headers['x-talvex-token'] !== token) return refuse(response, 403);
    let answer = {};
    if (url.pathname === '/api/ticket') {
      answer = { ticket: `t${nextTicket++}` };
      tickets.add(answer.ticket);
    }
    if (url.pathname === '/api/call') {
      const message = JSON.parse(body.toString());
      answer = answers[message.call] ?? { error: { name: 'CPS', code: 'unknown_command', message: `未知命令：${message.call}` } };
    }
    response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(answer));
    return true;
  };

  const server = await serveAssets(api);
  return {
    url: `${server.url}#token=${token}`,
    requests,
    firstStream,
    streamsOpened: () => streamsOpened,
    openStreams: () => streams.size,
    // Ends every open event stream, as a restarted connection would.
    endStreams() {
      for (const stream of streams) stream.end();
      streams.clear();
    },
    emit(event, payload) {
      for (const stream of streams) stream.write(`data: ${JSON.stringify({ event, payload })}\n\n`);
    },
    close: () => server.close(),
  };
}

// Waits until `condition()` holds: the page's requests reach the stand-in asynchronously.
export async function eventually(condition, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((done) => setTimeout(done, 20));
  }
}
