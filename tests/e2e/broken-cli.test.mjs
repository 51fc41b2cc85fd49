// A machine that is half broken: a `cvn` whose interpreter is gone (a pipx venv after a Python
// upgrade) shows a red row, and Repair reinstalls it in place.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { By, launchApp, waitForWizard } from './harness.mjs';
import {
  CLI_VERSION,
  STEP,
  clickById,
  pressContinue,
  waitForIdle,
  waitForOutcome,
  waitForStep,
  wizardMachine,
} from './journey-support.mjs';

async function cvnRow(app) {
  return app.driver.executeScript(`
    const row = document.querySelectorAll('#panel .checklist li')[2];
    return { text: row.innerText.replace(/\\s+/g, ' ').trim(), bad: row.querySelector('.dot').classList.contains('bad'),
             red: row.querySelector('.bad-text') !== null };`);
}

test('a cvn whose interpreter is gone shows a red row, and Repair works', async (t) => {
  const machine = wizardMachine({ cli: 'absent' });
  t.after(() => machine.remove());
  const gone = path.join(machine.root, 'venvs', 'corvane-cli', 'bin', 'python3.11');
  fs.writeFileSync(path.join(machine.bin, 'cvn'), `#!${gone}\nimport cvn_cli\n`, { mode: 0o755 });
  const app = await launchApp(t, { machine, env: machine.appEnv() });
  await waitForWizard(app);
  await pressContinue(app);
  await waitForStep(app, STEP.PREREQUISITES);

  const before = await cvnRow(app);
  assert.equal(before.bad, true, 'the dot is red');
  assert.equal(before.red, true, 'and so is the text');
  assert.match(before.text, /^cvn CLI Installed but does not run: /, before.text);
  assert.ok(before.text.includes(`${machine.bin}/cvn`), before.text);
  assert.equal((await app.driver.findElements(By.id('btn-install-prereq'))).length, 0);
  assert.equal(await app.text('#btn-repair'), 'Repair cvn');
  await app.screenshot('broken-1-red-row');

  await clickById(app, 'btn-repair');
  assert.equal((await waitForOutcome(app)).outcome, 'done');
  await clickById(app, 'install-close');
  await waitForIdle(app);
  // Reinstalled in place: the same cvn runs now.
  assert.match(execFileSync(path.join(machine.bin, 'cvn'), ['--version'], { encoding: 'utf8' }), new RegExp(CLI_VERSION));
  const after = await cvnRow(app);
  assert.equal(after.bad, false);
  assert.ok(after.text.includes(CLI_VERSION), after.text);
  assert.equal((await app.driver.findElements(By.id('btn-repair'))).length, 0);
  await app.screenshot('broken-2-repaired');
});
