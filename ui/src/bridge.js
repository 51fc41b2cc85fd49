// The page's only road to the native host: commands out as requests on the app's own scheme,
// events in through window.__corvane.dispatch(batch).

const root = globalThis;
const listeners = new Map();
const callUrl = 'corvane://app/bridge/call';

function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

const maxDepth = 64;
// A lone surrogate is a UTF-16 half that no UTF-8 text can hold.
const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

/**
 * Why `value` cannot travel to the host as JSON, or null when it can. JSON.stringify would drop
 * or change such a value without a word, so it is refused here with the reason.
 */
function unsendable(value, seen, depth = 1) {
  switch (typeof value) {
    case 'string':
      return loneSurrogate.test(value) ? 'contains a lone surrogate (half of a UTF-16 pair), which is not text' : null;
    case 'number':
      return Number.isFinite(value) ? null : `${value} is not a JSON number`;
    case 'boolean':
      return null;
    case 'function':
      return 'a function cannot be sent to the host';
    case 'symbol':
      return 'a Symbol cannot be sent to the host';
    case 'bigint':
      return 'a BigInt cannot be sent to the host';
    case 'undefined':
      return 'undefined cannot be sent to the host';
    default:
      break;
  }
  if (value === null) return null;
  if (seen.has(value)) return 'refers to itself';
  // The host reads no deeper than this either.
  if (depth > maxDepth) return `is nested deeper than ${maxDepth} levels`;
  const proto = Object.getPrototypeOf(value);
  if (!Array.isArray(value) && proto !== Object.prototype && proto !== null) {
    return `a ${proto?.constructor?.name || 'non-plain'} object cannot be sent to the host`;
  }
  seen.add(value);
  for (const [key, item] of Object.entries(value)) {
    const keyProblem = unsendable(key, seen);
    if (keyProblem) return `key ${JSON.stringify(key)} ${keyProblem}`;
    const problem = unsendable(item, seen, depth + 1);
    if (problem) return problem;
  }
  seen.delete(value);
  return null;
}

/** The bridge's error text for arguments that cannot be sent, or null. */
export function argsProblem(cmd, args) {
  if (typeof cmd !== 'string' || unsendable(cmd, new Set())) {
    return 'invalid bridge message: the command name must be text';
  }
  if (args === null || typeof args !== 'object' || Array.isArray(args)) {
    return `invalid args for command \`${cmd}\`: expected an object of named arguments`;
  }
  for (const [key, value] of Object.entries(args)) {
    const problem = unsendable(key, new Set()) || unsendable(value, new Set([args]), 2);
    if (problem) return `invalid args \`${key}\` for command \`${cmd}\`: ${problem}`;
  }
  return null;
}

/**
 * Runs a host command (or a "shell.*" operation) with one object of named arguments.
 * Resolves with the host's JSON answer; rejects with the host's error text as a string.
 */
export function invoke(cmd, args = {}) {
  if (typeof root.fetch !== 'function') return Promise.reject('The native host is not available.');
  const problem = argsProblem(cmd, args);
  if (problem) return Promise.reject(problem);
  let pending;
  try {
    pending = root.fetch(callUrl, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ cmd, args }),
    });
  } catch (error) {
    return Promise.reject(errorText(error));
  }
  // The host answers JSON text, so records keep their key order; a refused call answers its
  // error text with a failure status.
  return Promise.resolve(pending)
    .then(async (response) => {
      const text = await response.text();
      if (!response.ok) throw text;
      return JSON.parse(text);
    })
    .catch((error) => Promise.reject(errorText(error)));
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
