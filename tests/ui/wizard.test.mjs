// The whole wizard under node: the real screens, actions and focus rules in a small document
// (fake-dom.mjs), against a host whose calls stay open until a test answers them.
import assert from 'node:assert/strict';
import { beforeEach, describe, it } from 'node:test';

import { STEP } from '../../ui/src/logic.js';
import { createWizard } from '../../ui/src/wizard.js';
import { fakeDocument } from './fake-dom.mjs';

// Host calls queue until answered; events go to the page's listeners as the bridge's would.
function fakeHost() {
  const open = [];
  const calls = [];
  const listeners = new Map();
  const call = (cmd, args = {}) =>
    new Promise((resolve, reject) => {
      calls.push({ cmd, args });
      open.push({ cmd, args, resolve, reject });
    });
  const take = (cmd) => {
    const at = open.findIndex((c) => c.cmd === cmd);
    assert.ok(at >= 0, `an open ${cmd} call (open: ${open.map((c) => c.cmd).join(', ') || 'none'})`);
    return open.splice(at, 1)[0];
  };
  return {
    calls,
    open,
    invoke: call,
    pickFolder: () => call('shell.pick_folder'),
    pickInstallFile: () => call('shell.pick_install_file'),
    openUrl: (url) => call('shell.open_url', { url }),
    closeWindow: () => call('shell.close_window'),
    writeClipboard: (text) => call('shell.write_clipboard', { text }),
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) || [])]) handler(payload, event);
    },
    listening: (event) => (listeners.get(event) || new Set()).size,
    /** Answers the oldest open `cmd` call; the page then runs until it waits again. */
    async answer(cmd, value) {
      take(cmd).resolve(value);
      await settle();
    },
    async refuse(cmd, text) {
      take(cmd).reject(text);
      await settle();
    },
  };
}

// Lets every promise chain that can move do so (the page awaits the host several times in a row).
async function settle() {
  for (let i = 0; i < 20; i += 1) await new Promise((resolve) => setImmediate(resolve));
}

const REPORT = {
  platform: 'linux',
  ready: true,
  pythonOk: true,
  pythonPath: '/usr/bin/python3.11',
  pythonVersion: '3.11.2',
  pipxAvailable: true,
  cvnPath: '/home/u/.local/bin/cvn',
  cvnVersion: 'cvn 0.5.0',
  cvnLatestVersion: '0.5.0',
  cvnUpdateAvailable: false,
  notes: [],
  reportText: 'the report',
  cvnDetails: { state: 'installed', path: '/home/u/.local/bin/cvn', removable: ['the link ~/.local/bin/cvn'] },
  pipxDetails: { path: '/usr/bin/pipx', installWith: 'pipx', installWithText: 'pipx' },
};
const ABSENT = { ...REPORT, ready: false, cvnPath: null, cvnVersion: null, cvnDetails: { state: 'absent', removable: [] } };
const BROKEN = {
  ...REPORT,
  ready: false,
  cvnVersion: null,
  cvnDetails: {
    state: 'broken',
    path: '/home/u/.local/bin/cvn',
    firstErrorLine: '/home/u/.local/pipx/venvs/corvane-cli/bin/python: not found',
    brokenCause: 'interpreter-missing',
    removable: ["pipx's corvane-cli", 'the link ~/.local/bin/cvn'],
  },
};
const OUTLINE = { product_name: 'Survey', requirements: [{ id: 'R1', title: 'Capture', shall: 'The app shall capture.' }] };

let doc;
let host;
let wizard;
let confirmations;
let confirmAnswer;
let frames;

const el = (id) => doc.getElementById(id);
const next = () => el('btn-next');
const logText = () => (doc.panel.querySelector('pre.log') || { textContent: '' }).textContent.trim();

beforeEach(() => {
  frames = [];
  globalThis.requestAnimationFrame = (callback) => frames.push(callback);
  globalThis.cancelAnimationFrame = () => {};
  doc = fakeDocument();
  host = fakeHost();
  confirmations = [];
  confirmAnswer = true;
  wizard = createWizard(doc, {
    host,
    confirm: (text) => {
      confirmations.push(text);
      return confirmAnswer;
    },
  });
  wizard.setLinks({ docs: 'https://d.example/', walkthrough: 'https://w.example/', cliRepo: 'https://r.example/' });
  wizard.attachNavigation();
  wizard.render();
});

/** Continue pressed; answers the promise of the whole action. */
function pressContinue() {
  return next().click();
}

