// A machine where things go wrong: an upgrade that cannot install, and a `cvn init` that fails.
// The same run checks what the open install dialog does with odd progress and with an install
// button pressed behind it.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';

import { launchApp, waitFor, waitForWizard } from './harness.mjs';
import {
  STEP,
  buttonState,
  clickById,
  currentStep,
  dialogState,
  dispatchProgress,
  isBusy,
  pressContinue,
  stepPills,
  textOf,
  typeInto,
  waitForOutcome,
  waitForStep,
  waitForStreamText,
  wizardMachine,
} from './journey-support.mjs';

const GENERIC_INSTALL_HINT =
  'Install failed. The wizard downloads a GitHub tarball so a broken git-remote-https is not required.';

test('a failing upgrade and a failing init leave the wizard where it was, with the reasons', async (t) => {
  // cvn 0.5.0 is installed and 0.6.0 is published; pipx and pip both fail, pipx only once released.
  const machine = wizardMachine({ cli: 'installed', latest: '0.6.0', pipx: 'fail', gated: true });
  t.after(() => machine.remove());
  const app = await launchApp(t, { machine, env: machine.appEnv({ CVN_FIXTURE_FAIL: 'init' }) });
  await waitForWizard(app);
  const pipxInstalls = () => machine.log('pipx').filter((line) => line.startsWith('install')).length;

  await t.test('Prerequisites offers the upgrade, and the bar keeps Install CLI', async () => {
    await pressContinue(app);
    await waitForStep(app, STEP.PREREQUISITES);
    assert.match(await app.text('#panel .checklist li:nth-child(3)'), /cvn 0\.5\.0 · update 0\.6\.0 available/);
    assert.equal((await buttonState(app, 'btn-install-prereq')).text, 'Upgrade cvn');
    assert.equal((await stepPills(app))[2].text, '3. Install CLI');
  });

  await t.test('while the install runs, a percent of 140 draws a full bar and says 140', async () => {
    await clickById(app, 'btn-install-prereq');
    // pipx holds here until released: the dialog stays open with its button disabled.
    await waitForStreamText(app, 'Preparing metadata (pyproject.toml): started', 30_000);
    const running = await dialogState(app);
    assert.equal(running.open, true);
    assert.deepEqual(running.close, { text: 'Done', disabled: true });
    assert.equal(await isBusy(app), true);
    await app.screenshot('failures-1-install-running');

    await dispatchProgress(app, [{ stage: 'Installing CLI', percent: 140, line: 'overshoot', done: false }]);
    await waitForStreamText(app, 'overshoot\n');
    // The bar's width animates; wait for it to settle on the whole track.
    const full = await waitFor(
      'the bar to fill the track',
      async () => {
        const state = await dialogState(app);
        return Math.abs(state.barWidth - state.trackWidth) < 1 ? state : null;
      },
      5_000,
    );
    assert.equal(full.barStyle, '100%');
    assert.equal(full.valueNow, '140');
    assert.equal(full.stage, 'Installing CLI');
    assert.deepEqual(full.close, { text: 'Done', disabled: true });
    await app.screenshot('failures-2-install-overshoot');

    // A progress with an empty line moves the bar but adds nothing to the stream.
    const before = await textOf(app, 'install-stream');
    await dispatchProgress(app, [{ stage: 'Installing CLI', percent: 60, line: '', done: false }]);
    await waitFor('the bar to follow', async () => (await dialogState(app)).valueNow === '60', 5_000);
    await app.driver.executeAsyncScript(
      'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
    );
    assert.equal(await textOf(app, 'install-stream'), before);

    // A long line without a break opportunity wraps inside the stream instead of widening it.
    const token = `file:///${'x'.repeat(400)}`;
    await dispatchProgress(app, [{ stage: 'Installing CLI', percent: 60, line: token, done: false }]);
    await waitForStreamText(app, token);
    const overflow = await app.driver.executeScript(
      "const s = document.getElementById('install-stream'); return s.scrollWidth - s.clientWidth;",
    );
    assert.equal(overflow, 0);
  });

  await t.test('the failed install ends on Failed with Close, and the hint in the screen log', async () => {
    machine.releaseInstall();
    const failed = await waitForOutcome(app);
    assert.equal(failed.outcome, 'failed');
    assert.equal(failed.stage, 'Failed');
    assert.deepEqual(failed.close, { text: 'Close', disabled: false });
    assert.equal(failed.barStyle, '0%');
    assert.equal(failed.valueNow, '0');
    assert.equal(failed.open, true);
    await waitForStep(app, STEP.PREREQUISITES);
    const log = await textOf(app, 'prereq-log');
    assert.ok(log.includes('ERROR: Could not install packages due to an OSError'), log);
    assert.ok(log.trimEnd().endsWith(GENERIC_INSTALL_HINT), log);
    assert.equal(pipxInstalls(), 1);
    await app.screenshot('failures-3-install-failed');
  });

  // The host's "Failed" event carries the hint as its line; see the journey's matching test.
  await t.test(
    "the host's last event (the hint) reaches the dialog",
    async () => {
      const stream = await waitForStreamText(app, GENERIC_INSTALL_HINT, 2_000);
      assert.ok(stream.includes('pipx install failed — falling back to pip --user'), stream);
    },
  );

  await t.test('an install button pressed while the finished dialog shows does nothing', async () => {
    const before = await dialogState(app);
    // The wizard behind the dialog is inert, so a pointer cannot reach the button; a script can.
    await app.driver.executeScript("document.getElementById('btn-install-prereq').click()");
    await app.driver.executeAsyncScript('const done = arguments[0]; setTimeout(done, 500);');
    assert.deepEqual(await dialogState(app), before);
    assert.equal(await isBusy(app), false);
    assert.equal(pipxInstalls(), 1);

    // Once the dialog is closed, the same button starts an install again.
    await clickById(app, 'install-close');
    assert.equal((await dialogState(app)).open, false);
    await clickById(app, 'btn-install-prereq');
    const again = await waitForOutcome(app);
    assert.equal(again.outcome, 'failed');
    assert.equal(pipxInstalls(), 2);
    await clickById(app, 'install-close');
  });

  await t.test('Continue passes Install CLI to New project, where a failing init stays', async () => {
    await pressContinue(app);
    await waitForStep(app, STEP.INSTALL_CLI);
    assert.equal(await app.text('#panel h1'), 'Install CLI');
    assert.equal((await buttonState(app, 'btn-install')).text, 'Upgrade cvn');
    assert.equal((await buttonState(app, 'btn-next')).text, 'Continue');
    assert.equal(await textOf(app, 'install-log'), '', 'leaving Prerequisites cleared the log');
    await app.screenshot('failures-4-install-cli');

    await pressContinue(app);
    await waitForStep(app, STEP.NEW_PROJECT);
    const project = path.join(machine.root, 'work', 'FollowUp-control-plane');
    await typeInto(app, 'project-path', project);
    assert.equal(
      await app.driver.executeScript("return document.getElementById('product-name').value"),
      'Follow Up',
    );
    await pressContinue(app);
    await waitFor('init to run', () => machine.cliCalls().some((argv) => argv[0] === 'init'), 30_000);
    await waitForStep(app, STEP.NEW_PROJECT);
    assert.equal(
      await textOf(app, 'init-log'),
      'Error: init failed (requested by CVN_FIXTURE_FAIL)',
    );
    assert.equal(await currentStep(app), STEP.NEW_PROJECT);
    // The form is kept and can be sent again.
    assert.equal(
      await app.driver.executeScript("return document.getElementById('project-path').value"),
      project,
    );
    assert.deepEqual(await buttonState(app, 'btn-next'), {
      text: 'Continue to gather',
      disabled: false,
      hidden: false,
    });
    await app.screenshot('failures-5-init-failed');
  });
});
