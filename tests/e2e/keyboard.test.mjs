// The wizard by keyboard: Enter at launch continues, and after each step change the focus is on
// the new screen's first field or primary button, so typing goes where the user looks.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';

import { Key, launchApp, waitFor, waitForWizard } from './harness.mjs';
import { STEP, clickById, pressContinue, waitForStep, wizardMachine } from './journey-support.mjs';

async function focused(app) {
  return app.driver.executeScript(
    'const e = document.activeElement; return e ? e.tagName.toLowerCase() + (e.id ? "#" + e.id : "") : "none";',
  );
}

// Keys to whatever has the focus, as a user types them.
async function type(app, keys) {
  await app.driver.switchTo().activeElement().sendKeys(keys);
}

async function value(app, id) {
  return app.driver.executeScript('return document.getElementById(arguments[0]).value', id);
}

test('Enter at launch continues; each new screen starts on its first field or primary button', async (t) => {
  // A working cvn with an update published: every step shows, and cvn init and gather run.
  const machine = wizardMachine({ cli: 'installed', latest: '0.6.0' });
  t.after(() => machine.remove());
  const app = await launchApp(t, { machine, env: machine.appEnv() });
  await waitForWizard(app);

  await waitFor('Continue to take the focus on Welcome', async () => (await focused(app)) === 'button#btn-next');
  await type(app, Key.ENTER);
  await waitForStep(app, STEP.PREREQUISITES);
  // An update is there: the screen's primary button installs it.
  assert.equal(await focused(app), 'button#btn-install-prereq');

  await pressContinue(app);
  await waitForStep(app, STEP.INSTALL_CLI);
  assert.equal(await focused(app), 'button#btn-next', 'Install CLI: Continue');
  await type(app, Key.ENTER);
  await waitForStep(app, STEP.NEW_PROJECT);
  assert.equal(await focused(app), 'input#project-path');
  const project = path.join(machine.root, 'work', 'survey-desk');
  await type(app, project);
  assert.equal(await value(app, 'project-path'), project, 'typing went into the field');
  assert.equal(await value(app, 'product-name'), 'Survey Desk');

  await pressContinue(app);
  await waitForStep(app, STEP.GATHER);
  assert.equal(await focused(app), 'textarea#requirements');
  await type(app, 'Operators capture survey results offline.');
  assert.equal(await value(app, 'requirements'), 'Operators capture survey results offline.');

  await clickById(app, 'btn-extract');
  await waitFor('the outline card', () => app.driver.executeScript("return document.getElementById('outline-card') !== null"), 30_000);
  await pressContinue(app);
  await waitForStep(app, STEP.DONE);
  assert.equal(await focused(app), 'button#btn-next', 'Done: Close');
  await app.driver.findElement({ id: 'btn-back' }).click();
  await waitForStep(app, STEP.GATHER);
  assert.equal(await focused(app), 'textarea#requirements', 'and the same going back');
});
