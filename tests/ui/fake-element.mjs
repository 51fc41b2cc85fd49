// A stand-in for a page element: text, the hidden and disabled flags, and click listeners.
export class FakeElement {
  constructor() {
    this.hidden = false;
    this.disabled = false;
    this.textContent = '';
    this.listeners = {};
  }
  addEventListener(type, handler) {
    (this.listeners[type] ||= []).push(handler);
  }
  async click() {
    for (const handler of this.listeners.click || []) await handler({ type: 'click' });
  }
}
