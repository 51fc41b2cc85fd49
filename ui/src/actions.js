// What the wizard's buttons do: the host calls behind each screen's controls, Continue and
// Back. They change the state and ask the page to draw it; they touch no element themselves, so
// they run under node with a stand-in page and host.
//
// `host` is the bridge's side: invoke(cmd, args), listen(event, handler) -> unlisten,
// pickFolder(), pickInstallFile(), openUrl(url), closeWindow().
// `page` is the window's side: render(), setBusy(flag, region), announce(text), reveal(id),
// value(id), checked(id), confirm(text), and the install `dialog` and its `tools`.

import {
  STEP,
  deriveProductName,
  extractEnabled,
  installNeeded,
  installOutcome,
  isWebUrl,
  nextStep,
  previousStep,
  projectFormValid,
  resultText,
  resultTextOr,
  settle,
  STOPPABLE_COMMANDS,
} from './logic.js';
import { removableItems } from './details.js';

export function createActions({ state, host, page }) {
  function setLog(text) {
    state.logText = text;
  }

  /** Settles the state (see `settle`) and draws it: every state change that must show ends here. */
  function show() {
    Object.assign(state, settle(state));
    page.render();
  }

  /** Shows a message in the current screen's log box. */
  function showInLog(text) {
    setLog(text);
    show();
  }

  /** The first line of the log, which says how a screen's host call ended. */
  function announceLog() {
    page.announce(state.logText.split('\n')[0]);
  }

  /**
   * Runs `work` (which makes the host call `running`) with the page busy, and idle again
   * afterwards whatever happens. A rejected call puts the error's text in the screen's log (or
   * hands it to `onError`) and answers `failed`; otherwise the answer is what `work` answers.
   * `region` is the part of the page that the work changes: the panel for a screen's own call,
   * none for the install (its dialog says it is busy itself).
   */
  async function busy(work, { failed, onError = (error) => setLog(String(error)), region = 'panel', running = '' } = {}) {
    state.busy = true;
    state.running = running;
    state.stopRequested = false;
    page.setBusy(true, region);
    try {
      return await work();
    } catch (error) {
      onError(error);
      return failed;
    } finally {
      state.busy = false;
      state.running = '';
      state.stopRequested = false;
      page.setBusy(false, region);
    }
  }

  async function refreshReport() {
    state.report = await host.invoke('check_prerequisites', {});
  }

  /** Refresh with busy set; a rejected check lands in the log instead of locking the page. */
  function refreshReportBusy() {
    return busy(
      async () => {
        await refreshReport();
        return true;
      },
      { failed: false, running: 'check_prerequisites' },
    );
  }

  // ---- host actions of the screens ----

  /** Re-check shows its own busy state: the screen is drawn with it while the check runs. */
  async function recheck() {
    if (state.busy) return;
    await busy(
      async () => {
        page.render();
        await refreshReport();
      },
      { running: 'recheck' },
    );
    show();
  }

  /** `args` may name a local `source` to install from instead of the download, or `repair`. */
  async function runInstall(opener, args = {}) {
    if (state.busy || page.dialog.isOpen()) return;
    const { dialog, tools } = page;
    let unlistenProgress = () => {};
    let unlistenOthers = () => {};
    // The dialog's status line speaks for the install.
    await busy(
      async () => {
        setLog(args.repair ? 'Repairing cvn…' : 'Installing cvn…');
        dialog.open(opener);
        tools.reset();
        show();
        unlistenProgress = host.listen('install-progress', dialog.showProgress);
        const unlistenTranscript = host.listen('install-transcript', tools.setTranscript);
        const unlistenPath = host.listen('cli-path-missing', tools.offerPathFix);
        unlistenOthers = () => {
          unlistenTranscript();
          unlistenPath();
        };
        const result = await host.invoke('install_cli', args);
        setLog(resultTextOr(result));
        // Late host events must not move the dialog off its final state.
        unlistenProgress();
        dialog.finish(installOutcome(result, dialog.cancelPressed()));
        await refreshReport();
      },
      {
        onError: (error) => {
          const text = String(error);
          setLog(text);
          unlistenProgress();
          dialog.finish({ stage: 'Failed', percent: 0, line: text });
        },
        region: null,
        running: 'install_cli',
      },
    );
    unlistenProgress();
    unlistenOthers();
    show();
    dialog.ensureVisible();
  }

  async function installFromFile(opener) {
    if (state.busy || page.dialog.isOpen()) return;
    const chosen = await busy(host.pickInstallFile);
    if (typeof chosen === 'string' && chosen !== '') await runInstall(opener, { source: chosen });
    else show();
  }

  /** Removes what the install put there, once the user has confirmed it. */
  async function uninstall() {
    if (state.busy || removableItems(state.report).length === 0) return;
    if (!page.confirm(uninstallConfirmText(state.report))) return;
    await busy(
      async () => {
        setLog('Removing cvn…');
        page.announce(state.logText);
        show();
        const result = await host.invoke('uninstall_cli', {});
        setLog(uninstallResultText(result));
        await refreshReport();
      },
      { running: 'uninstall_cli' },
    );
    announceLog();
    show();
  }

  async function browse() {
    if (state.busy) return;
    const chosen = await busy(host.pickFolder);
    if (typeof chosen === 'string' && chosen !== '') {
      state.projectPath = chosen;
      state.productName = deriveProductName(chosen);
    }
    show();
  }

  /** Asks the host to end the running `cvn` command; its own answer then says "Stopped.". */
  function stop() {
    if (!state.busy || !STOPPABLE_COMMANDS.includes(state.running) || state.stopRequested) return;
    state.stopRequested = true;
    page.render();
    // The stopped command answers for itself; a failed stop call has nothing to add.
    host.invoke('stop_command', {}).catch(() => {});
  }

  /** Runs `cvn init`; true when the project was created. */
  async function initProject() {
    const name = page.value('product-name').trim();
    const path = page.value('project-path').trim();
    const force = page.checked('force-init');
    if (!projectFormValid(name, path)) return false;
    state.productName = name;
    state.projectPath = path;
    state.forceInit = force;
    const created = await busy(
      async () => {
        setLog('Running cvn init…');
        page.announce(state.logText);
        show();
        const result = await host.invoke('init_project', { path, name, force });
        setLog(resultTextOr(result));
        if (!result || !result.ok) return false;
        setLog('');
        state.outline = null;
        state.requirements = '';
        state.draftsWritten = false;
        return true;
      },
      { failed: false, running: 'init_project' },
    );
    announceLog();
    return created;
  }

  async function extract() {
    if (!extractEnabled(state)) return;
    state.requirements = page.value('requirements').trim();
    state.useStub = page.checked('use-stub');
    await busy(
      async () => {
        setLog('Extracting outline…');
        page.announce(state.logText);
        state.outline = null;
        show();
        const result = await host.invoke('gather_extract', {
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
      },
      { running: 'gather_extract' },
    );
    announceLog();
    show();
    page.reveal('outline-card');
  }

  async function writeDrafts() {
    if (state.busy || state.outline === null || !state.projectPath) return;
    state.forceGather = page.checked('force-gather');
    await busy(
      async () => {
        setLog('Writing Quorvex-shaped specs…');
        page.announce(state.logText);
        show();
        const result = await host.invoke('gather_apply', { path: state.projectPath, force: state.forceGather });
        setLog(resultTextOr(result));
        if (result && result.ok) {
          state.draftsWritten = true;
          state.doneError = '';
          state.step = nextStep(STEP.GATHER, installNeeded(state.report));
        }
      },
      { running: 'gather_apply' },
    );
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
      await host.openUrl(url);
    } catch (error) {
      onError(String(error));
    }
  }

  async function openProjectFolder() {
    if (!state.projectPath) return;
    try {
      const result = await host.invoke('open_folder', { path: state.projectPath });
      if (result && result.ok) showDoneError('');
      else showDoneError(resultText(result) || 'Could not open the project folder.');
    } catch (error) {
      showDoneError(String(error));
    }
  }

  // ---- Continue and Back ----

  async function onContinue() {
    if (state.busy) return;
    switch (state.step) {
      case STEP.DONE:
        try {
          await host.closeWindow();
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
        if (!projectFormValid(page.value('product-name'), page.value('project-path'))) return;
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

  return {
    show,
    onContinue,
    onBack,
    recheck,
    runInstall,
    repair: (opener) => runInstall(opener, { repair: true }),
    installFromFile,
    uninstall,
    browse,
    stop,
    extract,
    writeDrafts,
    openCliRepo: () => openLink(state.links && state.links.cliRepo, showInLog),
    openLink: (key) => openLink(state.links && state.links[key], showDoneError),
    openProjectFolder,
  };
}

/** The question asked before anything is removed: what goes, and that nothing else does. */
export function uninstallConfirmText(report) {
  const items = removableItems(report).map((item) => `• ${item}`);
  return `Remove cvn?\n\nCorvane Setup removes what it installed:\n${items.join('\n')}\n\nNothing else is touched.`;
}

/** What the uninstall's answer says: each thing that went, then the host's own words. */
export function uninstallResultText(result) {
  const removed = result && Array.isArray(result.removed) ? result.removed.filter((item) => typeof item === 'string' && item !== '') : [];
  const gone = removed.map((item) => `Removed ${item}.`).join('\n');
  if (result && result.ok) return [gone || 'Nothing was left to remove.', resultText(result)].filter(Boolean).join('\n\n');
  return [resultTextOr(result), gone].filter(Boolean).join('\n\n');
}
