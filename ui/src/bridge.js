// The page's only road to the native host: commands out through the WebKit message handler,
// events in through window.__corvane.dispatch(batch).

const root = globalThis;
const listeners = new Map();

function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

/**
 * Runs a host command (or a "shell.*" operation) with one object of named arguments.
 * Resolves with the host's JSON answer; rejects with the host's error text as a string.
 */
export function invoke(cmd, args = {}) {
  const handler = root.webkit?.messageHandlers?.corvane;
  if (!handler || typeof handler.postMessage !== 'function') {
    return Promise.reject('The native host is not available.');
  }
  let pending;
  try {
    pending = handler.postMessage({ cmd, args });
  } catch (error) {
    return Promise.reject(errorText(error));
  }
  // The host answers JSON text, so records keep their key order.
  return Promise.resolve(pending).then(
    (answer) => (typeof answer === 'string' ? JSON.parse(answer) : (answer ?? null)),
    (error) => Promise.reject(errorText(error)),
  );
}

/** Calls handler(payload, event) for each host event of that name; returns the unlisten function. */
export function listen(event, handler) {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  set.add(handler);
  return () => unlisten(event, handler);
}

export function unlisten(event, handler) {
  const set = listeners.get(event);
  if (!set) return;
  set.delete(handler);
  if (set.size === 0) listeners.delete(event);
}

/** Entry point of the host's event batches: an array of {event, payload}. */
export function dispatch(batch) {
  const items = Array.isArray(batch) ? batch : [batch];
  for (const item of items) {
    if (!item || typeof item.event !== 'string') continue;
    const set = listeners.get(item.event);
    if (!set) continue;
    // A handler may unlisten while we deliver; iterate over a snapshot.
    for (const handler of [...set]) {
      try {
        handler(item.payload, item.event);
      } catch (error) {
        // One broken listener must not starve the others of the rest of the batch.
        console.error(error);
      }
    }
  }
}

root.__corvane = Object.assign(root.__corvane || {}, { dispatch });

export const openUrl = (url) => invoke('shell.open_url', { url });
export const pickFolder = () => invoke('shell.pick_folder', {});
export const pickInstallFile = () => invoke('shell.pick_install_file', {});
export const writeClipboard = (text) => invoke('shell.write_clipboard', { text });
export const closeWindow = () => invoke('shell.close_window', {});
export const checkForUpdates = () => invoke('shell.check_updates', {});
