// A small document for driving the whole wizard under node: ui/index.html's elements, markup
// assigned to innerHTML parsed into elements (tags, attributes, nesting, text), the few selectors
// the page uses, clicks and keys, and the focus as a browser keeps it: only a shown, enabled
// control takes it, and it falls back to the body when its element is disabled, hidden or
// replaced.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const INDEX = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../ui/index.html');
const VOID = new Set(['input', 'img', 'br', 'hr', 'meta', 'link']);
const FOCUSABLE = new Set(['button', 'input', 'textarea', 'select', 'summary']);
const ENTITIES = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'" };
const unescape = (text) => text.replace(/&(amp|lt|gt|quot|#39);/g, (m) => ENTITIES[m]);

// "tag.class.class[attr]:not(:disabled)" and "#id", each part optional.
function matches(element, selector) {
  return selector.split(',').some((part) => {
    const m = /^\s*(#[\w-]+)?([a-z0-9]+)?((?:\.[\w-]+)*)(\[[\w-]+\])?(:not\(:disabled\))?\s*$/.exec(part);
    if (!m) throw new Error(`fake DOM: selector ${part} not understood`);
    const [, id, tag, classes, attr, enabled] = m;
    if (id && element.id !== id.slice(1)) return false;
    if (tag && element.tagName !== tag) return false;
    const own = (element.getAttribute('class') || '').split(/\s+/);
    if (classes && !classes.split('.').filter(Boolean).every((c) => own.includes(c))) return false;
    if (attr && !element.hasAttribute(attr.slice(1, -1))) return false;
    if (enabled && element.disabled) return false;
    return true;
  });
}

export class FakeElement {
  constructor(doc, tagName, attributes = {}) {
    this.ownerDocument = doc;
    this.tagName = tagName;
    this.attributes = { ...attributes };
    this.children = [];
    this.parentNode = null;
    this.listeners = {};
    this.dataset = {};
    this.style = {};
    this.scrollTop = 0;
    this.scrollHeight = 0;
    this.offsetHeight = 18;
    this.inert = false;
    this.text = '';
    this.value = unescape(attributes.value ?? '');
    this.checked = 'checked' in attributes;
    this.open = 'open' in attributes;
    this.scrolledIntoView = 0;
  }

  get id() {
    return this.attributes.id ?? '';
  }
  get hidden() {
    return 'hidden' in this.attributes;
  }
  set hidden(flag) {
    if (flag) this.attributes.hidden = '';
    else delete this.attributes.hidden;
    if (flag) this.ownerDocument.fixFocus();
  }
  get disabled() {
    return 'disabled' in this.attributes;
  }
  set disabled(flag) {
    if (flag) this.attributes.disabled = '';
    else delete this.attributes.disabled;
    if (flag) this.ownerDocument.fixFocus();
  }
  get tabIndex() {
    return Number(this.attributes.tabindex ?? (FOCUSABLE.has(this.tagName) ? 0 : -1));
  }
  set tabIndex(value) {
    this.attributes.tabindex = String(value);
  }
  getAttribute(name) {
    return this.attributes[name] ?? null;
  }
  setAttribute(name, value) {
    this.attributes[name] = String(value);
  }
  hasAttribute(name) {
    return name in this.attributes;
  }
  removeAttribute(name) {
    delete this.attributes[name];
  }

  get textContent() {
    return this.text + this.children.map((child) => child.textContent).join('');
  }
  set textContent(text) {
    this.replaceChildren();
    this.text = String(text);
  }
  get innerHTML() {
    return this.markup ?? '';
  }
  // Parses the markup into child elements; text between tags goes to the enclosing element.
  set innerHTML(markup) {
    this.replaceChildren();
    this.text = '';
    this.markup = markup;
    const stack = [this];
    const tags = /<(\/?)([a-z0-9]+)((?:\s+[\w-]+(?:="[^"]*")?)*)\s*\/?>|([^<]+)/gi;
    for (const [, closing, rawTag, rawAttributes, text] of markup.matchAll(tags)) {
      const top = stack[stack.length - 1];
      if (text !== undefined) {
        top.text += unescape(text);
        continue;
      }
      const tag = rawTag.toLowerCase();
      if (closing) {
        const at = stack.map((e) => e.tagName).lastIndexOf(tag);
        if (at > 0) stack.length = at;
        continue;
      }
      const attributes = {};
      for (const [, name, value] of rawAttributes.matchAll(/([\w-]+)(?:="([^"]*)")?/g)) attributes[name] = value ?? '';
      const element = new FakeElement(this.ownerDocument, tag, attributes);
      top.appendChild(element);
      if (!VOID.has(tag)) stack.push(element);
    }
    // A textarea's value is its text.
    for (const area of this.querySelectorAll('textarea')) area.value = area.text.replace(/^\n/, '');
    this.ownerDocument.fixFocus();
  }

  appendChild(child) {
    child.parentNode = this;
    this.children.push(child);
    return child;
  }
  removeChild(child) {
    this.children = this.children.filter((c) => c !== child);
    child.parentNode = null;
    this.ownerDocument.fixFocus();
    return child;
  }
  replaceChild(fresh, old) {
    this.children = this.children.map((c) => (c === old ? fresh : c));
    fresh.parentNode = this;
    old.parentNode = null;
    this.ownerDocument.fixFocus();
  }
  replaceChildren() {
    for (const child of this.children) child.parentNode = null;
    this.children = [];
    this.markup = undefined;
    this.ownerDocument.fixFocus();
  }

  contains(element) {
    for (let e = element; e; e = e.parentNode) if (e === this) return true;
    return false;
  }
  closest(selector) {
    for (let e = this; e && e instanceof FakeElement; e = e.parentNode) if (matches(e, selector)) return e;
    return null;
  }
  descendants() {
    return this.children.flatMap((child) => [child, ...child.descendants()]);
  }
  querySelectorAll(selector) {
    return this.descendants().filter((e) => matches(e, selector));
  }
  querySelector(selector) {
    return this.querySelectorAll(selector)[0] ?? null;
  }

  // In the page, and neither it nor a parent hidden or inside a closed <details> (its summary
  // aside).
  get offsetParent() {
    const doc = this.ownerDocument;
    if (!doc.body.contains(this)) return null;
    for (let e = this; e && e !== doc.body; e = e.parentNode) {
      if (e.hidden) return null;
      const parent = e.parentNode;
      if (parent && parent.tagName === 'details' && !parent.open && e.tagName !== 'summary') return null;
    }
    return doc.body;
  }

  focus() {
    const doc = this.ownerDocument;
    const focusable = FOCUSABLE.has(this.tagName) || this.hasAttribute('tabindex') || (this.tagName === 'a' && this.hasAttribute('href'));
    if (!focusable || this.disabled || this.offsetParent === null || this.closestInert()) return;
    doc.activeElement = this;
  }
  closestInert() {
    for (let e = this; e; e = e.parentNode) if (e.inert) return true;
    return false;
  }
  blur() {
    if (this.ownerDocument.activeElement === this) this.ownerDocument.activeElement = this.ownerDocument.body;
  }
  scrollIntoView() {
    this.scrolledIntoView += 1;
  }

  addEventListener(type, handler) {
    (this.listeners[type] ||= []).push(handler);
  }
  /** Runs this element's and its parents' listeners for `event` (the event bubbles). */
  async dispatch(type, fields = {}) {
    const event = { type, target: this, defaultPrevented: false, preventDefault() { this.defaultPrevented = true; }, ...fields };
    const pending = [];
    for (let e = this; e; e = e.parentNode) for (const handler of e.listeners[type] || []) pending.push(handler(event));
    for (const handler of this.ownerDocument.listeners[type] || []) pending.push(handler(event));
    await Promise.all(pending);
    return event;
  }
  /** A user's click: nothing happens on a disabled or hidden control. */
  async click() {
    if (this.disabled || this.offsetParent === null || this.closestInert()) return;
    await this.dispatch('click');
  }
}

/** The page of ui/index.html, with the elements of its body; `doc.panel` is the screen's region. */
export function fakeDocument() {
  const doc = {
    listeners: {},
    title: '',
    activeElement: null,
    addEventListener(type, handler) {
      (this.listeners[type] ||= []).push(handler);
    },
    getElementById(id) {
      return this.body.querySelector(`#${id}`);
    },
    querySelector(selector) {
      return this.body.querySelector(selector);
    },
    createElement(tag) {
      return new FakeElement(doc, tag);
    },
    // The browser's focus fix-up: a focused element that can no longer hold it gives it up.
    fixFocus() {
      const active = this.activeElement;
      if (!active || !this.body || active === this.body) return;
      if (active.disabled || active.offsetParent === null) this.activeElement = this.body;
    },
    /** A key pressed where the focus is; a focused button's Enter clicks it, as a browser's does. */
    async press(key) {
      const target = this.activeElement || this.body;
      const event = await target.dispatch('keydown', { key });
      if (key === 'Enter' && !event.defaultPrevented && target.tagName === 'button') await target.click();
      return event;
    },
    /** The focused element as "tag#id". */
    focused() {
      const e = this.activeElement;
      return e ? `${e.tagName}${e.id ? `#${e.id}` : ''}` : 'none';
    },
  };
  doc.body = new FakeElement(doc, 'body');
  const html = fs.readFileSync(INDEX, 'utf8');
  doc.body.innerHTML = html.slice(html.indexOf('<body>') + 6, html.indexOf('</body>'));
  doc.activeElement = doc.body;
  doc.panel = doc.getElementById('panel');
  return doc;
}
