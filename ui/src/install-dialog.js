// The install progress dialog. Installer output can run to thousands of lines a second, so
// lines are queued and written at most every other animation frame, with one scroll, and the
// live view keeps only the newest lines; the whole transcript stays available for copying.

import { clampPercent } from './logic.js';

/** How many of the newest lines the live view shows; older ones leave the page, not the transcript. */
export const LIVE_LOG_LINES = 5000;

// A frame's newest lines, enough to fill the view well past its edges. Older lines of the same
// frame go into a block of their own that the browser lays out only once it is scrolled to:
// laying out text is what a frame of a long burst spends its time on.
const DRAWN_TAIL_LINES = 40;
// Height of a line before any has been drawn; afterwards, the average of the drawn tails.
const GUESSED_LINE_PX = 18;

/**
 * `onCancel` runs when the user presses Cancel while the install runs; `onClose(opener)` runs
 * once the dialog has closed, with the id of the control that opened it, to put the focus back.
 */
export function createInstallDialog(doc = document, { liveLines = LIVE_LOG_LINES, onCancel, onClose } = {}) {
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
  let linePx = GUESSED_LINE_PX;
  // The last values drawn: progress repeats them on every line, and each needless write makes
  // the browser lay out the dialog again.
  let shownStage = null;
  let shownPercent = null;

  function newBlock(from, to) {
    const block = doc.createElement('div');
    block.className = 'log-chunk';
    block.textContent = transcript.slice(from, to).join('');
    // Until it is drawn, a block scrolled out of sight takes this height in the scroll range.
    block.style.containIntrinsicSize = `auto ${Math.round((to - from) * linePx)}px`;
    return block;
  }

  function appendBlock(from, to) {
    const block = newBlock(from, to);
    stream.appendChild(block);
    shown.push({ block, from, to });
    shownLines += to - from;
    return block;
  }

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
        // A new element, so the browser forgets the old one's height.
        oldest.from += excess;
        const trimmed = newBlock(oldest.from, oldest.to);
        if (oldest.block.parentNode === stream) stream.replaceChild(trimmed, oldest.block);
        oldest.block = trimmed;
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
    const end = transcript.length;
    const tailFrom = end - from > 2 * DRAWN_TAIL_LINES ? end - DRAWN_TAIL_LINES : from;
    if (tailFrom > from) appendBlock(from, tailFrom);
    const tail = appendBlock(tailFrom, end);
    dropOldest(shownLines - liveLines);
    stream.scrollTop = stream.scrollHeight;
    // Layout is current after the scroll, so the tail's height costs nothing to read.
    const drawnPx = tail.offsetHeight / (end - tailFrom);
    if (drawnPx > 0) linePx = (linePx + drawnPx) / 2;
  }

  function appendLine(line) {
    transcript.push(`${line}\n`);
    queued += 1;
    // Written in the frame after next, so that a frame without the log's repaint comes between
    // two that have it. Each repaints the whole visible log, and while the window repaints on
    // every frame the host's next batch waits behind the paint: a flood then goes in up to
    // three times slower.
    if (!frame) {
      frame = requestAnimationFrame(() => {
        frame = requestAnimationFrame(flush);
      });
    }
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

  function setStage(text) {
    if (text === shownStage) return;
    shownStage = text;
    stage.textContent = text;
  }

  /** The whole output of this install, also the lines the live view no longer shows. */
  function transcriptText() {
    return transcript.join('');
  }

  function setPercent(percent) {
    if (percent === shownPercent) return;
    shownPercent = percent;
    bar.style.width = `${clampPercent(percent)}%`;
    track.setAttribute('aria-valuenow', String(percent));
  }

  let closedSinceOpen = false;
  let cancelRequested = false;
  let finished = false;
  let opener = '';

  function isOpen() {
    return !modal.hidden;
  }

  /** Whether the user pressed Cancel during this install. */
  function cancelPressed() {
    return cancelRequested;
  }

  /** `openedBy` is the id of the control that opened the dialog. */
  function open(openedBy = '') {
    opener = openedBy;
    closedSinceOpen = false;
    cancelRequested = false;
    finished = false;
    clearStream();
    shownPercent = null;
    bar.style.width = '4%';
    track.setAttribute('aria-valuenow', '0');
    setStage('Starting…');
    delete stage.dataset.outcome;
    // The log fills while the install runs; nothing else in the dialog is busy.
    stream.setAttribute('aria-busy', 'true');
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
    if (modal.hidden) return;
    closedSinceOpen = true;
    modal.hidden = true;
    if (background) background.inert = false;
    if (onClose) onClose(opener);
  }

  // Until the install's answer says how it ended, a failure that the user's own Cancel brought
  // about is no failure to them.
  function hostStage(progress) {
    const text = typeof progress.stage === 'string' ? progress.stage : '';
    return progress.done === true && text === 'Failed' && cancelRequested ? 'Cancelled' : text;
  }

  function draw(stageText, progress) {
    setStage(stageText);
    setPercent(progress.percent);
    if (typeof progress.line === 'string' && progress.line !== '') appendLine(progress.line);
    if (progress.done !== true) return;
    // The outcome shows together with the lines that led to it.
    if (frame) cancelAnimationFrame(frame);
    flush();
    const first = !finished;
    finished = true;
    stream.setAttribute('aria-busy', 'false');
    if (cancelButton) cancelButton.hidden = true;
    const outcome = { Failed: 'failed', Cancelled: 'cancelled' }[stageText] || 'done';
    stage.dataset.outcome = outcome;
    closeButton.disabled = false;
    closeButton.textContent = outcome === 'done' ? 'Done' : 'Close';
    // Only the first ending moves the focus: the page's own last word follows the host's,
    // and the user may have gone on to read the log by then.
    if (first) closeButton.focus({ preventScroll: true, focusVisible: true });
  }

  /** One install-progress event of the host. */
  function showProgress(payload) {
    const progress = payload || {};
    draw(hostStage(progress), progress);
  }

  /**
   * The page's last word, from the install's answer: `stage` is "Installed", "Cancelled" or
   * "Failed" as its outcome says, whatever the host's events or the Cancel button said before.
   */
  function finish({ stage: stageText, percent, line = '' }) {
    draw(stageText, { percent, line, done: true });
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
      cancelRequested = true;
      if (onCancel) onCancel();
    });
  }
  // Escape closes the dialog once the install has ended, as its button does; while the install
  // runs it does nothing (Cancel is a button of its own, not a key to hit by accident). Listened
  // for on the document, so that it works wherever the focus sits while the dialog shows.
  doc.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || modal.hidden) return;
    event.preventDefault();
    if (finished && !closeButton.disabled) close();
  });

  return { open, close, isOpen, cancelPressed, showProgress, finish, ensureVisible, transcriptText };
}
