// Starting and stopping the simulated radio and the program in browser mode.

import { spawn } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const START_TIMEOUT_MS = 15000;
const STOP_TIMEOUT_MS = 5000;

export function requiredBinary(name) {
  const path = process.env[name];
  if (!path) throw new Error(`${name} is not set: point it at the built program`);
  return path;
}

// Resolves with the first line of `lines` (the child's stdout) that `match` accepts (its match result).
function waitForLine(child, lines, match, what) {
  const stderr = [];
  child.stderr?.on('data', (chunk) => stderr.push(chunk));
  return new Promise((resolve, reject) => {
    const onLine = (line) => {
      const found = match(line);
      if (!found) return;
      clearTimeout(timer);
      lines.off('line', onLine);
      resolve(found);
    };
    const fail = (reason) => {
      clearTimeout(timer);
      lines.off('line', onLine);
      reject(new Error(`${what}: ${reason}\n${Buffer.concat(stderr).toString()}`));
    };
    const timer = setTimeout(() => fail('no start-up line in time'), START_TIMEOUT_MS);
    lines.on('line', onLine);
    child.once('exit', (code, signal) => fail(`exited early (${code ?? signal})`));
    child.once('error', (error) => fail(error.message));
  });
}

export async function stopProcess(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((done) => child.once('exit', done));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), STOP_TIMEOUT_MS);
  await exited;
  clearTimeout(timer);
}

const CHANNEL_BYTES = 64;
const ATTRIBUTES = 0x11000;

// A 64-byte channel record: receive frequency, offset and direction, power, scan list
// "none", squelch, an ASCII name and CTCSS or DCS tones ({kind, value}).
export function channelRecord({ frequencyHz, offsetHz = 0, direction = 0, name = '', power = 1, rxTone, txTone }) {
  const record = Buffer.alloc(CHANNEL_BYTES, 0);
  record.writeUInt32LE(frequencyHz / 10, 0);
  record.writeUInt32LE(offsetHz / 10, 4);
  record[10] = rxTone?.kind ?? 0;
  record[11] = txTone?.kind ?? 0;
  record[12] = direction;
  record[16] = power;
  record[22] = 255;
  record[23] = 1;
  record.write(name, 24, 16, 'ascii');
  record.writeUInt32LE(rxTone?.value ?? 0, 40);
  record.writeUInt32LE(txTone?.value ?? 0, 44);
  return record;
}

// A memory image: all 0xFF but for a radio name, a Bluetooth name, `savedChannels` slots whose
// attribute says "used" over an erased record, and `channels` ({slot, band, ...record}) in full.
// `fills` puts bytes at addresses: [{ address, bytes }] (a picture container, resource contents).
export async function writeRadioImage(dir, { name, bluetoothName, savedChannels = 0, channels = [], fills = [] }) {
  const image = Buffer.alloc(0x1FF000, 0xFF);
  const text = (address, value) => {
    image.fill(0, address, address + 16);
    image.write(value, address, 'ascii');
  };
  text(0x14060, name);
  text(0x13118, bluetoothName);
  image.fill(0x00, ATTRIBUTES, ATTRIBUTES + savedChannels);
  for (const channel of channels) {
    channelRecord(channel).copy(image, (channel.slot - 1) * CHANNEL_BYTES);
    image[ATTRIBUTES + channel.slot - 1] = channel.band;
  }
  for (const { address, bytes } of fills) Buffer.from(bytes).copy(image, address);
  const path = join(dir, 'radio.img');
  await writeFile(path, image);
  return path;
}

// The simulated radio on a pseudo-terminal; its path is the first stdout line. `control(line)`
// sends one control command and resolves with its "ok …" answer (rejects on "error …").
// With --bluez the first line is "bluez ready" instead, and `env` names the bus.
export async function startRadioSim(args = [], { env = process.env } = {}) {
  const child = spawn(requiredBinary('RADIO_SIM_BINARY'), args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  const lines = createInterface({ input: child.stdout });
  const ready = (line) => (line.startsWith('/dev/') || line === 'bluez ready' ? line.trim() : null);
  const path = await waitForLine(child, lines, ready, 'radio-sim');
  const waiting = [];
  lines.on('line', (line) => waiting.shift()?.(line));
  const control = (command) => new Promise((resolve, reject) => {
    waiting.push((answer) => (answer.startsWith('ok') ? resolve(answer) : reject(new Error(`radio-sim ${command}: ${answer}`))));
    child.stdin.write(command + '\n');
  });
  return { path, child, control, stop: () => stopProcess(child) };
}

// The program serving the page on loopback, with a HOME of its own; `env` adds variables,
// `args` follow --browser --no-open (for example --demo).
export async function startProgram({ env: extra = {}, args = [] } = {}) {
  const home = await mkdtemp(join(tmpdir(), 'talvex-e2e-home-'));
  const env = { ...process.env, ...extra, HOME: home, XDG_CACHE_HOME: join(home, '.cache') };
  const child = spawn(requiredBinary('TALVEX_CPS_BINARY'), ['--browser', '--no-open', ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    const lines = createInterface({ input: child.stdout });
    const url = await waitForLine(child, lines, (line) => /^url: (http:\/\/127\.0\.0\.1:\d+\/#token=\S+)$/.exec(line)?.[1], 'talvex-cps');
    return {
      url,
      child,
      stop: async () => {
        await stopProcess(child);
        await rm(home, { recursive: true, force: true });
      },
    };
  } catch (error) {
    await stopProcess(child);
    await rm(home, { recursive: true, force: true });
    throw error;
  }
}

// A message bus of the test's own, standing in for the system bus: its address.
export async function startPrivateBus() {
  const child = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'pipe'] });
  const lines = createInterface({ input: child.stdout });
  const address = await waitForLine(child, lines, (line) => (line.startsWith('unix:') ? line.trim() : null), 'dbus-daemon');
  return { address, child, stop: () => stopProcess(child) };
}

export async function temporaryDir(prefix) {
  const dir = await mkdtemp(join(tmpdir(), prefix));
  return { dir, remove: () => rm(dir, { recursive: true, force: true }) };
}
