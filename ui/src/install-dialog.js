// The install progress dialog. Installer output can run to thousands of lines a second, so
// lines are queued and written as one Text node, with one scroll, per animation frame.

import { clampPercent } from './logic.js';

/** `onCancel` runs when the user presses Cancel while the install runs. */
export function createInstallDialog(doc = document, { onCancel } = {}) {
  const modal = doc.getElementById('install-modal');
  const card = modal.querySelector('.modal-card');
  const stage = doc.getElementById('install-stage');
  const track = doc.getElementById('install-progressbar');
  const bar = doc.getElementById('install-bar');
  const stream = doc.getElementById('install-stream');
  const closeButton = doc.getElementById('install-close');
  const cancelButton = doc.getElementById('install-cancel');
  // Everything behind the dialog is taken out of focus and clicks while it shows.
  const background = doc.querySelector('.shell');

  let queued = [];
  let frame = 0;

  function flush() {
    frame = 0;
    if (queued.length === 0) return;
    const text = queued.join('');
    queued = [];
    stream.appendChild(doc.createTextNode(text));
    stream.scrollTop = stream.scrollHeight;
  }

  function appendLine(line) {
    queued.push(`${line}\n`);
    if (!frame) frame = requestAnimationFrame(flush);
  }

  function clearStream() {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    queued = [];
    stream.textContent = '';
  }

  function setPercent(percent) {
    bar.style.width = `${clampPercent(percent)}%`;
    track.setAttribute('aria-valuenow', String(percent));
  }

  function isOpen() {
    return !modal.hidden;
  }

  function open() {
    clearStream();
    bar.style.width = '4%';
    track.setAttribute('aria-valuenow', '0');
    stage.textContent = 'Starting…';
    delete stage.dataset.outcome;
    closeButton.disabled = true;
    closeButton.textContent = 'Done';
    if (cancelButton) {
      cancelButton.hidden = false;
      cancelButton.disabled = false;
      cancelButton.textContent = 'Cancel';
    }
    show();
    card.focus({ preventScroll: true });
  }

  function show() {
    modal.hidden = false;
    if (background) background.inert = true;
  }

  function close() {
    modal.hidden = true;
    if (background) background.inert = false;
  }

  function showProgress(payload) {
    const progress = payload || {};
    stage.textContent = typeof progress.stage === 'string' ? progress.stage : '';
    setPercent(progress.percent);
    if (typeof progress.line === 'string' && progress.line !== '') appendLine(progress.line);
    if (progress.done === true) {
      if (cancelButton) cancelButton.hidden = true;
      stage.dataset.outcome = progress.stage === 'Failed' ? 'failed' : 'done';
      closeButton.disabled = false;
      closeButton.textContent = progress.stage === 'Failed' ? 'Close' : 'Done';
      closeButton.focus({ preventScroll: true });
    }
  }

  closeButton.addEventListener('click', close);
  if (cancelButton) {
    cancelButton.addEventListener('click', () => {
      if (cancelButton.disabled || cancelButton.hidden) return;
      // The install answers for itself once its tool has ended; until then the button waits.
      cancelButton.disabled = true;
      cancelButton.textContent = 'Cancelling…';
      if (onCancel) onCancel();
    });
  }
  // The dialog ends only through its button; keep Escape from doing anything surprising.
  modal.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') event.preventDefault();
  });

  return { open, close, isOpen, showProgress, ensureVisible: show };
}
