// The page in Chromium, served by the program and talking to a simulated radio
// that holds a written image; `stop()` takes it all down again.

import assert from 'node:assert/strict';
import { byTestId, launchBrowser, openPage, WINDOW_SIZES } from './browser.mjs';
import { startPrivateBus, startProgram, startRadioSim, temporaryDir, writeRadioImage } from './processes.mjs';

// Runs `start(stack)` and, if it fails, the stoppers it had pushed onto `stack`.
async function startStack(start) {
  const stoppers = [];
  const stop = async () => {
    while (stoppers.length > 0) await stoppers.pop()();
  };
  try {
    return { ...(await start(stoppers)), stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

// The program's page in a new browser, closed again by the stoppers it pushes.
async function showPage(stoppers, program, viewport) {
  const browser = await launchBrowser();
  stoppers.push(() => browser.close());
  const { context, page, errors } = await openPage(browser, { viewport });
  stoppers.push(() => context.close());
  await page.goto(program.url);
  return { page, errors };
}

// `image` is what writeRadioImage takes; `simArgs` go to radio-sim after the image.
export function startPage({ image, simArgs = [], viewport = WINDOW_SIZES[1] }) {
  return startStack(async (stoppers) => {
    const scratch = await temporaryDir('talvex-e2e-');
    stoppers.push(scratch.remove);
    const imagePath = await writeRadioImage(scratch.dir, image);
    const radio = await startRadioSim(['--image', imagePath, ...simArgs]);
    stoppers.push(radio.stop);
    const program = await startProgram();
    stoppers.push(program.stop);
    const { page, errors } = await showPage(stoppers, program, viewport);
    const connect = async () => {
      await byTestId(page, 'port-input').fill(radio.path);
      await byTestId(page, 'connect').click();
      await page.locator('[data-testid="toast"][data-kind="success"]').getByText('已连接').last().waitFor();
    };
    return { page, errors, radio, program, connect };
  });
}

// The page with the program and the radio on a private message bus, the radio serving
// Bluetooth LE (radio-sim --bluez); `simArgs` go to radio-sim.
export function startBluetoothPage({ simArgs = [], viewport = WINDOW_SIZES[1] } = {}) {
  return startStack(async (stoppers) => {
    const bus = await startPrivateBus();
    stoppers.push(bus.stop);
    const busEnv = { DBUS_SYSTEM_BUS_ADDRESS: bus.address };
    const radio = await startRadioSim(['--bluez', ...simArgs], { env: { ...process.env, ...busEnv } });
    stoppers.push(radio.stop);
    const program = await startProgram({ env: busEnv });
    stoppers.push(program.stop);
    const { page, errors } = await showPage(stoppers, program, viewport);
    return { page, errors, radio, program };
  });
}

// As startPage, then connected to the radio and showing `view` (a nav-… test id suffix).
export async function startConnectedPage({ view, ...options }) {
  const session = await startPage(options);
  try {
    await session.connect();
    await byTestId(session.page, `nav-${view}`).click();
    return session;
  } catch (error) {
    await session.stop();
    throw error;
  }
}

// Answers the write confirmation titled `title` with yes.
export async function confirmWrite(page, title) {
  await byTestId(page, 'confirm-dialog').waitFor({ timeout: 20000 });
  assert.equal(await byTestId(page, 'confirm-title').textContent(), title);
  await byTestId(page, 'confirm-yes').click();
}

// The lines of the write confirmation once it shows.
export async function confirmationLines(page) {
  await byTestId(page, 'confirm-dialog').waitFor({ timeout: 20000 });
  return (await byTestId(page, 'confirm-text').textContent()).split('\n');
}

// Waits until the radio's bytes at `where` ("0x13000 1") read `bytes`.
export async function expectRadioBytes(radio, where, bytes) {
  const until = Date.now() + 30000;
  let answer = '';
  while (Date.now() < until) {
    answer = await radio.control(`get ${where}`);
    if (answer === `ok ${bytes}`) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(answer, `ok ${bytes}`, where);
}
