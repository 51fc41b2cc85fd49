// The whole wizard on a machine without the CLI: install it, create a project, gather an
// outline, write the drafts, open the folder and close — through the real host and the real
// stand-in CLI.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { launchApp, waitFor, waitForWizard } from './harness.mjs';
import {
  CLI_VERSION,
  STEP,
  assertInOrder,
  buttonState,
  clickById,
  currentStep,
  dialogState,
  pressContinue,
  recordStages,
  stagesSeen,
  stepPills,
  textOf,
  typeInto,
  waitForOutcome,
  waitForIdle,
  waitForStep,
  waitForStreamText,
  wizardMachine,
} from './journey-support.mjs';

const REQUIREMENTS = [
  'Build a local SurveyDesk for field teams: native mobile operators, anonymous public web.',
  'Operators capture survey results offline and sync them later.',
  'Respondents answer surveys anonymously on the public web.',
  'Results appear on the dashboard instantly.',
].join('\n');

test('from a machine without cvn to written drafts and a closed window', async (t) => {
  const machine = wizardMachine({ cli: 'absent', gated: true });
  t.after(() => machine.remove());
  const project = path.join(machine.root, 'work', 'acme-survey_tool-control-plane');
  const app = await launchApp(t, { machine, env: machine.appEnv() });
  await waitForWizard(app);

  await t.test('Welcome, then Prerequisites reports no CLI', async () => {
    assert.equal(await currentStep(app), STEP.WELCOME);
    await app.screenshot('journey-1-welcome');
    await pressContinue(app);
    await waitForStep(app, STEP.PREREQUISITES);
    assert.match(await app.text('#panel .checklist li:nth-child(3)'), /Not installed/);
    assert.deepEqual(await buttonState(app, 'btn-install-prereq'), {
      text: 'Install cvn',
      disabled: false,
      hidden: false,
    });
    // The Install CLI step is in the bar while an install is needed.
    assert.deepEqual(
      (await stepPills(app)).map((pill) => pill.text),
      ['1. Welcome', '2. Prerequisites', '3. Install CLI', '4. New project', '5. Gather specs', '6. Done'],
    );
    await app.screenshot('journey-2-prerequisites');
  });

  // Lines that appear in the stream in this order, one or more per stage.
  const inOrder = (stream, lines) => {
    const positions = lines.map((line) => stream.indexOf(line));
    assert.ok(
      positions.every((at, i) => at >= 0 && (i === 0 || at > positions[i - 1])),
      `stream holds ${JSON.stringify(lines)} in order:\n${stream}`,
    );
  };

  await t.test('Install cvn streams the stages into the dialog and ends on Installed', async () => {
    await recordStages(app);
    await clickById(app, 'btn-install-prereq');
    // pipx holds until released: everything before it is on show in the running dialog.
    const running = await waitForStreamText(app, 'Preparing metadata (pyproject.toml): started', 30_000);
    inOrder(running, [
      'Checking Python 3.11+…',
      'GET https://',
      'Downloaded 100%',
      'Unpacking CLI source…',
      'Installing from local source (no git)…',
      'Trying pipx…',
      'Processing /',
    ]);
    assert.deepEqual((await dialogState(app)).close, { text: 'Done', disabled: true });
    await app.screenshot('journey-3-install-running');

    machine.releaseInstall();
    const done = await waitForOutcome(app);
    assert.equal(done.outcome, 'done');
    assert.equal(done.stage, 'Installed');
    assert.deepEqual(done.close, { text: 'Done', disabled: false });
    assert.equal(done.barStyle, '100%');
    assert.ok(done.backgroundInert, 'the wizard behind the dialog is inert');
    const stages = await waitFor(
      'the host\'s last event',
      async () => {
        const seen = await stagesSeen(app);
        return seen.delivered.includes('Installed') ? seen : null;
      },
      5_000,
    );
    assertInOrder(
      stages.delivered,
      ['Preparing', 'Downloading CLI', 'Extracting', 'Installing CLI', 'Verifying', 'Installed'],
      'stages the host streamed',
    );
    assert.equal(stages.shown[0], 'Starting…');
    assert.equal(stages.shown.at(-1), 'Installed');
    // pipx got the unpacked source and the interpreter that was found.
    const [install] = machine.log('pipx').filter((line) => line.startsWith('install'));
    assert.match(install, new RegExp(`^install --force --python ${machine.bin}/python3\\.12 /`));
    await app.screenshot('journey-4-install-done');
  });

  // The host sends its last events, ending with the installed version, before install_cli
  // answers, so the dialog must show them before the page unsubscribes.
  await t.test(
    "the host's last events (down to the installed version) reach the dialog",
    async () => {
      const stream = await waitForStreamText(app, `cvn ${CLI_VERSION}`, 2_000);
      inOrder(stream, [
        'Processing /',
        `Successfully installed corvane-cli-${CLI_VERSION}`,
        'Checking `cvn --version`…',
        `cvn ${CLI_VERSION}`,
      ]);
    },
  );

  await t.test('closing the dialog shows the installed CLI; Continue goes to New project', async () => {
    await clickById(app, 'install-close');
    const closed = await dialogState(app);
    assert.equal(closed.open, false);
    assert.equal(closed.backgroundInert, false);
    // The dialog may be closed while the page still refreshes its report after the install.
    await waitForIdle(app);
    assert.match(
      await app.text('#panel .checklist li:nth-child(3)'),
      new RegExp(`cvn ${CLI_VERSION} · up to date · ${machine.bin}/cvn`),
    );
    assert.equal(await buttonState(app, 'btn-install-prereq'), null);
    assert.match(await textOf(app, 'prereq-log'), new RegExp(`cvn ${CLI_VERSION}\\s*$`));

    await pressContinue(app);
    await waitForStep(app, STEP.NEW_PROJECT);
    assert.equal(await textOf(app, 'init-log'), '');
    await typeInto(app, 'project-path', project);
    assert.equal(
      await app.driver.executeScript("return document.getElementById('product-name').value"),
      'Acme Survey Tool',
    );
    assert.deepEqual(await buttonState(app, 'btn-next'), {
      text: 'Continue to gather',
      disabled: false,
      hidden: false,
    });
    await app.screenshot('journey-5-new-project');
  });

  await t.test('Continue runs cvn init and opens Gather specs with an empty log', async () => {
    await pressContinue(app);
    await waitForStep(app, STEP.GATHER);
    const init = machine.cliCalls().find((argv) => argv[0] === 'init');
    assert.deepEqual(init, ['init', project, '--name', 'Acme Survey Tool']);
    assert.equal(await textOf(app, 'gather-log'), '');
    assert.equal(await textOf(app, 'outline-card'), null);
    assert.match(await app.text('#panel .project-line'), new RegExp(`Project: ${project}`));
    assert.equal((await buttonState(app, 'btn-next')).disabled, true);
    assert.equal((await buttonState(app, 'btn-extract')).disabled, true);
  });

  await t.test('Extract with the stub shows the outline card and unlocks Confirm', async () => {
    await typeInto(app, 'requirements', REQUIREMENTS);
    assert.equal((await buttonState(app, 'btn-extract')).disabled, false);
    assert.equal(
      await app.driver.executeScript("return document.getElementById('use-stub').checked"),
      true,
    );
    await clickById(app, 'btn-extract');
    await waitFor('the outline card', () => textOf(app, 'outline-card'), 30_000);
    await waitForStep(app, STEP.GATHER);
    // The stub's placeholder name was repaired from the requirements.
    assert.equal(await app.text('#outline-card h2'), 'SurveyDesk');
    assert.equal(
      await app.text('#outline-card .outline-tagline'),
      'SurveyDesk — drafted from natural-language requirements',
    );
    const ids = await app.driver.executeScript(
      "return [...document.querySelectorAll('#outline-card .req-id')].map((e) => e.textContent)",
    );
    assert.deepEqual(ids, ['REQ-001', 'REQ-002', 'REQ-003']);
    assert.equal(await app.text('#outline-card .outline-summary'), 'Domains: Core · ADRs: ADR-001');
    assert.match(await textOf(app, 'gather-log'), /^Outline saved at .*outline\.json/);
    assert.deepEqual(await buttonState(app, 'btn-next'), {
      text: 'Confirm & write drafts',
      disabled: false,
      hidden: false,
    });
    await app.screenshot('journey-6-gather-outline');
  });

  await t.test('Confirm & write drafts reaches Done', async () => {
    await pressContinue(app);
    await waitForStep(app, STEP.DONE);
    assert.deepEqual(
      machine.cliCalls().find((argv) => argv[1] === 'apply'),
      ['gather', 'apply', '--root', project, '--yes', '--force'],
    );
    assert.equal(await app.text('#panel h1'), "You're ready");
    const steps = await app.driver.executeScript(
      "return [...document.querySelectorAll('.done-list li')].map((e) => e.textContent)",
    );
    assert.equal(steps[0], `In a terminal: cd ${project} then cvn`);
    assert.match(steps[1], /^Review the Quorvex-shaped drafts under specs\//);
    assert.deepEqual(await buttonState(app, 'btn-next'), { text: 'Close', disabled: false, hidden: false });
    // Install CLI was passed by: the CLI went in from Prerequisites.
    assert.deepEqual(
      (await stepPills(app)).map((pill) => (pill.done ? 'done' : pill.active ? 'active' : pill.text)),
      ['done', 'done', '3. Install CLI (not needed)', 'done', 'done', 'active'],
    );
    await app.screenshot('journey-7-done');
  });

  await t.test('Open project folder hands the folder to the system opener', async () => {
    await clickById(app, 'btn-folder');
    await waitFor('the opener to be called', () => machine.log('xdg-open').length > 0, 15_000);
    assert.deepEqual(machine.log('xdg-open'), [project]);
    assert.equal(
      await app.driver.executeScript("return document.getElementById('folder-error').hidden"),
      true,
    );
  });

  await t.test('Close ends the app with status 0', async () => {
    // The window goes away under the driver; only the exit status counts.
    await app.driver
      .executeScript("document.getElementById('btn-next').click()")
      .catch(() => {});
    assert.equal(await app.waitForExit(), 0);
  });

  await t.test('the project folder holds the scaffold, the gathering inputs and the drafts', () => {
    for (const file of ['README.md', 'docs/vision.md', '.cvn/config.json']) {
      assert.ok(fs.existsSync(path.join(project, file)), `${file} exists`);
    }
    assert.match(fs.readFileSync(path.join(project, 'README.md'), 'utf8'), /^# Acme Survey Tool\n/);
    const gather = path.join(project, '.cvn', 'gather');
    assert.equal(fs.readFileSync(path.join(gather, 'source-requirements.txt'), 'utf8'), `${REQUIREMENTS}\n`);
    const outline = JSON.parse(fs.readFileSync(path.join(gather, 'outline.json'), 'utf8'));
    assert.equal(outline.product_name, 'SurveyDesk');
    assert.equal(outline.requirements.length, 3);
    const drafts = fs.readdirSync(path.join(project, 'specs')).filter((name) => name.endsWith('.md'));
    assert.deepEqual(drafts.sort(), ['req-001.md', 'req-002.md', 'req-003.md']);
    assert.match(fs.readFileSync(path.join(project, 'specs', 'req-002.md'), 'utf8'), /Status: DRAFT/);
  });
});
