import assert from 'node:assert/strict';
import { beforeEach, describe, it } from 'node:test';

import { LIVE_LOG_LINES, createInstallDialog } from '../../ui/src/install-dialog.js';

// Just enough of a document for the dialog: elements by id, text nodes, and animation frames
// that run only when the test says so.
class FakeElement {
  constructor() {
    this.hidden = false;
    this.disabled = false;
    this.inert = false;
    this.style = {};
    this.dataset = {};
    this.attributes = {};
    this.children = [];
    this.ownText = '';
    this.listeners = {};
    this.scrollTop = 0;
  }
  get scrollHeight() {
    return this.children.length * 100;
  }
  setAttribute(name, value) {
    this.attributes[name] = String(value);
  }
  get textContent() {
    return this.ownText + this.children.map((node) => node.textContent).join('');
  }
  set textContent(value) {
    this.ownText = String(value);
    this.children = [];
  }
  appendChild(node) {
    this.children.push(node);
    node.parentNode = this;
    return node;
  }
  replaceChild(node, old) {
    const index = this.children.indexOf(old);
    if (index < 0) throw new Error('not a child');
    this.children[index] = node;
    node.parentNode = this;
    old.parentNode = null;
    return old;
  }
  removeChild(node) {
    const index = this.children.indexOf(node);
    if (index < 0) throw new Error('not a child');
    this.children.splice(index, 1);
    node.parentNode = null;
    return node;
  }
  addEventListener(type, handler) {
    (this.listeners[type] ||= []).push(handler);
  }
  click() {
    for (const handler of this.listeners.click || []) handler({ type: 'click' });
  }
  focus() {}
  querySelector() {
    return this.card;
  }
}

let frames;
let cancels;
let closedWith;
let docListeners;
let elements;
let dialog;
let makeDialog;

// One frame: the callbacks requested so far run; those they request wait for the next one.
function runFrame() {
  const pending = frames;
  frames = [];
  for (const callback of pending) callback(0);
}

// A key pressed wherever the focus is; answers whether the page kept the key's default action.
function pressKey(key) {
  let prevented = false;
  const event = { key, preventDefault: () => (prevented = true) };
  for (const handler of docListeners.keydown || []) handler(event);
  return prevented;
}

// Enough frames for the log to be redrawn.
function redraw() {
  runFrame();
  runFrame();
}

beforeEach(() => {
  frames = [];
  globalThis.requestAnimationFrame = (callback) => {
    frames.push(callback);
    return frames.length;
  };
  globalThis.cancelAnimationFrame = () => {
    frames = [];
  };
  elements = {};
  for (const id of ['install-modal', 'install-stage', 'install-progressbar', 'install-bar', 'install-stream', 'install-close', 'install-cancel']) {
    elements[id] = new FakeElement();
  }
  elements['install-modal'].hidden = true;
  elements['install-modal'].card = new FakeElement();
  elements['install-close'].textContent = 'Done';
  const shell = new FakeElement();
  elements.shell = shell;
  docListeners = {};
  const doc = {
    getElementById: (id) => elements[id] || null,
    querySelector: (selector) => (selector === '.shell' ? shell : null),
    createElement: () => new FakeElement(),
    addEventListener: (type, handler) => (docListeners[type] ||= []).push(handler),
  };
  cancels = 0;
  closedWith = [];
  makeDialog = (options) =>
    createInstallDialog(doc, {
      onCancel: () => (cancels += 1),
      onClose: (opener) => closedWith.push(opener),
      ...options,
    });
  dialog = makeDialog();
});

