import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { DEFAULT_LINKS } from '../../ui/src/logic.js';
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
  focus() {}
  querySelector(selector) {
    if (selector === '.modal-card') return new FakeElement('card');
    if (selector === 'h1' && this.innerHTML.includes('<h1')) return new FakeElement('heading');
    return null;
  }
  querySelectorAll() {
    return [];
  }
}

function fakeDocument() {
  const ids = [
    'panel', 'steps', 'btn-back', 'btn-next', 'btn-updates', 'install-modal', 'install-stage',
    'install-progressbar', 'install-bar', 'install-stream', 'install-close',
  ];
  const elements = Object.fromEntries(ids.map((id) => [id, new FakeElement(id)]));
  // As in the markup: the update button and the dialog start hidden.
  elements['btn-updates'].hidden = true;
  elements['install-modal'].hidden = true;
  const shell = new FakeElement('shell');
  return {
    elements,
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
});