async function toPrerequisites(report = REPORT) {
  const done = pressContinue();
  await host.answer('check_prerequisites', report);
  await done;
  assert.equal(wizard.state.step, STEP.PREREQUISITES);
}

async function toNewProject(report = REPORT) {
  await toPrerequisites(report);
  const done = pressContinue();
  await host.answer('check_prerequisites', report);
  await done;
  assert.equal(wizard.state.step, STEP.NEW_PROJECT);
}

async function typeInto(id, text) {
  const field = el(id);
  field.value = text;
  await field.dispatch('input');
}

async function toGather() {
  await toNewProject();
  await typeInto('project-path', '/home/u/work/survey');
  const done = pressContinue();
  await host.answer('init_project', { ok: true, stdout: 'created', stderr: '', hint: null });
  await done;
  assert.equal(wizard.state.step, STEP.GATHER);
  await typeInto('requirements', 'Operators capture surveys.');
}

async function withOutline() {
  await toGather();
  const done = el('btn-extract').click();
  await host.answer('gather_extract', { ok: true, stdout: 'outline', stderr: '', hint: null, outline: OUTLINE });
  await done;
}

// Every busy-locked control and the footer: what a busy page must not offer.
function lockedControls() {
  return [next(), el('btn-back'), ...doc.panel.querySelectorAll('[data-busy-lock]')].filter((c) => !c.hidden);
}

describe('the busy rule: busy while a host call runs, idle afterwards however it ends', () => {
  // [action, how to get there, how it starts, the host call it waits on]
  const actions = [
    ['Continue into Prerequisites', async () => {}, pressContinue, 'check_prerequisites'],
    ['Re-check', toPrerequisites, () => el('btn-recheck').click(), 'check_prerequisites'],
    ['Install cvn', () => toPrerequisites(ABSENT), () => el('btn-install-prereq').click(), 'install_cli'],
    ['Browse', toNewProject, () => el('btn-browse').click(), 'shell.pick_folder'],
    ['cvn init', async () => {
      await toNewProject();
      await typeInto('project-path', '/home/u/work/survey');
    }, pressContinue, 'init_project'],
    ['Extract outline', toGather, () => el('btn-extract').click(), 'gather_extract'],
    ['Confirm & write drafts', withOutline, pressContinue, 'gather_apply'],
  ];
  // [how the host ends the call, how]
  const endings = [
    ['answers', (cmd) => host.answer(cmd, cmd === 'shell.pick_folder' ? '' : cmd === 'check_prerequisites' ? REPORT : { ok: false, stdout: '', stderr: 'no', hint: null, outcome: 'failed', cause: null })],
    ['rejects', (cmd) => host.refuse(cmd, 'the host ended this call without an answer')],
  ];
  for (const [name, arrange, start, cmd] of actions) {
    for (const [how, end] of endings) {
      it(`${name}: the host ${how}`, async () => {
        await arrange();
        const done = start();
        await settle();
        assert.equal(doc.body.dataset.busy, 'true');
        assert.ok(lockedControls().every((c) => c.disabled), 'every control is locked while the call runs');
        assert.equal(wizard.state.busy, true);
        // A second press meanwhile asks nothing more.
        const before = host.calls.length;
        await start();
        assert.equal(host.calls.filter((c) => c.cmd === cmd).length, host.calls.slice(0, before).filter((c) => c.cmd === cmd).length);

        await end(cmd);
        // A finished install refreshes the report.
        if (cmd === 'install_cli' && how === 'answers') await host.answer('check_prerequisites', ABSENT);
        await done;
        assert.equal(wizard.state.busy, false);
        assert.equal(doc.body.dataset.busy, 'false');
        assert.equal(el('btn-back').disabled, false, 'Back is usable again');
        assert.equal(doc.panel.getAttribute('aria-busy'), 'false');
        // The same action runs again: nothing is left locked.
        if (cmd === 'install_cli') el('install-close').click();
        const again = start();
        await settle();
        assert.ok(host.open.some((c) => c.cmd === cmd), `${cmd} runs again`);
        host.open.length = 0;
        void again;
      });
    }
  }
});

