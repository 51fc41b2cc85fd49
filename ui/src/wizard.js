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
  isWebUrl,
  nextStep,
  outlineShown,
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
  const dialog = createInstallDialog(doc, {
    // The install's own answer reports the outcome; a failed cancel call has nothing to add.
    onCancel: () => invoke('cancel_install', {}).catch(() => {}),
  });
  const tools = createInstallTools(doc, {
    invoke,
    writeClipboard,
    confirm: (text) => window.confirm(text),
  });
  const byId = (id) => doc.getElementById(id);

  function setBusy(flag) {
    state.busy = flag;
    next.disabled = flag;
    back.disabled = flag;
    doc.body.setAttribute('aria-busy', String(flag));
    if (flag) {
      for (const control of panel.querySelectorAll('[data-busy-lock]')) control.disabled = true;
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

  function setLog(text) {
    state.logText = text;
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
  async function refreshReportBusy() {
    setBusy(true);
    try {
      await refreshReport();
      return true;
    } catch (error) {
      setLog(String(error));
      return false;
    } finally {
      setBusy(false);
    }
  }

  // Typing must not redraw the form (the field would lose its caret), so the controls that
  // depend on what is typed are updated in place.
  function updateNextForNewProject() {
    next.disabled = state.busy || !projectFormValid(state.productName, state.projectPath);
  }

  function updateGatherControls() {
    const shown = outlineShown(state.outline, state.requirements);
    next.disabled = state.busy || !shown;
    const extract = byId('btn-extract');
    if (extract) extract.disabled = !extractEnabled(state);
    const card = byId('outline-card');
    if (card) card.hidden = !shown;
    const locked = byId('outline-locked');
    if (locked) locked.hidden = shown;
  }

  /** Draws the step bar and the current screen from the state; changes nothing in it. */
  function render() {
    steps.innerHTML = stepBarHtml(stepBar(state.step, installNeeded(state.report)));
    back.hidden = state.step === STEP.WELCOME;
    back.disabled = state.busy;

    const screen = screenFor(state);
    const firstScreen = panel.dataset.step === undefined;
    const stepChanged = panel.dataset.step !== String(state.step);
    panel.innerHTML = screen.html;
    panel.dataset.step = String(state.step);
    next.textContent = screen.next;
    attachScreen();

    if (state.step === STEP.NEW_PROJECT) updateNextForNewProject();
    else if (state.step === STEP.GATHER) updateGatherControls();
    else next.disabled = state.busy;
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
  async function runInstall(args = {}) {
    if (state.busy || dialog.isOpen()) return;
    setLog('Installing cvn…');
    setBusy(true);
    dialog.open();
    tools.reset();
    show();
    const unlistenProgress = listen('install-progress', dialog.showProgress);
    const unlistenTranscript = listen('install-transcript', tools.setTranscript);
    const unlistenPath = listen('cli-path-missing', tools.offerPathFix);
    try {
      const result = await invoke('install_cli', args);
      setLog(resultTextOr(result));
      dialog.showProgress({
        stage: result && result.ok ? 'Installed' : 'Failed',
        percent: result && result.ok ? 100 : 0,
        line: '',
        done: true,
      });
      // Late host events must not move the dialog off its final state.
      unlistenProgress();
      await refreshReport();
    } catch (error) {
      const text = String(error);
      setLog(text);
      dialog.showProgress({ stage: 'Failed', percent: 0, line: text, done: true });
    } finally {
      unlistenProgress();
      unlistenTranscript();
      unlistenPath();
      setBusy(false);
      show();
      dialog.ensureVisible();
    }
  }

  async function installFromFile() {
    if (state.busy || dialog.isOpen()) return;
    let chosen;
    setBusy(true);
    try {
      chosen = await pickInstallFile();
    } catch (error) {
      setLog(String(error));
    } finally {
      setBusy(false);
    }
    if (typeof chosen === 'string' && chosen !== '') await runInstall({ source: chosen });
    else show();
  }

  async function browse() {
    if (state.busy) return;
    setBusy(true);
    try {
      const chosen = await pickFolder();
      if (typeof chosen === 'string' && chosen !== '') {
        state.projectPath = chosen;
        state.productName = deriveProductName(chosen);
      }
    } catch (error) {
      setLog(String(error));
    } finally {
      setBusy(false);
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
    setBusy(true);
    setLog('Running cvn init…');
    show();
    try {
      const result = await invoke('init_project', { path, name, force });
      setLog(resultTextOr(result));
      if (result && result.ok) {
        setLog('');
        state.outline = null;
        state.requirements = '';
        state.draftsWritten = false;
        return true;
      }
      return false;
    } catch (error) {
      setLog(String(error));
      return false;
    } finally {
      setBusy(false);
    }
  }

  async function extract() {
    if (!extractEnabled(state)) return;
    state.requirements = byId('requirements').value.trim();
    state.useStub = byId('use-stub').checked;
    setBusy(true);
    setLog('Extracting outline…');
    state.outline = null;
    show();
    try {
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
    } catch (error) {
      setLog(String(error));
    } finally {
      setBusy(false);
    }
    show();
    reveal(byId('outline-card'));
  }

  async function writeDrafts() {
    if (state.busy || state.outline === null || !state.projectPath) return;
    state.forceGather = byId('force-gather').checked;
    setBusy(true);
    setLog('Writing Quorvex-shaped specs…');
    show();
    try {
      const result = await invoke('gather_apply', { path: state.projectPath, force: state.forceGather });
      setLog(resultTextOr(result));
      if (result && result.ok) {
        state.draftsWritten = true;
        state.doneError = '';
        state.step = nextStep(STEP.GATHER, installNeeded(state.report));
      }
    } catch (error) {
      setLog(String(error));
    } finally {
      setBusy(false);
    }
    show();
  }

  function showDoneError(text) {
    if (state.step !== STEP.DONE) return;
    // The redraw replaces the button that was pressed; keyboard users keep their place.
    const focused = panel.contains(doc.activeElement) ? doc.activeElement.id : '';
    state.doneError = text;
    show();
    if (focused && byId(focused)) byId(focused).focus({ preventScroll: true });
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

  // ---- wiring of the freshly drawn screen ----

  function on(id, type, handler) {
    const element = byId(id);
    if (element) element.addEventListener(type, handler);
  }

  function attachScreen() {
    switch (state.step) {
      case STEP.PREREQUISITES:
        on('btn-install-prereq', 'click', () => runInstall());
        on('btn-recheck', 'click', recheck);
        attachDetails(doc, state.report, { writeClipboard });
        break;
      case STEP.INSTALL_CLI:
        on('cli-repo-link', 'click', (event) => {
          event.preventDefault();
          const repo = state.links && state.links.cliRepo;
          openLink(repo, showInLog);
        });
        on('btn-install', 'click', () => runInstall());
        on('btn-install-file', 'click', installFromFile);
        break;
      case STEP.NEW_PROJECT:
        on('project-path', 'input', (event) => {
          state.projectPath = event.target.value;
          state.productName = deriveProductName(state.projectPath);
          byId('product-name').value = state.productName;
          updateNextForNewProject();
        });
        on('product-name', 'input', (event) => {
          state.productName = event.target.value;
          updateNextForNewProject();
        });
        on('force-init', 'change', (event) => {
          state.forceInit = event.target.checked;
          updateNextForNewProject();
        });
        on('btn-browse', 'click', browse);
        break;
      case STEP.GATHER:
        on('requirements', 'input', (event) => {
          state.requirements = event.target.value;
          updateGatherControls();
        });
        on('use-stub', 'change', (event) => {
          state.useStub = event.target.checked;
        });
        on('force-gather', 'change', (event) => {
          state.forceGather = event.target.checked;
        });
        on('btn-extract', 'click', extract);
        break;
      case STEP.DONE:
        on('btn-docs', 'click', () => openLink(state.links && state.links.docs, showDoneError));
        on('btn-walk', 'click', () => openLink(state.links && state.links.walkthrough, showDoneError));
        on('btn-folder', 'click', openProjectFolder);
        break;
      default:
        break;
    }
  }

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
