// Closing the window ends the process with status 0, also while an install is running.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import { BRIDGE_CALL, By, FakeMachine, launchApp, processEnded, sleep, until, waitFor, waitForWizard } from './harness.mjs';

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

// Gone, or a zombie that only waits for the machine's init to reap it.
test('closing the window during an install ends the app at once with status 0, and its download', async (t) => {
  const machine = new FakeMachine().standardTools({
    cvn: null,
    // The source download hangs (far longer than the test waits for the exit).
    curl: `case "$*" in
  *__init__.py*) echo '__version__ = "0.5.0"';;
  *) echo $$ > "$LOGS/download.pid"; exec sleep 300;;
esac`,
  });
  t.after(() => {
    // Should the download outlive the app, end it here, by its own pid.
    const pidFile = `${machine.logs}/download.pid`;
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
  await waitFor('the download to start', () => fs.existsSync(`${machine.logs}/download.pid`), 30_000);
  assert.equal(
    await app.driver.executeScript("return document.getElementById('install-close').disabled"),
    true,
    'the install is still running',
  );
  await closeFromThePage(app);
  assert.equal(await app.waitForExit(30_000), 0);
  const download = Number(fs.readFileSync(`${machine.logs}/download.pid`, 'utf8'));
  await waitFor('the download to end with the app', () => processEnded(download), 5_000);
});
