// The window under faults: its web process dies, and the user cancels an install that hangs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { capturePixels, differingPixels } from './framebuffer.mjs';
import { launchApp, processEnded, waitFor, waitForWizard } from './harness.mjs';
import {
  STEP,
  clickById,
  dialogState,
  pressContinue,
  waitForOutcome,
  waitForStep,
  waitForStreamText,
  wizardMachine,
} from './journey-support.mjs';

// Parent of each process, and its command name, from /proc.
function processTable() {
  const table = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const name = stat.slice(stat.indexOf('(') + 1, close);
      const [state, ppid] = stat.slice(close + 2).split(' ');
      table.set(Number(entry), { name, state, ppid: Number(ppid) });
    } catch {
      // Ended while we looked.
    }
  }
  return table;
}

// The live web processes started (directly or not) by the app `appPid`.
function webProcessesOf(appPid) {
  const table = processTable();
  const descends = (pid) => {
    for (let at = pid, hops = 0; at > 1 && hops < 64; hops += 1) {
      const entry = table.get(at);
      if (!entry) return false;
      if (entry.ppid === appPid) return true;
      at = entry.ppid;
    }
    return false;
  };
  return [...table]
    .filter(([pid, p]) => p.name.startsWith('WebKitWebProc') && p.state !== 'Z' && descends(pid))
    .map(([pid]) => pid);
}

// Starts the app on `machine` and its install from Prerequisites; answers once `text` has
// reached the install log.
async function startInstall(t, machine, text) {
  const app = await launchApp(t, { machine, env: machine.appEnv() });
  await waitForWizard(app);
  await pressContinue(app);
  await waitForStep(app, STEP.PREREQUISITES);
  await clickById(app, 'btn-install-prereq');
  await waitForStreamText(app, text, 60_000);
  return app;
}

test('a killed web process gives the window a fresh page again', async (t) => {
  const machine = wizardMachine({ cli: 'installed' });
  t.after(() => machine.remove());
  const app = await launchApp(t, { machine, env: machine.appEnv() });
  await waitForWizard(app);
  // The WebDriver session ends with the web process it drove, so the fresh page is recognised
  // on the screen: the first step's picture, not the stale one of the step left behind.
  const rect = await app.driver.manage().window().getRect();
  await app.screenshot('page-before-crash');
  const firstStep = capturePixels(app.framebuffer, rect);
  await pressContinue(app);
  await waitForStep(app, STEP.PREREQUISITES);
  await app.screenshot('page-at-crash');
  // A few antialiased pixels may differ between two draws of one page; another page differs in
  // far more.
  const samePicture = (a, b) => differingPixels(a, b) <= (a.width * a.height) / 1000;
  assert.ok(!samePicture(capturePixels(app.framebuffer, rect), firstStep), 'the step changed on screen');

  const [webProcess] = await waitFor('the web process', () => {
    const found = webProcessesOf(app.appPid());
    return found.length > 0 ? found : null;
  });
  // The shell's settings are made before GTK and WebKit start, so the web process inherits them
  // all, the replacement below as well.
  const settings = [
    'JSC_useJIT=false',
    'GDK_GL=disable',
    'WEBKIT_DISABLE_DMABUF_RENDERER=1',
    'WEBKIT_SKIA_CPU_PAINTING_THREADS=0',
  ];
  const withShellSettings = (pid) => {
    const environment = fs.readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
    return settings.every((setting) => environment.includes(setting));
  };
  assert.ok(withShellSettings(webProcess), 'the web process runs with the shell settings');
  process.kill(webProcess, 'SIGKILL');

  await waitFor(
    'the first step on the screen again',
    () => samePicture(capturePixels(app.framebuffer, rect), firstStep),
    30_000,
    200,
  );
  const replacement = webProcessesOf(app.appPid());
  assert.equal(replacement.length, 1, 'one web process serves the new page');
  assert.notEqual(replacement[0], webProcess);
  assert.ok(withShellSettings(replacement[0]), 'the new web process runs with the shell settings');
  assert.equal(app.exitStatus(), null, 'the window stays open');
});

