// The wizard: one state object, a render that redraws the step bar and the current screen
// from it, and the actions behind Continue, Back and each screen's buttons.

import { invoke, listen, openUrl, pickFolder, pickInstallFile, writeClipboard } from './bridge.js';
import { attachDetails } from './details.js';
import { createInstallDialog } from './install-dialog.js';
import { createInstallTools } from './install-tools.js';
import {
  STEP,
  deriveProductName,
  initialState,
  installNeeded,
  installOutcome,
  installSkipped,
  isWebUrl,
  nextStep,
  pageTitle,
  previousStep,
  projectFormValid,
  resultText,
  resultTextOr,
  settle,
  stepBar,
} from './logic.js';
import { extractEnabled, screenFor, stepBarHtml } from './screens.js';

export function createWizard(doc = document) {
  const state = initialState();
  const panel = doc.getElementById('panel');
  const steps = doc.getElementById('steps');
  const back = doc.getElementById('btn-back');
  const next = doc.getElementById('btn-next');
  const status = doc.getElementById('page-status');
  const dialog = createInstallDialog(doc, {
    // The install's own answer reports the outcome; a failed cancel call has nothing to add.
    onCancel: () => invoke('cancel_install', {}).catch(() => {}),
    onClose: (opener) => focusAfterDialog(opener),
  });
  const tools = createInstallTools(doc, {
    invoke,
    writeClipboard,
    confirm: (text) => window.confirm(text),
  });
  const byId = (id) => doc.getElementById(id);
  // The id of the control that had the focus when a redraw of the same screen took it away;
  // kept while that control is disabled, so the focus returns once it is usable again.
  let focusToRestore = '';
  // What holds the focus for it meanwhile: no place of the user's own choosing.
  let focusHolder = null;

  /**
   * `region` is the part of the page that the work changes: the panel for a screen's own call,
   * none for the install (its dialog says it is busy itself).
   */
  function setBusy(flag, region = panel) {
    // Disabling the focused control drops its focus; remember it to give it back afterwards.
    const active = doc.activeElement;
    const ours = active && (panel.contains(active) || active === next || active === back);
    if (flag && ours && active.id) focusToRestore = active.id;
    state.busy = flag;
    next.disabled = flag;
    back.disabled = flag;
    // The page's own hook for styles and tests; assistive technology hears aria-busy only on
    // the region that is being filled.
    doc.body.dataset.busy = String(flag);
    panel.setAttribute('aria-busy', String(flag && region === panel));
    if (flag) {
      for (const control of panel.querySelectorAll('[data-busy-lock]')) control.disabled = true;
    }
  }

  /** Says `text` politely to screen-reader users; the page shows it elsewhere already. */
  function announce(text) {
    if (status) status.textContent = text;
  }

  /** The first line of the log, which says how a screen's host call ended. */
  function announceLog() {
    announce(state.logText.split('\n')[0]);
  }

  function usable(element) {
    return Boolean(element) && !element.disabled && !element.hidden && element.offsetParent !== null;
  }

  // Back where the user was: the control that opened the dialog; when the install took it away
  // (or the screen moved on), Continue, else the screen's first control, else its heading.
  function focusAfterDialog(opener) {
    const first = panel.querySelector('input:not(:disabled), textarea:not(:disabled), button:not(:disabled), a[href]');
    const target = [byId(opener), next, first].find(usable) || panel.querySelector('h1');
    focusToRestore = '';
    if (target) target.focus({ preventScroll: true, focusVisible: true });
  }

  function setLog(text) {
    state.logText = text;
  }

  /**
   * Runs the host call `work` with the page busy, and idle again afterwards whatever happens.
   * A rejected call puts the error's text in the screen's log (or hands it to `onError`) and
   * answers `failed`; otherwise the answer is what `work` answers.
   */
  async function busy(work, { failed, onError = (error) => setLog(String(error)), region = panel } = {}) {
    setBusy(true, region);
    try {
      return await work();
    } catch (error) {
      onError(error);
      return failed;
    } finally {
      setBusy(false);
    }
  }

  /** Scrolls a freshly drawn result into view; the panel scrolls when a screen is long. */
  function reveal(element) {
    if (element && !element.hidden) element.scrollIntoView({ block: 'nearest' });
  }

  function revealLog() {
    const box = panel.querySelector('pre.log');
    if (box && box.textContent !== '') reveal(box);
  }

  /** Shows a message in the current screen's log box. */
  function showInLog(text) {
    setLog(text);
    show();
  }

  async function refreshReport() {
    state.report = await invoke('check_prerequisites', {});
  }

  /** Refresh with busy set; a rejected check lands in the log instead of locking the page. */
  function refreshReportBusy() {
    return busy(
      async () => {
        await refreshReport();
        return true;
      },
      { failed: false },
    );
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
    // The focus is in the panel (or already lost to the body): the redraw would take it away.
    const active = doc.activeElement;
    const focusInPanel = Boolean(active) && active !== panel && panel.contains(active);
    const focusLost = !active || active === doc.body || focusInPanel;
    if (focusInPanel && active.id && active !== focusHolder) focusToRestore = active.id;
    focusHolder = null;
    panel.innerHTML = screen.html(state);
    panel.dataset.step = String(state.step);
    next.textContent = screen.next(state);
    screen.attach(view);
    screen.update(view);

    if (stepChanged) focusToRestore = '';
    else if (focusLost && focusToRestore) keepFocus();

    if (stepChanged) {
      // Both the scroll position and the focus lay the page out at once. The first screen is at
      // the top already, and its fonts are still loading: laid out now, it would be laid out
      // again when they arrive, all before its first frame. Its heading takes the focus after.
      if (!firstScreen) panel.scrollTop = 0;
      // Keyboard and screen-reader users land on the new screen's heading.
      const heading = panel.querySelector('h1');
      if (heading) {
        heading.tabIndex = -1;
        const focusHeading = () => {
          if (!dialog.isOpen()) heading.focus({ preventScroll: true });
        };
        if (firstScreen) {
          requestAnimationFrame(() =>
            setTimeout(() => {
              const untouched = !doc.activeElement || doc.activeElement === doc.body;
              if (untouched && panel.contains(heading)) focusHeading();
            }),
          );
        } else {
          focusHeading();
        }
      }
    }
    revealLog();
  }

  // The redrawn screen's control of the same id takes the focus back; the page moves the focus
  // for the user here, so it shows the ring as keyboard focus does. While the control is
  // disabled (during the call it started), the focus waits in the panel.
  function keepFocus() {
    const target = byId(focusToRestore);
    if (target && !target.disabled && !target.hidden) {
      target.focus({ preventScroll: true, focusVisible: true });
      focusToRestore = '';
      return;
    }
    // Meanwhile the log, which says what runs, holds it (else the heading), inside the panel.
    const log = panel.querySelector('pre.log');
    const holder = log && log.textContent !== '' ? log : panel.querySelector('h1');
    if (holder && !dialog.isOpen()) {
      if (!holder.hasAttribute('tabindex')) holder.tabIndex = -1;
      holder.focus({ preventScroll: true });
      focusHolder = holder;
    }
  }

  /** Settles the state (see `settle`) and draws it: every state change that must show ends here. */
  function show() {
    Object.assign(state, settle(state));
    render();
  }

  // ---- host actions of the screens ----

  async function recheck() {
    if (state.busy) return;
    await refreshReportBusy();
    show();
  }

  /** `args` may name a local `source` to install from instead of the download. */
  async function runInstall(opener, args = {}) {
    if (state.busy || dialog.isOpen()) return;
    let unlistenProgress = () => {};
    let unlistenOthers = () => {};
    // The dialog's status line speaks for the install.
    await busy(
      async () => {
        setLog('Installing cvn…');
        dialog.open(opener);
        tools.reset();
        show();
        unlistenProgress = listen('install-progress', dialog.showProgress);
        const unlistenTranscript = listen('install-transcript', tools.setTranscript);
        const unlistenPath = listen('cli-path-missing', tools.offerPathFix);
        unlistenOthers = () => {
          unlistenTranscript();
          unlistenPath();
        };
        const result = await invoke('install_cli', args);
        setLog(resultTextOr(result));
        dialog.showProgress({ ...installOutcome(result), line: '', done: true });
        // Late host events must not move the dialog off its final state.
        unlistenProgress();
        await refreshReport();
      },
      {
        onError: (error) => {
          const text = String(error);
          setLog(text);
          dialog.showProgress({ stage: 'Failed', percent: 0, line: text, done: true });
        },
        region: null,
      },
    );
    unlistenProgress();
    unlistenOthers();
    show();
    dialog.ensureVisible();
  }

  async function installFromFile(opener) {
    if (state.busy || dialog.isOpen()) return;
    const chosen = await busy(pickInstallFile);
    if (typeof chosen === 'string' && chosen !== '') await runInstall(opener, { source: chosen });
    else show();
  }

  async function browse() {
    if (state.busy) return;
    const chosen = await busy(pickFolder);
    if (typeof chosen === 'string' && chosen !== '') {
      state.projectPath = chosen;
      state.productName = deriveProductName(chosen);
    }
    show();
  }

  /** Runs `cvn init`; true when the project was created. */
  async function initProject() {
    const name = byId('product-name').value.trim();
    const path = byId('project-path').value.trim();
    const force = byId('force-init').checked;
    if (!projectFormValid(name, path)) return false;
    state.productName = name;
    state.projectPath = path;
    state.forceInit = force;
    return busy(
      async () => {
        setLog('Running cvn init…');
        announce(state.logText);
        show();
        const result = await invoke('init_project', { path, name, force });
        setLog(resultTextOr(result));
        if (!result || !result.ok) return false;
        setLog('');
        state.outline = null;
        state.requirements = '';
        state.draftsWritten = false;
        return true;
      },
      { failed: false },
    ).finally(announceLog);
  }

  async function extract() {
    if (!extractEnabled(state)) return;
    state.requirements = byId('requirements').value.trim();
    state.useStub = byId('use-stub').checked;
    await busy(async () => {
      setLog('Extracting outline…');
      announce(state.logText);
      state.outline = null;
      show();
      const result = await invoke('gather_extract', {
        path: state.projectPath,
        requirements: state.requirements,
        stub: state.useStub,
      });
      const outline = result ? result.outline : null;
      state.outline = outline === undefined ? null : outline;
      let text = resultText(result);
      if (!text) text = result && result.ok ? 'Outline ready — Confirm & write drafts is unlocked.' : 'Failed';
      if (state.outline === null) text += '\n\nConfirm stays disabled until extract saves an outline.';
      setLog(text);
    });
    announceLog();
    show();
    reveal(byId('outline-card'));
  }

  async function writeDrafts() {
    if (state.busy || state.outline === null || !state.projectPath) return;
    state.forceGather = byId('force-gather').checked;
    await busy(async () => {
      setLog('Writing Quorvex-shaped specs…');
      announce(state.logText);
      show();
      const result = await invoke('gather_apply', { path: state.projectPath, force: state.forceGather });
      setLog(resultTextOr(result));
      if (result && result.ok) {
        state.draftsWritten = true;
        state.doneError = '';
        state.step = nextStep(STEP.GATHER, installNeeded(state.report));
      }
    });
    if (state.step === STEP.GATHER) announceLog();
    show();
  }

  function showDoneError(text) {
    if (state.step !== STEP.DONE) return;
    state.doneError = text;
    show();
  }

  async function openLink(url, onError) {
    if (!isWebUrl(url)) return;
    try {
      await openUrl(url);
    } catch (error) {
      onError(String(error));
    }
  }

  async function openProjectFolder() {
    if (!state.projectPath) return;
    try {
      const result = await invoke('open_folder', { path: state.projectPath });
      if (result && result.ok) showDoneError('');
      else showDoneError(resultText(result) || 'Could not open the project folder.');
    } catch (error) {
      showDoneError(String(error));
    }
  }

  // What the screens' controls reach (see screens.js).
  const view = {
    state,
    byId,
    next,
    actions: {
      runInstall: (opener) => runInstall(opener),
      installFromFile,
      recheck,
      browse,
      extract,
      openCliRepo: () => openLink(state.links && state.links.cliRepo, showInLog),
      openLink: (key) => openLink(state.links && state.links[key], showDoneError),
      openProjectFolder,
      attachDetails: (report) => attachDetails(doc, report, { writeClipboard }),
    },
  };

  // ---- Continue and Back ----

  async function onContinue() {
    if (state.busy) return;
    switch (state.step) {
      case STEP.DONE:
        try {
          const { closeCurrentWindow } = await import('./window.js');
          await closeCurrentWindow();
        } catch (error) {
          showDoneError(String(error));
        }
        return;
      case STEP.PREREQUISITES:
        if (state.report && state.report.pythonOk === false) {
          await refreshReportBusy();
          show();
          return;
        }
        if (await refreshReportBusy()) {
          setLog('');
          state.step = nextStep(STEP.PREREQUISITES, installNeeded(state.report));
        }
        show();
        return;
      case STEP.NEW_PROJECT:
        if (!projectFormValid(byId('product-name').value, byId('project-path').value)) return;
        if (await initProject()) state.step = nextStep(STEP.NEW_PROJECT, installNeeded(state.report));
        show();
        return;
      case STEP.GATHER:
        await writeDrafts();
        return;
      default:
        if (state.step === STEP.INSTALL_CLI) setLog('');
        state.step = nextStep(state.step, installNeeded(state.report));
        if (state.step === STEP.PREREQUISITES) await refreshReportBusy();
        show();
    }
  }

  function onBack() {
    if (state.busy || state.step === STEP.WELCOME) return;
    setLog('');
    state.doneError = '';
    state.step = previousStep(state.step, installNeeded(state.report));
    show();
  }

  function attachNavigation() {
    back.addEventListener('click', onBack);
    next.addEventListener('click', onContinue);
  }

  function setLinks(links) {
    state.links = links;
    // Links that arrive late still reach the one screen that draws them.
    if (state.step === STEP.INSTALL_CLI && !state.busy) render();
  }

  return { state, render, attachNavigation, setLinks };
}
