import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { DEFAULT_LINKS, STEP } from '../../ui/src/logic.js';
import { startWizard } from '../../ui/src/main.js';

// A page skeleton with just what the wizard touches: elements by id, markup as text.
class FakeElement {
  constructor(id) {
    this.id = id;
    this.hidden = false;
    this.disabled = false;
    this.inert = false;
    this.innerHTML = '';
    this.textContent = '';
    this.style = {};
    this.dataset = {};
    this.listeners = {};
    this.scrollTop = 0;
  }
  setAttribute(name, value) {
    this[`attr:${name}`] = String(value);
  }
  addEventListener(type, handler) {
    (this.listeners[type] ||= []).push(handler);
  }
  focus() {
    this.focused = true;
  }
  // One heading element per markup, as a real panel keeps its children until its markup changes.
  querySelector(selector) {
    if (selector === '.modal-card') return new FakeElement('card');
    if (selector !== 'h1' || !this.innerHTML.includes('<h1')) return null;
    if (this.heading?.markup !== this.innerHTML) {
      this.heading = new FakeElement('heading');
      this.heading.markup = this.innerHTML;
    }
    return this.heading;
  }
  contains(element) {
    return element === this || (element !== undefined && element === this.heading);
  }
  querySelectorAll() {
    return [];
  }
  hasAttribute() {
    return false;
  }
}

function fakeDocument() {
  const ids = [
    'panel', 'steps', 'btn-back', 'btn-next', 'btn-updates', 'install-modal', 'install-stage',
    'install-progressbar', 'install-bar', 'install-stream', 'install-close',
    'install-copy-log', 'install-show-log', 'install-add-path', 'install-note',
  ];
  const elements = Object.fromEntries(ids.map((id) => [id, new FakeElement(id)]));
  // As in the markup: the update button and the dialog start hidden.
  elements['btn-updates'].hidden = true;
  elements['install-modal'].hidden = true;
  const shell = new FakeElement('shell');
  return {
    elements,
    title: 'Corvane',
    addEventListener() {},
    body: new FakeElement('body'),
    getElementById: (id) => elements[id] || null,
    querySelector: (selector) => (selector === '.shell' ? shell : null),
  };
}

const HOST_LINKS = {
  docs: 'http://127.0.0.1:9/docs/',
  walkthrough: 'http://127.0.0.1:9/walk',
  cliRepo: 'http://127.0.0.1:9/cli',
};

// How the host's `links` call goes, and the links the wizard ends up with.
const hosts = [
  ['never answers', () => new Promise(() => {}), DEFAULT_LINKS],
  ['rejects', () => Promise.reject('The native host is not available.'), DEFAULT_LINKS],
  ['throws before answering', () => {
    throw new Error('no bridge');
  }, DEFAULT_LINKS],
  ['answers its own links', () => Promise.resolve(HOST_LINKS), HOST_LINKS],
  ['answers an empty record', () => Promise.resolve({}), DEFAULT_LINKS],
];

let frames = [];
globalThis.requestAnimationFrame = (callback) => frames.push(callback);

async function afterFrame() {
  const pending = frames;
  frames = [];
  for (const callback of pending) callback(0);
  await new Promise((resolve) => setTimeout(resolve, 0));
}

describe('start-up', () => {
  for (const [name, host, expected] of hosts) {
    it(`draws Welcome before the links call settles, when the host ${name}`, async () => {
      const doc = fakeDocument();
      const calls = [];
      const { wizard, linksApplied } = startWizard(doc, {
        host: (cmd, args) => {
          calls.push(cmd);
          return host(cmd, args);
        },
      });
      // Drawn synchronously: no host answer was needed for the first screen.
      assert.match(doc.elements.panel.innerHTML, /<h1>Set up Corvane<\/h1>/);
      assert.equal(doc.elements['btn-next'].textContent, 'Continue');
      assert.match(doc.elements.steps.innerHTML, /Welcome/);
      assert.equal(doc.title, 'Welcome \u2014 Corvane Setup');
      assert.deepEqual(wizard.state.links, DEFAULT_LINKS);

      // Give a host that answers every chance to; one that never answers leaves the defaults.
      await Promise.race([linksApplied, new Promise((resolve) => setTimeout(resolve, 20))]);
      assert.deepEqual(calls, ['links']);
      assert.deepEqual(wizard.state.links, expected);
      assert.match(doc.elements.panel.innerHTML, /<h1>Set up Corvane<\/h1>/);
    });
  }

  const agents = [
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15', false],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', true],
  ];
  for (const [userAgent, hidden] of agents) {
    it(`leaves the update button ${hidden ? 'hidden' : 'shown'} for ${userAgent.slice(13, 30)}`, () => {
      const doc = fakeDocument();
      startWizard(doc, { host: () => new Promise(() => {}), userAgent });
      assert.equal(doc.elements['btn-updates'].hidden, hidden);
      assert.equal((doc.elements['btn-updates'].listeners.click || []).length, hidden ? 0 : 1);
    });
  }

  // Reading or setting the scroll position, or moving the focus, lays the page out at once.
  const focusCases = [
    ['nothing has the focus yet', null, true],
    ['the user has already focused a button', 'btn-back', false],
  ];
  for (const [name, focusedId, continueFocused] of focusCases) {
    it(`lays nothing out before the first frame; after it, when ${name}, Continue ${continueFocused ? 'takes' : 'leaves'} the focus`, async () => {
      const doc = fakeDocument();
      const panel = doc.elements.panel;
      const next = doc.elements['btn-next'];
      const layoutTouches = [];
      let scrolled = 0;
      Object.defineProperty(panel, 'scrollTop', {
        get() {
          layoutTouches.push('read scrollTop');
          return scrolled;
        },
        set(value) {
          layoutTouches.push(`scrollTop = ${value}`);
          scrolled = value;
        },
      });
      frames = [];
      const { wizard } = startWizard(doc, { host: () => new Promise(() => {}) });
      assert.deepEqual(layoutTouches, []);
      assert.equal(next.focused, undefined);

      doc.activeElement = focusedId ? doc.elements[focusedId] : doc.body;
      await afterFrame();
      // Enter then continues, as the default button of a dialog does.
      assert.equal(next.focused, continueFocused ? true : undefined);

      // Any later screen starts at its top, its first control focused straight away.
      next.focused = undefined;
      scrolled = 240;
      wizard.state.step = STEP.PREREQUISITES;
      wizard.render();
      assert.deepEqual(layoutTouches, ['scrollTop = 0']);
      assert.equal(next.focused, true);
    });
  }
});
