// Shared pieces of the wizard journeys: a fake machine on which the real stand-in CLI can be
// "installed", and small page helpers built on the page's own state hooks
// (#panel[data-step], body[data-busy], #install-stage[data-outcome]).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { By, FakeMachine, Key, until, waitFor } from './harness.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const CLI_SOURCE = path.resolve(HERE, '../fixtures/cvn_cli/src');
// The stand-in's own version (tests/fixtures/cvn_cli/src/cvn_cli/__init__.py).
export const CLI_VERSION = '0.5.0';

// A system interpreter outside any user shims: the app's PATH holds only /usr/bin:/bin.
function realPython() {
  for (const candidate of ['/usr/bin/python3', '/usr/local/bin/python3']) {
    if (fs.existsSync(candidate)) return candidate;
  }
  throw new Error('no system python3 for the stand-in CLI');
}

const sq = (text) => `'${String(text).replaceAll("'", "'\\''")}'`;

// The fake tools a wizard journey needs, all in HOME/.local/bin (first on the app's search path):
//   cli        'absent' | 'installed' (the stand-in's `cvn` wrapper is there from the start)
//   latest     version the fake curl serves for the CLI's version file; null: that request fails
//   pipx       'ok' | 'fail'  (`pipx install` writes the `cvn` wrapper, or fails like pip does)
//   gated      pipx install waits until releaseInstall() before it prints and finishes
// pip (python3.12 -m pip) always fails, so a failing pipx ends the install as failed.
export function wizardMachine({ cli = 'absent', latest = CLI_VERSION, pipx = 'ok', gated = false } = {}) {
  const machine = new FakeMachine();
  const wrapper = path.join(machine.root, 'cvn-wrapper');
  fs.writeFileSync(
    wrapper,
    `#!/bin/sh\nPYTHONPATH=${sq(CLI_SOURCE)} exec ${sq(realPython())} -m cvn_cli "$@"\n`,
    { mode: 0o755 },
  );
  const cvn = path.join(machine.bin, 'cvn');
  if (cli === 'installed') fs.copyFileSync(wrapper, cvn);

  machine.loggingTool(
    'python3.12',
    `case "$1" in
  --version) echo "Python 3.12.4";;
  -c) case "$2" in *"import ensurepip, venv"*) exit 0;; esac; exit 1;;
  -m) case "$2" in
        pip) echo "Processing $6"
             echo "ERROR: Could not install packages due to an OSError: [Errno 13] Permission denied" >&2
             exit 1;;
      esac
      exit 1;;
esac
exit 1`,
  );

  // The source archive the fake download serves: one top folder with a pyproject.toml, as
  // GitHub serves it.
  const archiveRoot = path.join(machine.root, 'archive');
  fs.mkdirSync(path.join(archiveRoot, 'corvane-cli-main'), { recursive: true });
  fs.writeFileSync(
    path.join(archiveRoot, 'corvane-cli-main', 'pyproject.toml'),
    '[project]\nname = "corvane-cli"\n',
  );
  const archive = path.join(machine.root, 'source.tar.gz');
  execFileSync('tar', ['-czf', archive, '-C', archiveRoot, 'corvane-cli-main']);

  const versionAnswer =
    latest === null
      ? 'echo "curl: (6) Could not resolve host" >&2; exit 6'
      : `echo '"""cvn"""'; echo '__version__ = "${latest}"'`;
  machine.loggingTool(
    'curl',
    `case "$*" in
  *__init__.py*) ${versionAnswer};;
  *) out=""; prev=""
     for a in "$@"; do [ "$prev" = "-o" ] && out="$a"; prev="$a"; done
     for p in 12.5 37.5 75.0 100.0; do echo "######## $p%" >&2; done
     cp ${sq(archive)} "$out";;
esac`,
  );

  const gate = gated
    ? `i=0; while [ ! -f "$LOGS/install.release" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n`
    : '';
  const finish =
    pipx === 'ok'
      ? `cp ${sq(wrapper)} ${sq(cvn)} && chmod 755 ${sq(cvn)}
    echo "Successfully installed corvane-cli-${CLI_VERSION}"
    echo "  installed package corvane-cli ${CLI_VERSION}, installed using Python 3.12.4"
    echo "  These apps are now globally available"
    echo "    - cvn"
    echo "done!"`
      : `echo "ERROR: Failed building wheel for corvane-cli" >&2
    echo "Fatal error from pip prevented installation. Full pip output in file:" >&2
    exit 1`;
  machine.loggingTool(
    'pipx',
    `case "$1" in
  --version) echo "1.4.3";;
  install)
    for last in "$@"; do :; done
    echo "Processing $last"
    echo "  Preparing metadata (pyproject.toml): started"
    ${gate}echo "  Preparing metadata (pyproject.toml): finished with status 'done'"
    echo "Building wheels for collected packages: corvane-cli"
    ${finish};;
  *) exit 1;;
esac`,
  );

  machine.loggingTool('xdg-open', 'exit 0');

  machine.cvnCalls = path.join(machine.logs, 'cvn-calls.jsonl');
  // The app's environment for this machine: a private work folder and a log of every CLI call.
  machine.appEnv = (extra = {}) => ({
    TMPDIR: machine.root,
    CVN_FIXTURE_LOG: machine.cvnCalls,
    ...extra,
  });
  machine.releaseInstall = () => fs.writeFileSync(path.join(machine.logs, 'install.release'), '');
  // The argument lists of the stand-in CLI's calls so far.
  machine.cliCalls = () =>
    fs.existsSync(machine.cvnCalls)
      ? fs
          .readFileSync(machine.cvnCalls, 'utf8')
          .split('\n')
          .filter(Boolean)
          .map((line) => JSON.parse(line).argv)
      : [];
  return machine;
}