// pipx links the command first, starts a helper in its group, and then hangs. The helper's id,
// then pipx's own, go to a log; the answer reads them as they stand.
function hangInPipx(machine) {
  machine.loggingTool(
    'pipx',
    `case "$1" in
  --version) echo "1.4.3";;
  install)
    ln -s "$HOME/.local/pipx/venvs/corvane-cli/bin/cvn" "$HOME/.local/bin/cvn"
    sleep 300 & echo $! >> "$LOGS/install.pids"
    echo $$ >> "$LOGS/install.pids"
    echo "Collecting corvane-cli"
    exec sleep 300;;
esac`,
  );
  const pidFile = path.join(machine.logs, 'install.pids');
  return () =>
    fs.existsSync(pidFile)
      ? fs.readFileSync(pidFile, 'utf8').split('\n').filter(Boolean).map(Number)
      : [];
}

test('Cancel ends a hanging install and leaves no half-made cvn link', async (t) => {
  const machine = wizardMachine({ cli: 'absent' });
  const pids = hangInPipx(machine);
  t.after(() => machine.remove());
  const app = await startInstall(t, machine, 'Collecting corvane-cli');
  const link = path.join(machine.bin, 'cvn');
  assert.ok(fs.lstatSync(link).isSymbolicLink(), 'pipx made its link');

  const cancel = await dialogState(app);
  assert.equal(cancel.close.disabled, true);
  await clickById(app, 'install-cancel');
  const state = await waitForOutcome(app, 20_000);
  assert.equal(state.stage, 'Cancelled');
  assert.equal(state.outcome, 'cancelled');
  assert.equal(state.close.text, 'Close');
  assert.equal(state.close.disabled, false);
  assert.ok(state.stream.includes('Install cancelled.'), state.stream);
  assert.equal(
    await app.driver.executeScript("return document.getElementById('install-cancel').hidden"),
    true,
  );
  assert.equal(fs.existsSync(link) || fs.lstatSync(link, { throwIfNoEntry: false }) !== undefined, false);
  const [helper] = pids();
  await waitFor('the helper to end with its group', () => processEnded(helper), 10_000);
  await app.screenshot('install-cancelled');
});

test('a page reloaded while install output streams still gets answers', async (t) => {
  const machine = wizardMachine({ cli: 'absent' });
  // pipx keeps printing, so a batch of events is on its way to the page when it goes.
  machine.loggingTool(
    'pipx',
    `case "$1" in
  --version) echo "1.4.3";;
  install)
    i=0
    while :; do echo "Collecting line $i"; i=$((i + 1)); sleep 0.002; done;;
esac`,
  );
  t.after(() => machine.remove());
  const app = await startInstall(t, machine, 'Collecting line 50');

  await app.driver.navigate().refresh();
  await waitForWizard(app);
  // Every answer waits for the events sent before it; a batch lost with the old page must not
  // hold them back.
  await app.driver.manage().setTimeouts({ script: 15_000 });
  const links = await app.invoke('links');
  assert.equal(links.ok, true, JSON.stringify(links));
  assert.deepEqual(Object.keys(links.value).sort(), ['cliRepo', 'docs', 'walkthrough']);
});

// Closing the window, or SIGTERM to it, during an install is a cancel: the install's tools end
// with their groups, no fallback starts, the half-made link and the work folder are removed, and
// the app exits (with 128 + 15 after SIGTERM).
for (const { how, status } of [
  { how: 'closing the window', status: 0 },
  { how: 'SIGTERM to the window', status: 143 },
]) {
  test(`${how} during an install stops it and leaves nothing running`, async (t) => {
    const machine = wizardMachine({ cli: 'absent' });
    const pids = hangInPipx(machine);
    t.after(() => {
      for (const pid of pids()) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
      machine.remove();
    });
    const app = await startInstall(t, machine, 'Collecting corvane-cli');
    assert.equal(pids().length, 2);
    const link = path.join(machine.bin, 'cvn');
    assert.ok(fs.lstatSync(link).isSymbolicLink(), 'pipx made its link');

    if (status === 0) await app.driver.close().catch(() => {});
    else process.kill(app.appPid(), 'SIGTERM');
    assert.equal(await app.waitForExit(20_000), status);
    await waitFor('the install tools to end', () => pids().every(processEnded), 1_000);
    assert.equal(fs.lstatSync(link, { throwIfNoEntry: false }), undefined, 'no cvn is left');
    const fallbacks = machine.log('python3.12').filter((line) => line.startsWith('-m pip'));
    assert.deepEqual(fallbacks, [], 'no fallback started');
    assert.equal(fs.existsSync(path.join(machine.root, 'corvane-cli-install')), false);
  });
}
