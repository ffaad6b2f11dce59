// One cancellable backend call at a time for a view: start() hands out the signal
// for `call`, cancel() aborts it, and the view's cancel button follows `running`.

export function cancellable() {
  let controller = null;
  return {
    get running() {
      return controller !== null;
    },
    start() {
      controller = new AbortController();
      return controller.signal;
    },
    cancel() {
      controller?.abort();
    },
    finish() {
      controller = null;
    },
  };
}

// Runs `task(signal)` with a fresh signal and forgets it afterwards.
export async function withCancel(handle, task) {
  const signal = handle.start();
  try {
    return await task(signal);
  } finally {
    handle.finish();
  }
}
