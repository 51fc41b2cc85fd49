// With the CLI installed and current the wizard skips Install CLI; the Gather screen keeps
// Confirm locked until an outline is shown.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';

import { By, Key, launchApp, waitFor, waitForWizard } from './harness.mjs';
import {
  CLI_VERSION,
  STEP,
  buttonState,
  clickById,
  pressContinue,
  stepPills,
  textOf,
  typeInto,
  waitForStep,
  wizardMachine,
} from './journey-support.mjs';

const NO_OUTLINE = 'Confirm stays disabled until extract saves an outline.';

async function outlineCardShown(app) {
  return app.driver.executeScript(
    "const card = document.getElementById('outline-card'); return Boolean(card) && !card.hidden && card.offsetHeight > 0;",
  );
}

test('an up-to-date CLI: five steps, and Confirm only with a shown outline', async (t) => {
  const machine = wizardMachine({ cli: 'installed', latest: CLI_VERSION });
  t.after(() => machine.remove());
  // No language model on this machine, whatever the caller's environment holds.
  const app = await launchApp(t, { machine, env: machine.appEnv({ CVN_LLM_API_KEY: '' }) });
  await waitForWizard(app);
  const project = path.join(machine.root, 'work', 'survey');

  await t.test('the step bar keeps its six pills and Install CLI is skipped both ways', async () => {
    await pressContinue(app);
    await waitForStep(app, STEP.PREREQUISITES);
    assert.match(await app.text('#panel .checklist li:nth-child(3)'), new RegExp(`cvn ${CLI_VERSION} · up to date`));
    assert.equal(await buttonState(app, 'btn-install-prereq'), null);
    assert.deepEqual(await stepPills(app), [
      { text: '1. Welcome', active: false, done: true },
      { text: '2. Prerequisites', active: true, done: false },
      { text: '3. Install CLI (not needed)', active: false, done: false },
      { text: '4. New project', active: false, done: false },
      { text: '5. Gather specs', active: false, done: false },
      { text: '6. Done', active: false, done: false },
    ]);
    await app.screenshot('current-1-prerequisites');

    await pressContinue(app);
    await waitForStep(app, STEP.NEW_PROJECT);
    assert.equal((await stepPills(app))[3].active, true);
    await clickById(app, 'btn-back');
    await waitForStep(app, STEP.PREREQUISITES);
    assert.equal(await app.text('#panel h1'), 'Prerequisites');
    await pressContinue(app);
    await waitForStep(app, STEP.NEW_PROJECT);
  });

  await t.test('an extract that saves no outline keeps Confirm disabled and says so', async () => {
    await typeInto(app, 'project-path', project);
    await pressContinue(app);
    await waitForStep(app, STEP.GATHER);
    await typeInto(app, 'requirements', 'Build a local survey desk.\nOperators capture results offline.');
    // Without the stub the stand-in needs a language model, and this machine has none.
    await clickById(app, 'use-stub');
    assert.equal(await app.driver.executeScript("return document.getElementById('use-stub').checked"), false);
    await clickById(app, 'btn-extract');
    await waitFor('the extract to end', async () => (await textOf(app, 'gather-log')).endsWith(NO_OUTLINE), 30_000);
    await waitForStep(app, STEP.GATHER);
    const log = await textOf(app, 'gather-log');
    assert.match(log, /No language model configured/);
    assert.ok(log.endsWith(`\n\n${NO_OUTLINE}`), log);
    assert.equal(await outlineCardShown(app), false);
    assert.equal(await app.driver.findElement(By.id('outline-locked')).isDisplayed(), true);
    assert.deepEqual(await buttonState(app, 'btn-next'), {
      text: 'Confirm & write drafts',
      disabled: true,
      hidden: false,
    });
    const run = machine.cliCalls().find((argv) => argv[0] === 'gather');
    assert.ok(!run.includes('--stub'), `the run was not a stub run: ${run}`);
    await app.screenshot('current-2-gather-no-outline');
  });

  await t.test('emptying the requirements hides the outline card and disables Confirm', async () => {
    await clickById(app, 'use-stub');
    await clickById(app, 'btn-extract');
    await waitFor('the outline card', () => outlineCardShown(app), 30_000);
    await waitForStep(app, STEP.GATHER);
    assert.equal((await buttonState(app, 'btn-next')).disabled, false);

    const area = await app.driver.findElement(By.id('requirements'));
    await area.clear();
    // Typing and deleting a character fires the input events a user's emptying does.
    await area.sendKeys('x', Key.BACK_SPACE);
    assert.equal(await app.driver.executeScript("return document.getElementById('requirements').value"), '');
    assert.equal(await outlineCardShown(app), false);
    assert.equal((await buttonState(app, 'btn-next')).disabled, true);
    assert.equal((await buttonState(app, 'btn-extract')).disabled, true);
    assert.equal(await app.driver.findElement(By.id('outline-locked')).isDisplayed(), true);
    await app.screenshot('current-3-gather-emptied');

    // Typing again brings the same outline back; nothing was extracted anew.
    const extracts = machine.cliCalls().filter((argv) => argv[0] === 'gather').length;
    await typeInto(app, 'requirements', 'Operators capture results offline.');
    assert.equal(await outlineCardShown(app), true);
    assert.equal((await buttonState(app, 'btn-next')).disabled, false);
    assert.equal(machine.cliCalls().filter((argv) => argv[0] === 'gather').length, extracts);
  });
});
