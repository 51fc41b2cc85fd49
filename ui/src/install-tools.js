// The install dialog's tools beside the progress: "Copy log" and "Show log file" for the
// install's transcript (both work while the install runs), and "Add to PATH" when the host
// reports that the user's login shell will not find cvn.

import { resultTextOr } from './logic.js';

/** The folder part of an absolute path. */
export function parentFolder(path) {
  const cut = String(path).lastIndexOf('/');
  return cut > 0 ? path.slice(0, cut) : '/';
}

/** The native confirmation's text for adding `folder` to PATH in `files`. */
export function pathConfirmText(folder, files) {
  const list = files.join(' and ');
  const which = files.length > 1 ? 'these files' : 'this file';
  return `Add ${folder} to PATH in ${list}?\n\nCorvane Setup adds one marked block to ${which} and changes nothing else.`;
}

/**
 * `host` supplies invoke(cmd, args), writeClipboard(text) and confirm(text); the page passes the
 * bridge's functions and window.confirm (a native message box in the app).
 */
export function createInstallTools(doc, host) {
  const copyButton = doc.getElementById('install-copy-log');
  const showButton = doc.getElementById('install-show-log');
  const pathButton = doc.getElementById('install-add-path');
  const note = doc.getElementById('install-note');
  let transcript = null;
  let missing = null;

  function say(text) {
    note.textContent = text;
    note.hidden = text === '';
  }

  function reset() {
    transcript = null;
    missing = null;
    copyButton.disabled = true;
    showButton.disabled = true;
    pathButton.hidden = true;
    pathButton.disabled = false;
    say('');
  }

  function setTranscript(payload) {
    if (!payload || typeof payload.path !== 'string' || payload.path === '') return;
    transcript = payload.path;
    copyButton.disabled = false;
    showButton.disabled = false;
  }

  function offerPathFix(payload) {
    if (!payload || typeof payload.folder !== 'string' || !Array.isArray(payload.files)) return;
    missing = { folder: payload.folder, files: payload.files.map(String) };
    pathButton.hidden = false;
    pathButton.disabled = false;
  }

  async function copyLog() {
    if (!transcript) return;
    try {
      const result = await host.invoke('read_install_log', { path: transcript });
      if (!result || !result.ok) {
        say(resultTextOr(result));
        return;
      }
      await host.writeClipboard(result.stdout);
      say('The install log is on the clipboard.');
    } catch (error) {
      say(String(error));
    }
  }

  async function showLog() {
    if (!transcript) return;
    try {
      const result = await host.invoke('open_folder', { path: parentFolder(transcript) });
      say(result && result.ok ? '' : resultTextOr(result));
    } catch (error) {
      say(String(error));
    }
  }

  async function addToPath() {
    if (!missing || pathButton.disabled) return;
    if (!host.confirm(pathConfirmText(missing.folder, missing.files))) return;
    pathButton.disabled = true;
    try {
      const result = await host.invoke('fix_cli_path', {});
      say(resultTextOr(result));
      if (result && result.ok) pathButton.hidden = true;
      else pathButton.disabled = false;
    } catch (error) {
      say(String(error));
      pathButton.disabled = false;
    }
  }

  copyButton.addEventListener('click', copyLog);
  showButton.addEventListener('click', showLog);
  pathButton.addEventListener('click', addToPath);

  return { reset, setTranscript, offerPathFix, copyLog, showLog, addToPath };
}
