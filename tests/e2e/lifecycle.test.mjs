// Closing the window ends the process with status 0; while an install runs, the window manager's
// close asks first, and the page's own Close does not.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import { execFileSync } from 'node:child_process';
import path from 'node:path';

import {
  BRIDGE_CALL,
  By,
  FakeMachine,
  launchApp,
  processEnded,
  sleep,
  topLevelWindows,
  until,
  waitFor,
  waitForWizard,
} from './harness.mjs';

const X11_USER = path.join(import.meta.dirname, 'x11-user.py');

// What the Done step's Close button does. The window and the session may go away before the
// driver has its answer, so only the exit status counts.
async function closeFromThePage(app) {
  const call = app.driver
    .executeScript(`${BRIDGE_CALL}('shell.close_window', {})`)
    .catch(() => {});
  await Promise.race([call, sleep(5000)]);
}

test('closing the window from the page ends the app with status 0', async (t) => {
  const machine = new FakeMachine().standardTools();
  t.after(() => machine.remove());
  const app = await launchApp(t, { machine });
  await waitForWizard(app);
  assert.equal(app.exitStatus(), null);
  // What the Done step's Close button does.
  await closeFromThePage(app);
  assert.equal(await app.waitForExit(), 0);
});

test('a WebDriver "close window" ends the app with status 0', async (t) => {
  const machine = new FakeMachine().standardTools();
  t.after(() => machine.remove());
  const app = await launchApp(t, { machine });
  await waitForWizard(app);
  await app.driver.close().catch(() => {});
  assert.equal(await app.waitForExit(), 0);
});

// A machine whose source download hangs (far longer than any test waits), and the app with
// that install running; the download's pid is in logs/download.pid. Should the download outlive
// the app, the test's end stops it, by its own pid.
async function startHangingInstall(t) {
  const machine = new FakeMachine().standardTools({
    cvn: null,
    curl: `case "$*" in
  *__init__.py*) echo '__version__ = "0.5.0"';;
  *) echo $$ > "$LOGS/download.pid"; exec sleep 300;;
esac`,
  });
  const pidFile = `${machine.logs}/download.pid`;
  t.after(() => {
    if (fs.existsSync(pidFile)) {
      try {
        process.kill(Number(fs.readFileSync(pidFile, 'utf8')), 'SIGKILL');
      } catch {
        // already gone
      }
    }
    machine.remove();
  });
  const app = await launchApp(t, { machine, env: { TMPDIR: machine.root } });
  await waitForWizard(app);
  await app.driver.findElement(By.id('btn-next')).click();
  const install = await app.driver.wait(until.elementLocated(By.id('btn-install-prereq')), 20_000);
  await app.driver.wait(until.elementIsEnabled(install), 20_000);
  await install.click();
  await waitFor('the download to start', () => fs.existsSync(pidFile), 30_000);
  assert.equal(await installStillRuns(app), true, 'the install is running');
  return { app, download: () => Number(fs.readFileSync(pidFile, 'utf8')) };
}

// The install dialog's Close stays disabled while the install runs.
function installStillRuns(app) {
  return app.driver.executeScript("return document.getElementById('install-close').disabled");
}

// Gone, or a zombie that only waits for the machine's init to reap it.
test('closing the window from the page during an install ends the app at once with status 0, and its download', async (t) => {
  const { app, download } = await startHangingInstall(t);
  await closeFromThePage(app);
  assert.equal(await app.waitForExit(30_000), 0);
  await waitFor('the download to end with the app', () => processEnded(download()), 5_000);
});

// What a user and a window manager do to the shell's own windows (tests/e2e/x11-user.py).
function x11User(app, ...args) {
  execFileSync('/usr/bin/python3', [X11_USER, ...args], { env: { ...process.env, DISPLAY: app.display } });
}

function appWindow(app) {
  const windows = topLevelWindows(app.display).filter((w) => w.width === 820 && w.height === 720);
  assert.equal(windows.length, 1, JSON.stringify(topLevelWindows(app.display)));
  return windows[0];
}

// The shown windows that are transient for `parent` (the app's dialogs).
function dialogsOf(app, parent) {
  const x11 = (tool, ...args) => execFileSync(tool, ['-display', app.display, ...args], { encoding: 'utf8' });
  return topLevelWindows(app.display).filter((w) => {
    if (w.id === parent.id || !/Map State: IsViewable/.test(x11('xwininfo', '-id', w.id))) return false;
    const owner = /window id # (0x[0-9a-f]+)/.exec(x11('xprop', '-id', w.id, 'WM_TRANSIENT_FOR'));
    return owner !== null && Number(owner[1]) === Number(parent.id);
  });
}

async function askToClose(app, window) {
  x11User(app, 'close', window.id);
  const [question] = await waitFor('the question before closing', () => {
    const shown = dialogsOf(app, window);
    return shown.length === 1 && shown;
  });
  assert.equal(question.title, 'Corvane');
  return question;
}

test('closing the window during an install asks first: Keep installing keeps it, Stop and quit ends the app and its download', async (t) => {
  const { app, download } = await startHangingInstall(t);
  const window = appWindow(app);

  await t.test('Enter answers the default, Keep installing', async () => {
    const question = await askToClose(app, window);
    await app.screenshot('close-question');
    x11User(app, 'keys', question.id, 'Return');
    await waitFor('the question to go', () => dialogsOf(app, window).length === 0);
    await sleep(1000);
    assert.equal(app.exitStatus(), null, 'the app still runs');
    assert.equal(processEnded(download()), false, 'the download still runs');
    assert.equal(await installStillRuns(app), true);
  });

  await t.test('Escape keeps installing too', async () => {
    const question = await askToClose(app, window);
    x11User(app, 'keys', question.id, 'Escape');
    await waitFor('the question to go', () => dialogsOf(app, window).length === 0);
    await sleep(500);
    assert.equal(app.exitStatus(), null, 'the app still runs');
    assert.equal(processEnded(download()), false, 'the download still runs');
  });

  await t.test('Stop and quit ends the app with status 0 and leaves no tool running', async () => {
    const question = await askToClose(app, window);
    // From the default answer to the other one, then press it.
    x11User(app, 'keys', question.id, 'Shift_L+Tab', 'Return');
    assert.equal(await app.waitForExit(30_000), 0);
    await waitFor('the download to end with the app', () => processEnded(download()), 5_000);
  });
});

test('closing the window while no install runs ends the app without asking', async (t) => {
  const machine = new FakeMachine().standardTools();
  t.after(() => machine.remove());
  const app = await launchApp(t, { machine });
  await waitForWizard(app);
  x11User(app, 'close', appWindow(app).id);
  assert.equal(await app.waitForExit(), 0);
});

test('SIGHUP while the question is open ends the app at once, and its download', async (t) => {
  const { app, download } = await startHangingInstall(t);
  await askToClose(app, appWindow(app));
  process.kill(app.appPid(), 'SIGHUP');
  assert.equal(await app.waitForExit(30_000), 128 + 1);
  await waitFor('the download to end with the app', () => processEnded(download()), 5_000);
});
