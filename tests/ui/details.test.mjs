import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { attachDetails, candidateLine, detailRows, detailsHtml } from '../../ui/src/details.js';
import { FakeElement } from './fake-element.mjs';

const hostile = '<img src=x onerror="alert(1)">&amp;';

// An answer as the host gives it on the Debian machine with pyenv shims.
const report = {
  pythonOk: true,
  pythonPath: '/usr/bin/python3.11',
  pythonCandidates: [
    {
      candidate: 'python3.12',
      path: '/home/u/.pyenv/shims/python3.12',
      resolvedPath: null,
      shim: 'pyenv shim',
      version: null,
      failure: 'exit status 127: pyenv: python3.12: command not found',
      chosen: false,
      verdict: 'not found',
    },
    {
      candidate: 'python3',
      path: '/usr/bin/python3',
      resolvedPath: '/usr/bin/python3.11',
      shim: null,
      version: 'Python 3.11.2',
      failure: null,
      chosen: true,
      verdict: 'externally managed — will use a private virtual environment',
    },
  ],
  pipxDetails: {
    path: null,
    moduleOf: '/usr/bin/python3.11',
    moduleWorks: false,
    failure: 'exit status 1: /usr/bin/python3.11: No module named pipx',
    verdict: 'not found',
  },
  cvnDetails: {
    path: `/home/u/.local/bin/${hostile}`,
    resolvedPath: null,
    version: 'cvn 0.4.2',
    failure: null,
    latestVersion: null,
    latestSource: 'https://raw.example/corvane/corvane-cli/main/src/cvn_cli/__init__.py',
    latestUnknown: 'rate-limited (HTTP 429)',
    verdict: 'installed; latest version unknown',
  },
  reportText: '✓ Python 3.11+: Python 3.11.2 (/usr/bin/python3.11)\n    python3.12 → …\n',
};

/** The text a browser would show for `html`: tags dropped, entities decoded. */
function shownText(html) {
  return html
    .replace(/<[^>]*>/g, '')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, '&');
}

describe('the Details list', () => {
  it('gives every candidate its path, shim, version or failure, and verdict', () => {
    assert.equal(
      candidateLine(report.pythonCandidates[0]),
      'python3.12 → /home/u/.pyenv/shims/python3.12 (pyenv shim): exit status 127: pyenv: python3.12: command not found — not found',
    );
    assert.equal(
      candidateLine(report.pythonCandidates[1]),
      'python3 → /usr/bin/python3 → /usr/bin/python3.11: Python 3.11.2 — chosen (externally managed — will use a private virtual environment)',
    );
    const timedOut = { candidate: 'python3.12', path: '/p', failure: 'no answer within 15 s', failureKind: 'time-limit' };
    assert.equal(
      candidateLine({ ...timedOut, failureStep: 'version', verdict: 'did not answer within 15 s' }),
      'python3.12 → /p — did not answer within 15 s',
    );
    // Only the version probe's time-out is said by the verdict; the failure's words are not read.
    assert.equal(
      candidateLine({ ...timedOut, failureStep: 'venv', verdict: 'cannot create virtual environments' }),
      'python3.12 → /p: no answer within 15 s — cannot create virtual environments',
    );
    assert.equal(
      candidateLine({ candidate: 'python', path: '/q', failure: 'no answer, but not a time-out', failureKind: 'exit', failureStep: 'version', verdict: 'not found' }),
      'python → /q: no answer, but not a time-out — not found',
    );
  });

  it('has a row for Python, pipx and cvn', () => {
    const rows = detailRows(report);
    assert.deepEqual(
      rows.map((row) => row.title),
      ['Python', 'pipx', 'cvn'],
    );
    assert.deepEqual(rows[1].lines, [
      'Not on the search path',
      '/usr/bin/python3.11 -m pipx: exit status 1: /usr/bin/python3.11: No module named pipx',
    ]);
    assert.deepEqual(rows[2].lines, [
      `Installed at /home/u/.local/bin/${hostile}`,
      'Version: cvn 0.4.2',
      'Latest: unknown — rate-limited (HTTP 429)',
      'Verdict: installed; latest version unknown',
    ]);
  });

  it('renders the records as text, closed, with a real button', () => {
    const html = detailsHtml(report);
    assert.match(html, /^<details id="prereq-details" class="details">\s*<summary>Details<\/summary>/);
    assert.doesNotMatch(html, /<details[^>]*\bopen\b/);
    assert.doesNotMatch(html, /<img/);
    assert.match(html, /<button id="btn-copy-report" class="btn secondary" type="button">Copy<\/button>/);
    // Every line shows exactly as the record says, markup included, as text.
    const items = [...html.matchAll(/<li>(.*?)<\/li>/g)].map((m) => shownText(m[1]));
    assert.deepEqual(
      items,
      detailRows(report).flatMap((row) => row.lines),
    );
    assert.ok(items.includes(`Installed at /home/u/.local/bin/${hostile}`));
  });

  it('is left out for an answer without details, and survives malformed records', () => {
    assert.equal(detailsHtml({ pythonOk: true }), '');
    const html = detailsHtml({ reportText: 'x', pythonCandidates: [null, 7, { candidate: '<b>' }], pipxDetails: 'no', cvnDetails: [] });
    assert.match(html, /<li>&lt;b&gt;<\/li>/);
    assert.match(html, /<li>No Python 3.11\+ to run it as a module<\/li>/);
    assert.match(html, /<li>Not installed<\/li>/);
  });
});

describe('Copy', () => {
  function setUp(writeClipboard) {
    const elements = { 'btn-copy-report': new FakeElement(), 'details-status': new FakeElement() };
    attachDetails({ getElementById: (id) => elements[id] }, report, { writeClipboard });
    return elements;
  }

  it('puts the host report on the clipboard verbatim', async () => {
    const copied = [];
    const elements = setUp(async (text) => copied.push(text));
    await elements['btn-copy-report'].click();
    assert.deepEqual(copied, [report.reportText]);
    assert.equal(elements['details-status'].textContent, 'The report is on the clipboard.');
  });

  it('says why when the clipboard refuses', async () => {
    const elements = setUp(async () => {
      throw 'No clipboard is available.';
    });
    await elements['btn-copy-report'].click();
    assert.equal(elements['details-status'].textContent, 'No clipboard is available.');
  });

  it('does nothing on a screen without the disclosure', () => {
    assert.equal(attachDetails({ getElementById: () => null }, report, { writeClipboard() {} }), null);
  });
});