describe('focus restore: the control that ran a call has the focus again once it is usable', () => {
  // [name, how to get there, the control that runs the call, the call, its answer]
  const cases = [
    ['Re-check', toPrerequisites, 'btn-recheck', 'check_prerequisites', REPORT],
    ['Extract outline', toGather, 'btn-extract', 'gather_extract', { ok: true, stdout: 'x', stderr: '', hint: null, outline: OUTLINE }],
    ['Continue on Prerequisites without Python', () => toPrerequisites({ ...ABSENT, pythonOk: false }), 'btn-next', 'check_prerequisites', { ...ABSENT, pythonOk: false }],
  ];
  for (const [name, arrange, id, cmd, answer] of cases) {
    it(name, async () => {
      await arrange();
      el(id).focus();
      assert.equal(doc.focused(), `button#${id}`);
      const done = doc.press('Enter');
      await settle();
      // The control is disabled meanwhile: the focus waits in the panel, not on the body.
      assert.ok(doc.panel.contains(doc.activeElement), `held in the panel, not ${doc.focused()}`);
      await host.answer(cmd, answer);
      await done;
      assert.equal(doc.focused(), `button#${id}`);
      assert.notEqual(el(id), null);
    });
  }
});

describe('focus restore without a host call running', () => {
  it('a redraw of the same screen keeps the focus on its control', async () => {
    await withOutline();
    const done = pressContinue();
    await host.answer('gather_apply', { ok: true, stdout: '', stderr: '', hint: null });
    await done;
    assert.equal(wizard.state.step, STEP.DONE);
    el('btn-docs').focus();
    const opened = doc.press('Enter');
    await settle();
    await host.refuse('shell.open_url', 'No browser is available.');
    await opened;
    assert.match(doc.panel.innerHTML, /No browser is available\./, 'the screen was drawn again with the error');
    assert.equal(doc.focused(), 'button#btn-docs');
  });

  async function toInstallCli() {
    await toPrerequisites(ABSENT);
    const done = pressContinue();
    await host.answer('check_prerequisites', ABSENT);
    await done;
    assert.equal(wizard.state.step, STEP.INSTALL_CLI);
  }
  // [case, how to get there, the opener, the install's answer, the report after it, where the focus lands]
  const FAILED = { ok: false, stdout: '', stderr: 'no', hint: null, outcome: 'failed', cause: null };
  const INSTALLED = { ok: true, stdout: '', stderr: '', hint: null, outcome: 'installed', cause: null };
  const closes = [
    ['to the control that opened the install dialog', toInstallCli, 'btn-install', FAILED, ABSENT, 'button#btn-install'],
    ['to where the screen starts when the install took that control away', () => toPrerequisites(ABSENT), 'btn-install-prereq', INSTALLED, REPORT, 'button#btn-next'],
  ];
  for (const [name, arrange, opener, answer, report, focused] of closes) {
    it(`closing the install dialog gives the focus back ${name}`, async () => {
      await arrange();
      el(opener).focus();
      const done = doc.press('Enter');
      await settle();
      await host.answer('install_cli', answer);
      await host.answer('check_prerequisites', report);
      await done;
      await el('install-close').click();
      assert.equal(doc.focused(), focused);
    });
  }
});

describe('late host events', () => {
  it('cannot move the install dialog off its final state, and the install leaves no listener', async () => {
    await toPrerequisites(ABSENT);
    const done = el('btn-install-prereq').click();
    await settle();
    host.emit('install-progress', { stage: 'Downloading CLI', percent: 30, line: 'GET cli.tar.gz', done: false });
    assert.equal(el('install-stage').textContent, 'Downloading CLI');
    await host.answer('install_cli', { ok: true, stdout: 'done', stderr: '', hint: null, outcome: 'installed', cause: null });
    assert.equal(el('install-stage').textContent, 'Installed');
    // The page still refreshes its report: an event of the install arriving now is stale.
    host.emit('install-progress', { stage: 'Downloading CLI', percent: 40, line: 'late line', done: false });
    await host.answer('check_prerequisites', REPORT);
    await done;
    host.emit('install-progress', { stage: 'Verifying', percent: 90, line: 'later still', done: false });
    assert.equal(el('install-stage').textContent, 'Installed');
    assert.equal(el('install-bar').style.width, '100%');
    for (const frame of frames.splice(0)) frame(0);
    assert.doesNotMatch(el('install-stream').textContent, /late/);
    for (const event of ['install-progress', 'install-transcript', 'cli-path-missing']) assert.equal(host.listening(event), 0, event);
  });

  it('a waiting line that arrives after the check has ended is not shown', async () => {
    const done = pressContinue();
    host.emit('check-waiting', { text: 'Waiting for python3.12 (~/.pyenv/shims/python3.12)…', program: 'python3.12', path: '~/.pyenv/shims/python3.12' });
    assert.equal(el('wait-note').hidden, false);
    assert.equal(el('wait-note').textContent, 'Waiting for python3.12 (~/.pyenv/shims/python3.12)…');
    await host.answer('check_prerequisites', REPORT);
    await done;
    assert.equal(el('wait-note').hidden, true, 'cleared when the check ends, even without its last event');
    host.emit('check-waiting', { text: 'Waiting for python3 (/usr/bin/python3)…' });
    assert.equal(el('wait-note').hidden, true);
  });
});

