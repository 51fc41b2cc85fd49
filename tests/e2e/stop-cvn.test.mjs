// A `cvn gather` that never answers (a stalled model call) is stopped from the page: Stop ends
// it with the process it started, the screen says "Stopped." and every control works again.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { launchApp, processEnded, waitFor, waitForWizard } from './harness.mjs';
import {
  STEP,
  buttonState,
  clickById,
  isBusy,
  pressContinue,
  textOf,
  typeInto,
  waitForStep,
  wizardMachine,
} from './journey-support.mjs';

const NO_OUTLINE = 'Confirm stays disabled until extract saves an outline.';
const sq = (text) => `'${String(text).replaceAll("'", "'\\''")}'`;

test('Stop ends a hanging cvn gather and its child, and the screen says so', async (t) => {
  const machine = wizardMachine({ cli: 'installed' });
  t.after(() => machine.remove());
  // The stand-in answers everything but gather, which notes its id and its child's, then waits.
  const cvn = path.join(machine.bin, 'cvn');
  const standIn = path.join(machine.root, 'cvn-stand-in');
  fs.renameSync(cvn, standIn);
  const pids = path.join(machine.logs, 'gather.pids');
  machine.tool(
    'cvn',
    `case "$1" in
  gather) sleep 300 & echo $! >> ${sq(pids)}; echo $$ >> ${sq(pids)}; wait;;
  *) exec ${sq(standIn)} "$@";;
esac`,
  );
  const app = await launchApp(t, { machine, env: machine.appEnv() });
  await waitForWizard(app);
  const project = path.join(machine.root, 'work', 'survey');

  await pressContinue(app);
  await waitForStep(app, STEP.PREREQUISITES);
  await pressContinue(app);
  await waitForStep(app, STEP.NEW_PROJECT);
  await typeInto(app, 'project-path', project);
  await pressContinue(app);
  await waitForStep(app, STEP.GATHER);
  await typeInto(app, 'requirements', 'Build a local survey desk.');
  assert.equal(await buttonState(app, 'btn-stop'), null, 'no Stop while nothing runs');

  await clickById(app, 'btn-extract');
  const running = () =>
    fs.existsSync(pids) &&
    fs.readFileSync(pids, 'utf8').split('\n').filter(Boolean).map(Number);
  const started = await waitFor('cvn gather and its child', () => running()?.length === 2 && running(), 30_000);
  assert.equal(await isBusy(app), true);
  assert.deepEqual(await buttonState(app, 'btn-stop'), { text: 'Stop', disabled: false, hidden: false });
  assert.equal((await buttonState(app, 'btn-extract')).disabled, true, 'the rest is locked');
  await app.screenshot('stop-1-gather-hangs');

  await clickById(app, 'btn-stop');
  await waitFor('the stopped answer', async () => (await textOf(app, 'gather-log')).startsWith('Stopped.'), 10_000);
  await waitForStep(app, STEP.GATHER);
  await waitFor('cvn gather and its child to end', () => started.every(processEnded), 5_000);
  // The host's answer, then the page's own word on Confirm.
  assert.equal(await textOf(app, 'gather-log'), `Stopped.\n\n${NO_OUTLINE}`);
  assert.equal(await buttonState(app, 'btn-stop'), null, 'Stop goes with the run');
  assert.equal((await buttonState(app, 'btn-extract')).disabled, false, 'Extract may run again');
  assert.equal(machine.cliCalls().filter((argv) => argv[0] === 'gather').length, 0);
  assert.equal(fs.readFileSync(pids, 'utf8').split('\n').filter(Boolean).length, 2, 'not run again');
  await app.screenshot('stop-2-gather-stopped');
});
