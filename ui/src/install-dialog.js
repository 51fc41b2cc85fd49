// The install progress dialog. Installer output can run to thousands of lines a second, so
// lines are queued and written as one block, with one scroll, per animation frame, and the
// live view keeps only the newest lines; the whole transcript stays available for copying.

import { clampPercent } from './logic.js';

/** How many of the newest lines the live view shows; older ones leave the page, not the transcript. */
export const LIVE_LOG_LINES = 5000;

/** `onCancel` runs when the user presses Cancel while the install runs. */
export function createInstallDialog(doc = document, { liveLines = LIVE_LOG_LINES, onCancel } = {}) {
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

  // Every line of this install, each with its line break.
  let transcript = [];
  let queued = 0;
  // The blocks of the live view, oldest first, each showing transcript[from, to). A block per
  // frame keeps each append's layout to its own lines, and lets the browser skip the blocks
  // scrolled out of sight.
  let shown = [];
  let shownLines = 0;
  let frame = 0;

  function dropOldest(excess) {
    while (excess > 0 && shown.length > 0) {
      const oldest = shown[0];
      const count = oldest.to - oldest.from;
      if (count <= excess) {
        if (oldest.block.parentNode === stream) stream.removeChild(oldest.block);
        shown.shift();
        shownLines -= count;
        excess -= count;
      } else {
        oldest.from += excess;
        oldest.block.textContent = transcript.slice(oldest.from, oldest.to).join('');
        shownLines -= excess;
        excess = 0;
      }
    }
  }

  function flush() {
    frame = 0;
    if (queued === 0) return;
    // A burst longer than the live view is never drawn in full.
    const from = transcript.length - Math.min(queued, liveLines);
    queued = 0;
    const block = doc.createElement('div');
    block.className = 'log-chunk';
    block.textContent = transcript.slice(from).join('');
    stream.appendChild(block);
    shown.push({ block, from, to: transcript.length });
    shownLines += transcript.length - from;
    dropOldest(shownLines - liveLines);
    stream.scrollTop = stream.scrollHeight;
  }

  function appendLine(line) {
    transcript.push(`${line}\n`);
    queued += 1;
    if (!frame) frame = requestAnimationFrame(flush);
  }

  function clearStream() {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    transcript = [];
    queued = 0;
    shown = [];
    shownLines = 0;
    stream.textContent = '';
  }

  /** The whole output of this install, also the lines the live view no longer shows. */
  function transcriptText() {
    return transcript.join('');
  }

  function setPercent(percent) {
    bar.style.width = `${clampPercent(percent)}%`;
    track.setAttribute('aria-valuenow', String(percent));
  }

  let closedSinceOpen = false;

  function isOpen() {
    return !modal.hidden;
  }

  function open() {
    closedSinceOpen = false;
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
    closedSinceOpen = true;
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

  // The page keeps the dialog up after its last redraw, but not once the user has closed it:
  // Close works as soon as the last event arrives, while the page still refreshes its report.
  function ensureVisible() {
    if (!closedSinceOpen) show();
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

  return { open, close, isOpen, showProgress, ensureVisible, transcriptText };
}
