// From Welcome to the Prerequisites report of a fake machine, through the real host.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Key } from 'selenium-webdriver';

import { By, FakeMachine, launchApp, until, waitForWizard } from './harness.mjs';
import { STEP, pressContinue, waitForIdle, waitForStep } from './journey-support.mjs';

async function openPrerequisites(app) {
  await pressContinue(app);
  await waitForStep(app, STEP.PREREQUISITES);
}

test('Continue shows the report of this machine, host texts as text', async (t) => {
  const machine = new FakeMachine().standardTools({
    // Not a version line: this cvn does not run as it should.
    cvn: 'echo "cvn 0.4.0 <b>dev</b>"',
  });
  t.after(() => machine.remove());
  const app = await launchApp(t, { machine });
  await waitForWizard(app);
  await openPrerequisites(app);

  const rows = await app.driver.findElements(By.css('#panel .checklist li'));
  const texts = await Promise.all(rows.map((row) => row.getText()));
  assert.equal(texts.length, 3);
  assert.match(texts[0], /Python 3\.11\+/);
  assert.ok(texts[0].includes(`Python 3.12.4 · ${machine.bin}/python3.12`), texts[0]);
  assert.ok(texts[1].includes('Available (preferred installer)'), texts[1]);
  // The host's `code` span is drawn as code, never as backticks.
  assert.ok(
    texts[2].includes(`Installed but does not run: cvn --version answered "cvn 0.4.0 <b>dev</b>" · ${machine.bin}/cvn`),
    texts[2],
  );
  assert.equal(await app.text('#panel .checklist li:nth-child(3) .bad-text code'), 'cvn --version');
  // The text came from a program: it is shown as text, never as markup.
  assert.equal((await app.driver.findElements(By.css('#panel .checklist b'))).length, 0);
  assert.equal(await app.text('#panel .lead strong'), 'Linux');
  assert.equal(await app.text('#btn-repair'), 'Repair cvn');
  await app.screenshot('prerequisites');
});

test('Details lists every interpreter looked at, as text; Copy puts the report on the clipboard', async (t) => {
  const machine = new FakeMachine().standardTools({
    // A shim of a version that is not there, whose error is markup.
    'python3.12': 'echo "pyenv: python3.12: <img src=x onerror=alert(1)>" >&2; exit 127',
    'python3.11': 'case "$1" in --version) echo "Python 3.11.2";; esac\nexit 0',
  });
  t.after(() => machine.remove());
  const app = await launchApp(t, { machine });
  await waitForWizard(app);
  await openPrerequisites(app);
  const { driver } = app;

  const details = await driver.findElement(By.id('prereq-details'));
  assert.equal(await details.getAttribute('open'), null, 'closed at first');
  // Keyboard only: the summary takes the focus and Enter opens it.
  const summary = await driver.findElement(By.css('#prereq-details > summary'));
  await driver.executeScript('arguments[0].focus()', summary);
  await summary.sendKeys(Key.ENTER);
  await driver.wait(async () => (await details.getAttribute('open')) !== null, 5000);

  const items = await driver.findElements(By.css('#prereq-details li'));
  const lines = await Promise.all(items.map((item) => item.getText()));
  assert.equal(
    lines[0],
    `python3.12 → ${machine.bin}/python3.12 (pyenv shim): exit status 127: pyenv: python3.12: <img src=x onerror=alert(1)> — not found`,
  );
  assert.equal(lines[1], 'python3.13 — not found');
  assert.equal(lines[2], `python3.11 → ${machine.bin}/python3.11: Python 3.11.2 — chosen`);
  assert.ok(lines.includes(`On the search path: ${machine.bin}/pipx`), lines.join('\n'));
  assert.equal((await driver.findElements(By.css('#prereq-details img'))).length, 0);

  await driver.findElement(By.id('btn-copy-report')).click();
  await driver.wait(until.elementTextIs(driver.findElement(By.id('details-status')), 'The report is on the clipboard.'), 5000);
  await app.screenshot('prerequisites-details');
});

test('Re-check while a check runs cannot start a second one', async (t) => {
  const machine = new FakeMachine().standardTools({
    // A slow check, as on a real machine; the page must refuse further presses while it waits.
    cvn: 'sleep 1; echo "cvn 0.5.0"',
  });
  t.after(() => machine.remove());
  const app = await launchApp(t, { machine });
  await waitForWizard(app);
  await openPrerequisites(app);

  // Three presses in one go: the same button twice, then whatever button is there now.
  const before = machine.log('cvn').length;
  await app.driver.executeScript(`
    const first = document.getElementById('btn-recheck');
    first.click();
    first.click();
    document.getElementById('btn-recheck').click();`);
  await waitForIdle(app);
  const afterPresses = machine.log('cvn').length;

  // One press once idle: what a single check costs.
  await app.driver.findElement(By.id('btn-recheck')).click();
  await waitForIdle(app);
  const oneCheck = machine.log('cvn').length - afterPresses;
  assert.ok(oneCheck >= 1, 'a check asks cvn for its version');
  assert.equal(afterPresses - before, oneCheck, 'the three presses ran exactly one check');
});

test('install progress streams into the dialog while install_cli runs', async (t) => {
  const machine = new FakeMachine().standardTools({
    cvn: null, // not installed
    // The source download fails; its output is what the dialog must show.
    curl: `case "$*" in
  *__init__.py*) echo '__version__ = "0.5.0"';;
  *) echo "fake-curl: fetching $*" >&2; echo "curl: (22) The requested URL returned error: 404" >&2; exit 22;;
esac`,
    'python3.12':
      'case "$1" in --version) echo "Python 3.12.4";; -c) case "$2" in *"import ensurepip, venv"*) exit 0;; esac; exit 1;; esac\nexit 1',
    pipx: 'case "$1" in --version) echo "1.4.3";; *) exit 1;; esac',
  });
  t.after(() => machine.remove());
  const app = await launchApp(t, { machine, env: { TMPDIR: machine.root } });
  await waitForWizard(app);
  await openPrerequisites(app);
  assert.equal(await app.text('#btn-install-prereq'), 'Install cvn');
  await app.driver.findElement(By.id('btn-install-prereq')).click();

  const modal = await app.driver.findElement(By.id('install-modal'));
  await app.driver.wait(until.elementIsVisible(modal), 10_000);
  const close = await app.driver.findElement(By.id('install-close'));
  await app.driver.wait(until.elementIsEnabled(close), 60_000);
  const stream = await app.driver.executeScript(
    "return document.getElementById('install-stream').textContent",
  );
  assert.ok(stream.includes('curl: (22) The requested URL returned error: 404'), stream);
  assert.equal(await close.getText(), 'Close');
  await app.screenshot('install-dialog');
});