// ---- the page ----

export { STEP } from '../../ui/src/logic.js';

export async function currentStep(app) {
  return Number(
    await app.driver.executeScript("return document.getElementById('panel').dataset.step"),
  );
}

export async function isBusy(app) {
  return app.driver.executeScript("return document.body.dataset.busy === 'true'");
}

// Waits until no host call runs and the wizard shows `step`.
export async function waitForStep(app, step, timeoutMs = 30_000) {
  await waitFor(
    `step ${step} with the page idle`,
    async () => (await currentStep(app)) === step && !(await isBusy(app)),
    timeoutMs,
  );
}

export async function waitForIdle(app, timeoutMs = 30_000) {
  await waitFor('the page to be idle', async () => !(await isBusy(app)), timeoutMs);
}

export async function clickById(app, id) {
  const element = await app.driver.findElement(By.id(id));
  await app.driver.wait(until.elementIsEnabled(element), 15_000);
  await element.click();
}

export async function pressContinue(app) {
  await clickById(app, 'btn-next');
}

export async function buttonState(app, id) {
  return app.driver.executeScript(
    `const b = document.getElementById(arguments[0]);
     return b ? { text: b.textContent.trim(), disabled: b.disabled, hidden: b.hidden } : null;`,
    id,
  );
}

export async function stepPills(app) {
  return app.driver.executeScript(
    `return [...document.querySelectorAll('#steps li')].map((li) => ({
       text: li.textContent.trim(),
       active: li.classList.contains('active'),
       done: li.classList.contains('done'),
     }));`,
  );
}

export async function textOf(app, id) {
  return app.driver.executeScript(
    "const e = document.getElementById(arguments[0]); return e ? e.textContent : null;",
    id,
  );
}

// Replaces a field's content the way a user does (select all, type), so input events fire.
export async function typeInto(app, id, text) {
  const field = await app.driver.findElement(By.id(id));
  await field.clear();
  // The driver drops a bare "\n"; a text area needs the Enter key for a line break.
  await field.sendKeys(text.replaceAll('\n', Key.ENTER));
  const value = await app.driver.executeScript(
    'return document.getElementById(arguments[0]).value',
    id,
  );
  assert.equal(value, text, `#${id} holds what was typed`);
}

// ---- the install dialog ----

// Records, from now on, the stage of every progress event the host delivers to the page (the
// dialog may show several within one frame) and every stage text the dialog itself shows.
export async function recordStages(app) {
  await app.driver.executeScript(`
    const seen = { delivered: [], shown: [] };
    window.__stagesSeen = seen;
    const push = (list, stage) => { if (list[list.length - 1] !== stage) list.push(stage); };
    const dispatch = window.__corvane.dispatch;
    window.__corvane.dispatch = (batch) => {
      for (const item of Array.isArray(batch) ? batch : [batch]) {
        if (item && item.event === 'install-progress') push(seen.delivered, item.payload.stage);
      }
      return dispatch(batch);
    };
    const stage = document.getElementById('install-stage');
    new MutationObserver(() => push(seen.shown, stage.textContent)).observe(stage, {
      childList: true,
      characterData: true,
      subtree: true,
    });`);
}

export async function stagesSeen(app) {
  return app.driver.executeScript('return window.__stagesSeen');
}

export async function dialogState(app) {
  return app.driver.executeScript(`
    const modal = document.getElementById('install-modal');
    const stage = document.getElementById('install-stage');
    const close = document.getElementById('install-close');
    const bar = document.getElementById('install-bar');
    const track = document.getElementById('install-progressbar');
    return {
      open: !modal.hidden,
      stage: stage.textContent,
      outcome: stage.dataset.outcome || null,
      close: { text: close.textContent.trim(), disabled: close.disabled },
      barStyle: bar.style.width,
      barWidth: bar.getBoundingClientRect().width,
      trackWidth: track.getBoundingClientRect().width,
      valueNow: track.getAttribute('aria-valuenow'),
      stream: document.getElementById('install-stream').textContent,
      backgroundInert: document.querySelector('.shell').inert === true,
    };`);
}

export async function waitForOutcome(app, timeoutMs = 60_000) {
  await waitFor(
    'the install to finish',
    async () => (await dialogState(app)).outcome,
    timeoutMs,
  );
  return dialogState(app);
}

// Lines reach the stream one animation frame after their event.
export async function waitForStreamText(app, text, timeoutMs = 15_000) {
  let stream = '';
  try {
    await waitFor(
      `"${text}" in the install stream`,
      async () => {
        stream = await textOf(app, 'install-stream');
        return stream.includes(text);
      },
      timeoutMs,
    );
  } catch (error) {
    throw new Error(`${error.message}; the stream holds:\n${stream}`, { cause: error });
  }
  return stream;
}

// Hands events to the page exactly as the host does: one batch through window.__corvane.dispatch.
export async function dispatchProgress(app, payloads) {
  await app.driver.executeScript(
    "window.__corvane.dispatch(arguments[0].map((payload) => ({ event: 'install-progress', payload })));",
    payloads,
  );
}

// Asserts `expected` appears in `seen` in this order (other entries may sit between them).
export function assertInOrder(seen, expected, what) {
  let at = 0;
  for (const item of seen) if (item === expected[at]) at += 1;
  assert.equal(at, expected.length, `${what}: expected ${JSON.stringify(expected)} in order, saw ${JSON.stringify(seen)}`);
}