describe('install dialog', () => {
  const lines = (from, to) => Array.from({ length: to - from }, (_, i) => `line ${from + i}\n`).join('');

  it('stays up after the page redraws, unless the user closed it after the last event', () => {
    // [closed by the user before the page's last redraw, shown afterwards]
    for (const [closedFirst, shown] of [[false, true], [true, false]]) {
      dialog.open();
      dialog.showProgress({ stage: 'Failed', percent: 0, line: '', done: true });
      if (closedFirst) elements['install-close'].click();
      dialog.ensureVisible();
      assert.equal(dialog.isOpen(), shown, `closed first: ${closedFirst}`);
      assert.equal(elements['install-modal'].hidden, !shown);
      if (shown) elements['install-close'].click();
    }
    // A new install opens it again, and a redraw keeps it up.
    dialog.open();
    dialog.ensureVisible();
    assert.equal(dialog.isOpen(), true);
  });

  it('opens reset: empty stream, 4 % bar, "Starting…", close disabled and reading Done', () => {
    dialog.open();
    dialog.showProgress({ stage: 'Failed', percent: 0, line: 'old', done: true });
    redraw();
    elements['install-close'].click();
    assert.equal(elements['install-modal'].hidden, true);

    dialog.open();
    assert.equal(elements['install-modal'].hidden, false);
    assert.equal(elements.shell.inert, true);
    assert.equal(elements['install-stream'].textContent, '');
    assert.equal(elements['install-bar'].style.width, '4%');
    assert.equal(elements['install-stage'].textContent, 'Starting…');
    assert.equal(elements['install-close'].disabled, true);
    assert.equal(elements['install-close'].textContent, 'Done');
  });

  const percents = [
    [140, '100%', '140'],
    [55, '55%', '55'],
    [-3, '0%', '-3'],
  ];
  for (const [percent, width, valueNow] of percents) {
    it(`percent ${percent} draws ${width} and reports ${valueNow}`, () => {
      dialog.open();
      dialog.showProgress({ stage: 'Installing CLI', percent, line: '', done: false });
      assert.equal(elements['install-bar'].style.width, width);
      assert.equal(elements['install-progressbar'].attributes['aria-valuenow'], valueNow);
      assert.equal(elements['install-stage'].textContent, 'Installing CLI');
    });
  }

  it('adds nothing for an empty line; a long frame draws its newest lines and leaves the rest for later', () => {
    dialog.open();
    dialog.showProgress({ stage: 'Downloading CLI', percent: 10, line: '', done: false });
    redraw();
    assert.equal(elements['install-stream'].children.length, 0);

    for (let i = 0; i < 500; i += 1) {
      dialog.showProgress({ stage: 'Installing CLI', percent: 50, line: `line ${i}`, done: false });
    }
    assert.equal(frames.length, 1, 'one frame requested for the whole burst');
    redraw();
    const stream = elements['install-stream'];
    // One block the browser draws now, one it lays out only when scrolled to, sized meanwhile.
    assert.equal(stream.children.length, 2);
    const [older, newest] = stream.children;
    assert.ok(older.textContent.startsWith('line 0\nline 1\n'));
    assert.ok(newest.textContent.endsWith('line 499\n'));
    assert.ok(newest.textContent.split('\n').length < 100, 'the drawn block is a short tail');
    assert.equal(stream.textContent, lines(0, 500));
    const lineCount = older.textContent.split('\n').length - 1;
    const reserved = Number(/^auto (\d+)px$/.exec(older.style.containIntrinsicSize)?.[1]);
    assert.ok(reserved >= lineCount * 10 && reserved <= lineCount * 40, `${lineCount} lines reserve ${reserved}px`);
    assert.equal(stream.scrollTop, stream.scrollHeight, 'scrolled to the end');

    // A short frame is drawn whole.
    for (let i = 500; i < 510; i += 1) {
      dialog.showProgress({ stage: 'Installing CLI', percent: 50, line: `line ${i}`, done: false });
    }
    redraw();
    assert.equal(stream.children.length, 3);
    assert.equal(stream.children[2].textContent, lines(500, 510));
  });

  it('drops lines still queued from a previous install when reopened', () => {
    dialog.open();
    dialog.showProgress({ stage: 'Installing CLI', percent: 50, line: 'stale', done: false });
    dialog.open();
    redraw();
    assert.equal(elements['install-stream'].textContent, '');
  });

  const endings = [
    ['Failed', 'Close'],
    ['Installed', 'Done'],
  ];
  for (const [stage, label] of endings) {
    it(`a final "${stage}" shows with its last lines and enables the button reading ${label}`, () => {
      dialog.open();
      dialog.showProgress({ stage: 'Verifying', percent: 90, line: 'x', done: false });
      assert.equal(elements['install-close'].disabled, true);
      dialog.showProgress({ stage, percent: stage === 'Failed' ? 0 : 100, line: 'last', done: true });
      assert.equal(elements['install-stream'].textContent, 'x\nlast\n', 'drawn without waiting for a frame');
      redraw();
      assert.equal(elements['install-stream'].textContent, 'x\nlast\n');
      assert.equal(elements['install-close'].disabled, false);
      assert.equal(elements['install-close'].textContent, label);
      assert.equal(dialog.isOpen(), true, 'stays open until the user closes it');
      elements['install-close'].click();
      assert.equal(dialog.isOpen(), false);
      assert.equal(elements.shell.inert, false);
    });
  }

  // [live view size, lines per animation frame]: the view always holds exactly the newest lines,
  // whether old lines leave whole frames at a time, part of a frame, or never reach the page.
  const caps = [
    [5, [3]],
    [5, [3, 3]],
    [5, [12]],
    [5, [5, 1]],
    [5, [2, 2, 2, 2, 1]],
    [1, [4, 1, 3]],
  ];
  for (const [liveLines, bursts] of caps) {
    it(`keeps the newest ${liveLines} lines live and every line in the transcript, frames of ${bursts}`, () => {
      dialog = makeDialog({ liveLines });
      dialog.open();
      let total = 0;
      for (const burst of bursts) {
        for (let i = 0; i < burst; i += 1) {
          dialog.showProgress({ stage: 'Installing CLI', percent: 50, line: `line ${total}`, done: false });
          total += 1;
        }
        redraw();
        const stream = elements['install-stream'];
        assert.equal(stream.textContent, lines(Math.max(0, total - liveLines), total));
        assert.equal(stream.scrollTop, stream.scrollHeight, 'scrolled to the end');
      }
      assert.equal(dialog.transcriptText(), lines(0, total));
    });
  }

  it('redraws a steady stream every other frame', () => {
    dialog.open();
    const stream = elements['install-stream'];
    const drawnLines = () => stream.textContent.split('\n').length - 1;
    const drawnAfterEachFrame = [];
    for (let i = 0; i < 6; i += 1) {
      dialog.showProgress({ stage: 'Installing CLI', percent: 50, line: `line ${i}`, done: false });
      runFrame();
      drawnAfterEachFrame.push(drawnLines());
    }
    assert.deepEqual(drawnAfterEachFrame, [0, 2, 2, 4, 4, 6]);
    assert.equal(stream.textContent, lines(0, 6));
  });

  it(`shows the last ${LIVE_LOG_LINES} of a flood by default, and a reopened dialog starts a new transcript`, () => {
    dialog.open();
    const total = LIVE_LOG_LINES * 2 + 345;
    for (let i = 0; i < total; i += 1) {
      dialog.showProgress({ stage: 'Installing CLI', percent: 50, line: `line ${i}`, done: false });
      if (i % 100 === 99) redraw();
    }
    redraw();
    assert.equal(elements['install-stream'].textContent, lines(total - LIVE_LOG_LINES, total));
    // At most two blocks per frame, not a node per line.
    assert.ok(elements['install-stream'].children.length <= 2 * (LIVE_LOG_LINES / 100) + 2);
    assert.equal(dialog.transcriptText(), lines(0, total));

    dialog.open();
    assert.equal(dialog.transcriptText(), '');
    dialog.showProgress({ stage: 'Downloading CLI', percent: 5, line: 'line 0', done: false });
    redraw();
    assert.equal(dialog.transcriptText(), lines(0, 1));
    assert.equal(elements['install-stream'].textContent, lines(0, 1));
  });

  it('offers Cancel while the install runs: one request, then it waits for the outcome', () => {
    const cancel = elements['install-cancel'];
    dialog.open();
    assert.equal(cancel.hidden, false);
    assert.equal(cancel.disabled, false);
    assert.equal(cancel.textContent, 'Cancel');
    cancel.click();
    cancel.click();
    assert.equal(cancels, 1, 'a second press while cancelling asks nothing more');
    assert.equal(cancel.disabled, true);
    assert.equal(cancel.textContent, 'Cancelling…');
    assert.equal(elements['install-close'].disabled, true, 'the outcome has not arrived yet');

    dialog.showProgress({ stage: 'Failed', percent: 0, line: 'Install cancelled.', done: true });
    redraw();
    assert.equal(cancel.hidden, true);
    assert.equal(elements['install-close'].textContent, 'Close');
    assert.equal(elements['install-close'].disabled, false);
    cancel.click();
    assert.equal(cancels, 1, 'a hidden Cancel does nothing');

    dialog.open();
    assert.equal(cancel.hidden, false);
    assert.equal(cancel.textContent, 'Cancel');
    assert.equal(cancel.disabled, false);
  });

  it('Escape does nothing while the install runs and closes the dialog once it has ended', () => {
    dialog.open('btn-install-prereq');
    assert.equal(pressKey('Escape'), true, 'the key is kept from the page behind');
    assert.equal(dialog.isOpen(), true);
    dialog.showProgress({ stage: 'Installed', percent: 100, line: '', done: true });
    pressKey('Enter');
    assert.equal(dialog.isOpen(), true, 'another key leaves it open');
    pressKey('Escape');
    assert.equal(dialog.isOpen(), false);
    assert.equal(elements.shell.inert, false);
    assert.equal(pressKey('Escape'), false, 'a closed dialog leaves the key alone');
    assert.deepEqual(closedWith, ['btn-install-prereq'], 'told once, with the control that opened it');
  });

  it('hands the opener of each install to the close, by button and by Escape', () => {
    dialog.open('btn-install');
    dialog.showProgress({ stage: 'Failed', percent: 0, line: '', done: true });
    elements['install-close'].click();
    dialog.open('btn-install-file');
    dialog.showProgress({ stage: 'Installed', percent: 100, line: '', done: true });
    pressKey('Escape');
    assert.deepEqual(closedWith, ['btn-install', 'btn-install-file']);
  });

  // [how the install ended, Cancel pressed, the host's last event, the stage it shows,
  //  the page's last word from the answer's outcome (see installOutcome), the stage, outcome
  //  and button after it]
  const outcomes = [
    ['the user pressed Cancel', true, { stage: 'Failed', line: 'Install cancelled.' }, 'Cancelled', 'Cancelled', 'Cancelled', 'cancelled', 'Close'],
    ['the host cancelled it on its own', false, { stage: 'Failed', line: 'Install cancelled.' }, 'Failed', 'Cancelled', 'Cancelled', 'cancelled', 'Close'],
    ['a tool failed', false, { stage: 'Failed', line: 'pip: error' }, 'Failed', 'Failed', 'Failed', 'failed', 'Close'],
    ['a tool failed after Cancel was pressed', true, { stage: 'Failed', line: 'pip: error' }, 'Cancelled', 'Failed', 'Failed', 'failed', 'Close'],
    ['Cancel came too late to stop it', true, { stage: 'Installed', line: '' }, 'Installed', 'Installed', 'Installed', 'done', 'Done'],
  ];
  for (const [name, pressCancel, ending, hostShown, said, stage, outcome, button] of outcomes) {
    it(`shows "${stage}" when ${name}`, () => {
      dialog.open();
      assert.equal(elements['install-stream'].attributes['aria-busy'], 'true', 'the log is busy while the install runs');
      if (pressCancel) elements['install-cancel'].click();
      dialog.showProgress({ ...ending, percent: 0, done: true });
      assert.equal(elements['install-stage'].textContent, hostShown);
      assert.equal(elements['install-stream'].attributes['aria-busy'], 'false');
      // The answer's outcome has the last word, whatever the events said.
      dialog.finish({ stage: said, percent: 0 });
      assert.equal(elements['install-stage'].textContent, stage);
      assert.equal(elements['install-stage'].dataset.outcome, outcome);
      assert.equal(elements['install-close'].textContent, button);
    });
  }
});
