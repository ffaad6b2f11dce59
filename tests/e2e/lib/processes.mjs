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

// Resolves with the first stdout line that `match` accepts (its match result).
function waitForLine(child, match, what) {
  const stderr = [];
  child.stderr?.on('data', (chunk) => stderr.push(chunk));
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    const fail = (reason) => {
      clearTimeout(timer);
      reject(new Error(`${what}: ${reason}\n${Buffer.concat(stderr).toString()}`));
    };
    const timer = setTimeout(() => fail('no start-up line in time'), START_TIMEOUT_MS);
    lines.on('line', (line) => {
      const found = match(line);
      if (!found) return;
      clearTimeout(timer);
      resolve(found);
    });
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

// A memory image: all 0xFF but for a radio name, a Bluetooth name and `savedChannels` used slots.
export async function writeRadioImage(dir, { name, bluetoothName, savedChannels }) {
  const image = Buffer.alloc(0x1FF000, 0xFF);
  const text = (address, value) => {
    image.fill(0, address, address + 16);
    image.write(value, address, 'ascii');
  };
  text(0x14060, name);
  text(0x13118, bluetoothName);
  image.fill(0x00, 0x11000, 0x11000 + savedChannels);
  const path = join(dir, 'radio.img');
  await writeFile(path, image);
  return path;
}

// The simulated radio on a pseudo-terminal; its path is the first stdout line.
export async function startRadioSim(args = []) {
  const child = spawn(requiredBinary('RADIO_SIM_BINARY'), args, { stdio: ['pipe', 'pipe', 'pipe'] });
  const path = await waitForLine(child, (line) => (line.startsWith('/dev/') ? line.trim() : null), 'radio-sim');
  return { path, child, stop: () => stopProcess(child) };
}

// The program serving the page on loopback, with a HOME of its own.
export async function startProgram() {
  const home = await mkdtemp(join(tmpdir(), 'talvex-e2e-home-'));
  const env = { ...process.env, HOME: home, XDG_CACHE_HOME: join(home, '.cache') };
  const child = spawn(requiredBinary('TALVEX_CPS_BINARY'), ['--browser', '--no-open'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    const url = await waitForLine(child, (line) => /^url: (http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)$/.exec(line)?.[1], 'talvex-cps');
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

export async function temporaryDir(prefix) {
  const dir = await mkdtemp(join(tmpdir(), prefix));
  return { dir, remove: () => rm(dir, { recursive: true, force: true }) };
}