describe('the install answer decides the dialog by its outcome', () => {
  // [outcome, the host's words, the stage shown]
  const answers = [
    ['installed', '', 'Installed'],
    ['cancelled', 'Abgebrochen.', 'Cancelled'],
    ['failed', 'Install cancelled.', 'Failed'],
  ];
  for (const [outcome, stderr, stage] of answers) {
    it(`${outcome} with stderr ${JSON.stringify(stderr)} ends on ${stage}`, async () => {
      await toPrerequisites(ABSENT);
      const done = el('btn-install-prereq').click();
      await settle();
      host.emit('install-progress', { stage: 'Failed', percent: 0, line: stderr, done: true });
      await host.answer('install_cli', { ok: outcome === 'installed', stdout: '', stderr, hint: null, outcome, cause: null });
      await host.answer('check_prerequisites', ABSENT);
      await done;
      assert.equal(el('install-stage').textContent, stage);
    });
  }
});

describe('Stop on the busy screen of a cvn run', () => {
  // [the screen's call, how to get there, how it starts]
  const runs = [
    ['init_project', async () => {
      await toNewProject();
      await typeInto('project-path', '/home/u/work/survey');
    }, pressContinue],
    ['gather_extract', toGather, () => el('btn-extract').click()],
    ['gather_apply', withOutline, pressContinue],
  ];
  for (const [cmd, arrange, start] of runs) {
    it(`stops ${cmd}: one stop_command, then the answer "Stopped." on the same screen`, async () => {
      await arrange();
      const step = wizard.state.step;
      assert.equal(el('btn-stop'), null, 'no Stop while nothing runs');
      const done = start();
      await settle();
      const stop = el('btn-stop');
      assert.ok(stop, 'Stop shows while cvn runs');
      assert.equal(stop.disabled, false, 'and is the one control not locked');
      assert.equal(stop.textContent, 'Stop');
      await stop.click();
      await el('btn-stop').click();
      assert.equal(host.calls.filter((c) => c.cmd === 'stop_command').length, 1, 'asked once');
      assert.equal(el('btn-stop').textContent, 'Stopping…');
      assert.equal(el('btn-stop').disabled, true);
      await host.answer('stop_command', { ok: true, stdout: '', stderr: '', hint: null });
      await host.answer(cmd, { ok: false, stdout: '', stderr: 'Stopped.', hint: null });
      await done;
      assert.equal(wizard.state.step, step);
      assert.equal(el('btn-stop'), null, 'gone once the run has ended');
      assert.match(logText(), /^Stopped\./);
      assert.equal(wizard.state.busy, false);
    });
  }

  it('is not offered for the check or the install', async () => {
    const check = pressContinue();
    await settle();
    assert.equal(el('btn-stop'), null);
    await host.answer('check_prerequisites', ABSENT);
    await check;
    const install = el('btn-install-prereq').click();
    await settle();
    assert.equal(el('btn-stop'), null);
    await wizard.actions.stop();
    assert.equal(host.calls.filter((c) => c.cmd === 'stop_command').length, 0);
    host.open.length = 0;
    void install;
  });
});

describe('Re-check shows its own busy state', () => {
  it('on its button, not on Continue', async () => {
    await toPrerequisites();
    const done = el('btn-recheck').click();
    await settle();
    assert.equal(el('btn-recheck').textContent, 'Checking…');
    assert.equal(el('btn-recheck').getAttribute('aria-busy'), 'true');
    assert.equal(doc.body.dataset.running, 'recheck', 'the style sheet keeps the spinner off Continue by this');
    await host.answer('check_prerequisites', REPORT);
    await done;
    assert.equal(el('btn-recheck').textContent, 'Re-check');
    assert.equal(el('btn-recheck').getAttribute('aria-busy'), 'false');
    assert.equal(doc.body.dataset.running, '');
  });
});

