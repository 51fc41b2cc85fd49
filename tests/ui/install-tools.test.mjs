import assert from 'node:assert/strict';
import { beforeEach, describe, it } from 'node:test';

import { createInstallTools, parentFolder, pathConfirmText } from '../../ui/src/install-tools.js';
import { FakeElement } from './fake-element.mjs';

const LOG = '/home/me/.cache/corvane/install-20261214-110000.log';
let elements;
let host;
let tools;

function fakeHost(answers) {
  return {
    calls: [],
    clipboard: [],
    confirmations: [],
    confirmAnswer: true,
    async invoke(cmd, args) {
      this.calls.push([cmd, args]);
      const answer = answers[cmd];
      if (answer instanceof Error) throw answer.message;
      return answer;
    },
    async writeClipboard(text) {
      this.clipboard.push(text);
    },
    confirm(text) {
      this.confirmations.push(text);
      return this.confirmAnswer;
    },
  };
}

function setUp(answers) {
  elements = {};
  for (const id of ['install-copy-log', 'install-show-log', 'install-add-path', 'install-note']) {
    elements[id] = new FakeElement();
  }
  host = fakeHost(answers);
  tools = createInstallTools({ getElementById: (id) => elements[id] }, host);
  tools.reset();
}

describe('install log tools', () => {
  beforeEach(() =>
    setUp({
      read_install_log: { ok: true, stdout: 'Corvane Setup install transcript\nRun 1\n', stderr: '', hint: null },
      open_folder: { ok: true, stdout: '/home/me/.cache/corvane', stderr: '', hint: null },
    }),
  );

  it('stay disabled until the host names a transcript', () => {
    assert.equal(elements['install-copy-log'].disabled, true);
    assert.equal(elements['install-show-log'].disabled, true);
    for (const payload of [null, {}, { path: '' }, { path: 7 }]) tools.setTranscript(payload);
    assert.equal(elements['install-copy-log'].disabled, true);
    tools.setTranscript({ path: LOG });
    assert.equal(elements['install-copy-log'].disabled, false);
    assert.equal(elements['install-show-log'].disabled, false);
    tools.reset();
    assert.equal(elements['install-copy-log'].disabled, true);
  });

  it('Copy log puts the whole transcript on the clipboard', async () => {
    tools.setTranscript({ path: LOG });
    await elements['install-copy-log'].click();
    assert.deepEqual(host.calls, [['read_install_log', { path: LOG }]]);
    assert.deepEqual(host.clipboard, ['Corvane Setup install transcript\nRun 1\n']);
    assert.equal(elements['install-note'].hidden, false);
  });

  it('Show log file opens the folder that holds the transcript', async () => {
    tools.setTranscript({ path: LOG });
    await elements['install-show-log'].click();
    assert.deepEqual(host.calls, [['open_folder', { path: '/home/me/.cache/corvane' }]]);
    assert.equal(elements['install-note'].hidden, true);
  });

  it('a log that cannot be read says why and copies nothing', async () => {
    setUp({ read_install_log: { ok: false, stdout: '', stderr: 'Cannot read the install log.', hint: null } });
    tools.setTranscript({ path: LOG });
    await tools.copyLog();
    assert.deepEqual(host.clipboard, []);
    assert.equal(elements['install-note'].textContent, 'Cannot read the install log.');
  });

  it('parentFolder keeps everything before the last slash', () => {
    assert.equal(parentFolder('/a/b c/install-1.log'), '/a/b c');
    assert.equal(parentFolder('/install.log'), '/');
  });
});

describe('Add to PATH', () => {
  const missing = { folder: '/home/me/.local/bin', shell: 'bash', files: ['/home/me/.profile', '/home/me/.bashrc'] };

  it('appears only when the host reports a missing folder', () => {
    setUp({});
    assert.equal(elements['install-add-path'].hidden, true);
    tools.offerPathFix({ folder: '/x' });
    assert.equal(elements['install-add-path'].hidden, true);
    tools.offerPathFix(missing);
    assert.equal(elements['install-add-path'].hidden, false);
  });

  it('asks first, naming the folder and every file, and does nothing when declined', async () => {
    setUp({ fix_cli_path: { ok: true, stdout: 'Added', stderr: '', hint: 'Open a new terminal to use cvn.' } });
    tools.offerPathFix(missing);
    host.confirmAnswer = false;
    await elements['install-add-path'].click();
    assert.deepEqual(host.confirmations, [pathConfirmText(missing.folder, missing.files)]);
    assert.match(host.confirmations[0], /^Add \/home\/me\/\.local\/bin to PATH in \/home\/me\/\.profile and \/home\/me\/\.bashrc\?/);
    assert.deepEqual(host.calls, []);
  });

  it('runs fix_cli_path once confirmed and goes away when it worked', async () => {
    setUp({ fix_cli_path: { ok: true, stdout: 'Added /home/me/.local/bin to PATH in /home/me/.profile.', stderr: '', hint: 'Open a new terminal to use cvn.' } });
    tools.offerPathFix(missing);
    await elements['install-add-path'].click();
    assert.deepEqual(host.calls, [['fix_cli_path', {}]]);
    assert.equal(elements['install-add-path'].hidden, true);
    assert.match(elements['install-note'].textContent, /Open a new terminal to use cvn\.$/);
  });

  it('stays offered after a failure, with the reason shown', async () => {
    setUp({ fix_cli_path: { ok: false, stdout: '', stderr: 'Cannot change /home/me/.profile: it is read-only.', hint: 'Make the file writable.' } });
    tools.offerPathFix(missing);
    await elements['install-add-path'].click();
    assert.equal(elements['install-add-path'].hidden, false);
    assert.equal(elements['install-add-path'].disabled, false);
    assert.equal(elements['install-note'].textContent, 'Cannot change /home/me/.profile: it is read-only.\n\nMake the file writable.');
  });
});
