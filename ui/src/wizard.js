// The wizard in the window: one state object, a render that redraws the step bar and the current
// screen from it, and the page side of the actions (actions.js) behind its buttons.

import { closeWindow, invoke, listen, openUrl, pickFolder, pickInstallFile, writeClipboard } from './bridge.js';
import { createActions } from './actions.js';
import { attachDetails } from './details.js';
import { createFocusKeeper } from './focus.js';
import { createInstallDialog } from './install-dialog.js';
import { createInstallTools } from './install-tools.js';
import { STEP, STEP_LABELS, initialState, installSkipped, pageTitle, stepBar } from './logic.js';
import { screenFor, stepBarHtml } from './screens.js';

const BRIDGE_HOST = Object.freeze({ invoke, listen, openUrl, pickFolder, pickInstallFile, closeWindow, writeClipboard });

/**
 * `host` is the bridge (see actions.js); `confirm(text)` asks the user a yes-or-no question (in
 * the app, window.confirm is a native message box).
 */
export function createWizard(doc = document, { host = BRIDGE_HOST, confirm = (text) => window.confirm(text) } = {}) {
  const state = initialState();
  const panel = doc.getElementById('panel');
  const steps = doc.getElementById('steps');
  const back = doc.getElementById('btn-back');
  const next = doc.getElementById('btn-next');
  const status = doc.getElementById('page-status');
  const waitNote = doc.getElementById('wait-note');
  const byId = (id) => doc.getElementById(id);

  let dialog = null;
  const focus = createFocusKeeper(doc, { panel, next, back, dialogOpen: () => dialog.isOpen() });
  dialog = createInstallDialog(doc, {
    // The install's own answer reports the outcome; a failed cancel call has nothing to add.
    onCancel: () => host.invoke('cancel_install', {}).catch(() => {}),
    onClose: (opener) => focus.afterDialog(opener),
  });
  const tools = createInstallTools(doc, { invoke: host.invoke, writeClipboard: host.writeClipboard, confirm });

  /** `region` is 'panel' when the panel is being filled, else null (see actions.js's `busy`). */
  function setBusy(flag, region) {
    // Disabling the focused control drops its focus; remember it to give it back afterwards.
    if (flag) focus.beforeBusy();
    next.disabled = flag;
    back.disabled = flag;
    // The page's own hooks for styles and tests; assistive technology hears aria-busy only on
    // the region that is being filled.
    doc.body.dataset.busy = String(flag);
    doc.body.dataset.running = state.running;
    panel.setAttribute('aria-busy', String(flag && region === 'panel'));
    if (!flag) showWaiting(null);
    if (flag) {
      for (const control of panel.querySelectorAll('[data-busy-lock]')) control.disabled = true;
      focus.afterBusy();
    }
  }

  // The check says which program it waits for once a probe takes long; a word that arrives
  // after the check has ended is stale.
  function showWaiting(payload) {
    const text = state.busy && payload && typeof payload.text === 'string' ? payload.text : '';
    if (!waitNote) return;
    waitNote.textContent = text;
    waitNote.hidden = text === '';
  }

  /** Says `text` politely to screen-reader users; the page shows it elsewhere already. */
  function announce(text) {
    if (status) status.textContent = text;
  }

  /** Scrolls a freshly drawn part into view; the panel scrolls when a screen is long. */
  function reveal(id) {
    const element = byId(id);
    if (element && !element.hidden) element.scrollIntoView({ block: 'nearest' });
  }

  function revealLog() {
    const box = panel.querySelector('pre.log');
    if (box && box.textContent.trim() !== '') box.scrollIntoView({ block: 'nearest' });
  }

  /** Draws the step bar and the current screen from the state; changes nothing in it. */
  function render() {
    steps.innerHTML = stepBarHtml(stepBar(state.step, installSkipped(state.report)));
    back.hidden = state.step === STEP.WELCOME;
    back.disabled = state.busy;
    doc.title = pageTitle(state.step);

    const screen = screenFor(state);
    const firstScreen = panel.dataset.step === undefined;
    const stepChanged = panel.dataset.step !== String(state.step);
    const lost = focus.beforeRedraw();
    panel.innerHTML = screen.html(state);
    panel.dataset.step = String(state.step);
    next.textContent = screen.next(state);
    screen.attach(view);
    screen.update(view);
    if (stepChanged && !firstScreen) {
      // Both the scroll position and the focus lay the page out at once. The first screen is at
      // the top already, and its fonts are still loading: laid out now, it would be laid out
      // again when they arrive, all before its first frame.
      panel.scrollTop = 0;
      // The focus goes to the new screen's first control, not its heading: say where we are.
      announce(`Step ${state.step + 1} of ${STEP_LABELS.length}: ${STEP_LABELS[state.step]}`);
    }
    focus.afterRedraw({ stepChanged, firstScreen, lost });
    revealLog();
  }

  const page = {
    render,
    setBusy,
    announce,
    reveal,
    value: (id) => (byId(id) ? String(byId(id).value) : ''),
    checked: (id) => Boolean(byId(id) && byId(id).checked),
    confirm,
    dialog,
    tools,
  };
  const actions = createActions({ state, host, page });

  // What the screens' controls reach (see screens.js).
  const view = {
    state,
    byId,
    next,
    actions: {
      ...actions,
      attachDetails: (report) => attachDetails(doc, report, { writeClipboard: host.writeClipboard }),
    },
  };

  // Enter on Welcome continues wherever the focus is (a control's own Enter aside).
  function onKey(event) {
    if (event.key !== 'Enter' || state.step !== STEP.WELCOME || dialog.isOpen() || state.busy) return;
    const target = event.target;
    if (target && target !== doc.body && target.closest && target.closest('button, a[href], input, textarea, select, summary')) return;
    event.preventDefault();
    actions.onContinue();
  }

  function attachNavigation() {
    back.addEventListener('click', actions.onBack);
    next.addEventListener('click', actions.onContinue);
    doc.addEventListener('keydown', onKey);
    host.listen('check-waiting', showWaiting);
  }

  function setLinks(links) {
    state.links = links;
    // Links that arrive late still reach the one screen that draws them.
    if (state.step === STEP.INSTALL_CLI && !state.busy) render();
  }

  return { state, render, attachNavigation, setLinks, actions };
}
