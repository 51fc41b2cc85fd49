// The whole wizard, once in the light and once in the dark scheme (GTK_THEME=Adwaita:dark, which
// WebKitGTK turns into prefers-color-scheme: dark): axe-core on every screen and on the install
// dialog while it runs and after it ends, keyboard focus where the user left it, and a
// screenshot of each state in the artifacts (a11y-SCHEME-N-NAME.png).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';

import { Key, launchApp, waitFor, waitForWizard } from './harness.mjs';
import {
  STEP,
  clickById,
  dialogState,
  pressContinue,
  typeInto,
  waitForIdle,
  waitForOutcome,
  waitForStep,
  waitForStreamText,
  wizardMachine,
} from './journey-support.mjs';

const AXE_SOURCE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// Violations that block users; axe's "moderate" and "minor" findings are advice.
const BLOCKING = new Set(['serious', 'critical']);

async function axeViolations(app) {
  const injected = await app.driver.executeScript('return typeof window.axe === "object"');
  if (!injected) await app.driver.executeScript(AXE_SOURCE);
  const { violations, passed } = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.axe.run(document, { resultTypes: ['violations'] }).then(
      (result) => done({
        passed: result.passes.map((rule) => rule.id),
        violations: result.violations.map((v) => ({
          id: v.id,
          impact: v.impact,
          nodes: v.nodes.map((n) => n.target.join(' ') + ' — ' + n.failureSummary),
        })),
      }),
      (error) => done({ passed: [], violations: [{ id: 'axe-error', impact: 'critical', nodes: [String(error)] }] }));`);
  // axe really looked: text contrast and names of controls were judged on this page.
  for (const rule of ['button-name', 'document-title']) assert.ok(passed.includes(rule), `axe checked ${rule}`);
  return violations.filter((v) => BLOCKING.has(v.impact));
}

async function assertAccessible(app, what) {
  const violations = await axeViolations(app);
  assert.deepEqual(violations, [], `${what}: ${JSON.stringify(violations, null, 2)}`);
}

// The focused element as tag#id, for messages and checks.
async function focused(app) {
  return app.driver.executeScript(
    'const e = document.activeElement; return e ? e.tagName.toLowerCase() + (e.id ? "#" + e.id : "") : "none";',
  );
}

const CONTROL = /^(button|input|textarea|select|a)(#|$)/;

// The focused control shows the page's focus ring.
async function assertFocusRing(app) {
  const ring = await app.driver.executeScript(`
    const e = document.activeElement;
    const style = getComputedStyle(e);
    return { visible: e.matches(':focus-visible'), style: style.outlineStyle, width: parseFloat(style.outlineWidth) };`);
  assert.ok(ring.visible && ring.style === 'solid' && ring.width >= 2, JSON.stringify(ring));
}

async function pressKey(app, key) {
  await app.driver.actions().sendKeys(key).perform();
}

for (const scheme of ['light', 'dark']) {
  test(`every screen and the install dialog in the ${scheme} scheme`, async (t) => {
    const machine = wizardMachine({ cli: 'absent', gated: true });
    t.after(() => machine.remove());
    const env = machine.appEnv(scheme === 'dark' ? { GTK_THEME: 'Adwaita:dark' } : {});
    const app = await launchApp(t, { machine, env });
    await waitForWizard(app);
    const shot = (name) => app.screenshot(`a11y-${scheme}-${name}`);

    await t.test(`the page follows the ${scheme} scheme`, async () => {
      const look = await app.driver.executeScript(`
        const rgb = (text) => text.match(/[\\d.]+/g).slice(0, 3).map(Number);
        const lum = ([r, g, b]) => (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
        const panel = getComputedStyle(document.getElementById('panel'));
        return {
          dark: matchMedia('(prefers-color-scheme: dark)').matches,
          panel: lum(rgb(panel.backgroundColor)),
          text: lum(rgb(panel.color)),
        };`);
      assert.equal(look.dark, scheme === 'dark');
      if (scheme === 'dark') {
        assert.ok(look.panel < 0.2 && look.text > 0.8, `dark panel, light text: ${JSON.stringify(look)}`);
      } else {
        assert.ok(look.panel > 0.9 && look.text < 0.2, `light panel, dark text: ${JSON.stringify(look)}`);
      }
    });

    await t.test('Welcome and Prerequisites', async () => {
      await assertAccessible(app, 'Welcome');
      await shot('1-welcome');
      await pressContinue(app);
      await waitForStep(app, STEP.PREREQUISITES);
      assert.equal(await app.driver.getTitle(), 'Prerequisites \u2014 Corvane Setup');
      await assertAccessible(app, 'Prerequisites');
      await shot('2-prerequisites');
      await pressContinue(app);
      await waitForStep(app, STEP.INSTALL_CLI);
      await assertAccessible(app, 'Install CLI');
      await shot('3-install-cli');
    });

    await t.test('the install dialog while it runs: Escape does nothing', async () => {
      await clickById(app, 'btn-install');
      await waitForStreamText(app, 'Preparing metadata (pyproject.toml): started', 30_000);
      await pressKey(app, Key.ESCAPE);
      assert.equal((await dialogState(app)).open, true);
      await assertAccessible(app, 'install dialog, running');
      await shot('4-install-running');
    });

    await t.test('the finished dialog closes on Escape and the focus lands on a control', async () => {
      machine.releaseInstall();
      assert.equal((await waitForOutcome(app)).outcome, 'done');
      await waitForIdle(app);
      await assertAccessible(app, 'install dialog, ended');
      await shot('5-install-done');
      await pressKey(app, Key.ESCAPE);
      assert.equal((await dialogState(app)).open, false);
      // The install moved the wizard on to New project, so its button is gone: the focus goes to
      // the new screen's first field (Continue waits for the form).
      await waitForStep(app, STEP.NEW_PROJECT);
      const target = await focused(app);
      assert.match(target, CONTROL);
      assert.equal(target, 'input#project-path');
      await assertFocusRing(app);
    });

    await t.test('New project, Gather specs with an outline, Done', async () => {
      await typeInto(app, 'project-path', path.join(machine.root, 'work', 'survey'));
      await assertAccessible(app, 'New project');
      await shot('6-new-project');
      await pressContinue(app);
      await waitForStep(app, STEP.GATHER);
      await typeInto(app, 'requirements', 'Operators capture survey results offline.');
      // Extract redraws the screen: the keyboard user stays on the button that ran it.
      await app.driver.executeScript("document.getElementById('btn-extract').focus()");
      await pressKey(app, Key.ENTER);
      await waitFor('the outline card', () =>
        app.driver.executeScript("return document.getElementById('outline-card') !== null"), 30_000);
      await waitForIdle(app);
      assert.equal(await focused(app), 'button#btn-extract');
      await assertFocusRing(app);
      await assertAccessible(app, 'Gather specs with an outline');
      await shot('7-gather');
      await pressContinue(app);
      await waitForStep(app, STEP.DONE);
      await assertAccessible(app, 'Done');
      await shot('8-done');
    });
  });
}