describe('a CLI that does not run', () => {
  it('shows a red row and Repair runs install_cli with repair', async () => {
    await toPrerequisites(BROKEN);
    const html = doc.panel.innerHTML;
    assert.match(html, /class="dot bad"[^]*cvn CLI[^]*Installed but does not run: \/home\/u\/\.local\/pipx\/venvs\/corvane-cli\/bin\/python: not found/);
    assert.equal(el('btn-install-prereq'), null);
    const done = el('btn-repair').click();
    await settle();
    assert.deepEqual(host.calls.at(-1), { cmd: 'install_cli', args: { repair: true } });
    await host.answer('install_cli', { ok: true, stdout: '', stderr: '', hint: null, outcome: 'installed', cause: null });
    await host.answer('check_prerequisites', REPORT);
    await done;
    assert.equal(el('btn-repair'), null, 'repaired: nothing to repair');
  });
});

describe('Remove cvn under Details', () => {
  it('asks first, naming what goes; a no removes nothing', async () => {
    await toPrerequisites(BROKEN);
    el('prereq-details').open = true;
    confirmAnswer = false;
    await el('btn-uninstall').click();
    assert.equal(confirmations.length, 1);
    assert.match(confirmations[0], /pipx's corvane-cli\n• the link ~\/\.local\/bin\/cvn/);
    assert.equal(host.calls.filter((c) => c.cmd === 'uninstall_cli').length, 0);
  });

  it('removes on a yes and lists what went', async () => {
    await toPrerequisites(BROKEN);
    el('prereq-details').open = true;
    const done = el('btn-uninstall').click();
    await settle();
    await host.answer('uninstall_cli', { ok: true, stdout: '', stderr: '', hint: null, removed: ["pipx's corvane-cli", 'the link ~/.local/bin/cvn'] });
    await host.answer('check_prerequisites', ABSENT);
    await done;
    assert.equal(logText(), "Removed pipx's corvane-cli.\nRemoved the link ~/.local/bin/cvn.");
    assert.equal(el('btn-uninstall'), null, 'nothing of ours is left to remove');
    assert.ok(el('btn-install-prereq'), 'and the CLI can be installed again');
  });
});

describe('focus after each step change', () => {
  it('Enter at launch continues, from Continue or from nowhere in particular', async () => {
    for (const frame of frames.splice(0)) frame(0);
    // The first screen's focus waits for a timer after the frame; a timer set now runs after it.
    await new Promise((resolve) => setTimeout(resolve));
    assert.equal(doc.focused(), 'button#btn-next', 'Continue is focused once Welcome is drawn');
    doc.activeElement = doc.body;
    const done = doc.press('Enter');
    await settle();
    assert.equal(host.calls.filter((c) => c.cmd === 'check_prerequisites').length, 1);
    await host.answer('check_prerequisites', REPORT);
    await done;
    assert.equal(wizard.state.step, STEP.PREREQUISITES);
  });

  it('lands on the first field or the primary button of each new screen', async () => {
    await toPrerequisites(ABSENT);
    assert.equal(doc.focused(), 'button#btn-install-prereq', 'Prerequisites: its primary button');
    assert.match(el('page-status').textContent, /Step 2 of 6: Prerequisites/);
    let done = pressContinue();
    await host.answer('check_prerequisites', ABSENT);
    await done;
    assert.equal(wizard.state.step, STEP.INSTALL_CLI);
    assert.equal(doc.focused(), 'button#btn-next', 'Install CLI: Continue (Skip for now)');
    await next().click();
    assert.equal(doc.focused(), 'input#project-path', 'New project: the folder field');
    await typeInto('project-path', '/home/u/work/survey');
    done = pressContinue();
    await host.answer('init_project', { ok: true, stdout: '', stderr: '', hint: null });
    await done;
    assert.equal(doc.focused(), 'textarea#requirements', 'Gather specs: the requirements');
    await typeInto('requirements', 'Operators capture surveys.');
    done = el('btn-extract').click();
    await host.answer('gather_extract', { ok: true, stdout: '', stderr: '', hint: null, outline: OUTLINE });
    await done;
    done = pressContinue();
    await host.answer('gather_apply', { ok: true, stdout: '', stderr: '', hint: null });
    await done;
    assert.equal(wizard.state.step, STEP.DONE);
    assert.equal(doc.focused(), 'button#btn-next', 'Done: Close');
    await el('btn-back').click();
    assert.equal(doc.focused(), 'textarea#requirements', 'and back again');
  });
});
