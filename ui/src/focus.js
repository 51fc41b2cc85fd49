// Where the keyboard focus goes while the page redraws under it. A redraw of the same screen
// gives the focus back to the control of the same id (once it is usable again: a host call
// disables it meanwhile); a new screen puts it on its first field or its primary button; the
// install dialog gives it back to the control that opened it.

const FIELDS = 'input:not(:disabled), textarea:not(:disabled), select:not(:disabled)';
const FIRST_CONTROL = `${FIELDS}, button:not(:disabled), a[href]`;

/** Shown and enabled: a control that can take the focus now. */
export function usable(element) {
  return Boolean(element) && !element.disabled && !element.hidden && element.offsetParent !== null;
}

function firstUsable(root, selector) {
  return [...root.querySelectorAll(selector)].find(usable) || null;
}

/**
 * `panel` is the region redrawn per screen, `next` and `back` the footer's buttons;
 * `dialogOpen()` says whether the install dialog holds the focus itself.
 */
export function createFocusKeeper(doc, { panel, next, back, dialogOpen }) {
  // The id of the control that had the focus when a redraw or a host call took it away; kept
  // while that control is disabled, so the focus returns once it is usable again.
  let toRestore = '';
  // What holds the focus meanwhile: no place of the user's own choosing.
  let holder = null;

  const ours = (element) => Boolean(element) && (panel.contains(element) || element === next || element === back);
  // The page moves the focus for the user here, so it shows the ring as keyboard focus does.
  const give = (element) => element.focus({ preventScroll: true, focusVisible: true });

  /** Before a host call disables the controls: the focused one is remembered. */
  function beforeBusy() {
    const active = doc.activeElement;
    if (ours(active) && active.id) toRestore = active.id;
  }

  /** Once they are disabled: the focus they dropped waits in the panel. */
  function afterBusy() {
    const active = doc.activeElement;
    if (toRestore && (!active || active === doc.body)) hold();
  }

  /**
   * Before the panel's markup is replaced; answers whether the focus is (or will be) lost with
   * it, for `afterRedraw`.
   */
  function beforeRedraw() {
    const active = doc.activeElement;
    const inPanel = Boolean(active) && active !== panel && panel.contains(active);
    if (inPanel && active.id && active !== holder) toRestore = active.id;
    holder = null;
    return !active || active === doc.body || inPanel;
  }

  // Meanwhile the log, which says what runs, holds it (else the heading), inside the panel.
  function hold() {
    const log = panel.querySelector('pre.log');
    const element = log && log.textContent.trim() !== '' ? log : panel.querySelector('h1');
    if (!element || dialogOpen()) return;
    if (!element.hasAttribute('tabindex')) element.tabIndex = -1;
    element.focus({ preventScroll: true });
    holder = element;
  }

  function keep() {
    const target = doc.getElementById(toRestore);
    if (target && !target.disabled && !target.hidden) {
      give(target);
      toRestore = '';
      return;
    }
    hold();
  }

  /** The control a new screen starts on: its first field, else its primary button, else Continue. */
  function startingControl() {
    return (
      firstUsable(panel, FIELDS) ||
      firstUsable(panel, '.btn.primary') ||
      (usable(next) ? next : null) ||
      firstUsable(panel, FIRST_CONTROL)
    );
  }

  function focusNewScreen() {
    if (dialogOpen()) return;
    const target = startingControl();
    if (target) give(target);
    else hold();
  }

  /**
   * After the redraw. `firstScreen`: the page's first draw, whose fonts are still loading;
   * moving the focus lays the page out, so it waits for the first frame, and is skipped when
   * the user has put the focus somewhere meanwhile.
   */
  function afterRedraw({ stepChanged, firstScreen, lost }) {
    if (!stepChanged) {
      if (lost && toRestore) keep();
      return;
    }
    toRestore = '';
    if (!firstScreen) {
      focusNewScreen();
      return;
    }
    requestAnimationFrame(() =>
      setTimeout(() => {
        const untouched = !doc.activeElement || doc.activeElement === doc.body;
        if (untouched) focusNewScreen();
      }),
    );
  }

  /**
   * Back where the user was once the dialog has closed: the control that opened it; when the
   * install took that away (or the screen moved on), where a new screen would start.
   */
  function afterDialog(opener) {
    toRestore = '';
    const target = [doc.getElementById(opener), startingControl()].find(usable);
    if (target) give(target);
    else hold();
  }

  return { beforeBusy, afterBusy, beforeRedraw, afterRedraw, afterDialog };
}
