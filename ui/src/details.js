// The "Details" disclosure of the Prerequisites screen: what the check looked at for each row
// (every interpreter with its verdict, pipx, cvn), a Copy button that puts the host's plain
// text report on the clipboard, as `corvane-setup --check` prints it, and "Remove cvn" when
// the check found something that Corvane Setup installed.
//
// The screen adds detailsHtml(report) to its markup and calls attachDetails(doc, report, host)
// once the markup is in the page.

import { escapeHtml as esc } from './logic.js';

const text = (value) => (typeof value === 'string' ? value : '');
const list = (value) => (Array.isArray(value) ? value : []);
const record = (value) => (value && typeof value === 'object' && !Array.isArray(value) ? value : {});

/** One interpreter candidate as one line of plain text. */
export function candidateLine(candidate) {
  const c = record(candidate);
  let line = text(c.candidate);
  if (text(c.path) && c.path !== c.candidate) line += ` → ${c.path}`;
  if (text(c.resolvedPath)) line += ` → ${c.resolvedPath}`;
  if (text(c.shim)) line += ` (${c.shim})`;
  const facts = [];
  if (text(c.version)) facts.push(c.version);
  // A time-out of the version probe says itself in the verdict.
  const inVerdict = c.failureStep === 'version' && c.failureKind === 'time-limit';
  if (text(c.failure) && !inVerdict) facts.push(c.failure);
  if (facts.length) line += `: ${facts.join('; ')}`;
  if (c.chosen === true) line += text(c.verdict) && c.verdict !== 'chosen' ? ` — chosen (${c.verdict})` : ' — chosen';
  else if (text(c.verdict)) line += ` — ${c.verdict}`;
  return line;
}

/** The pipx record as lines of plain text. */
export function pipxLines(details) {
  const d = record(details);
  if (text(d.path)) return [`On the search path: ${d.path}`];
  const lines = ['Not on the search path'];
  if (text(d.moduleOf)) {
    lines.push(`${d.moduleOf} -m pipx: ${d.moduleWorks === true ? 'works' : text(d.failure) || 'failed'}`);
  } else if (text(d.failure)) {
    lines.push(d.failure);
  } else {
    lines.push('No Python 3.11+ to run it as a module');
  }
  return lines;
}

// Why a `cvn` does not run, by the check's cause.
const BROKEN_CAUSES = {
  'interpreter-missing': 'its Python interpreter is gone',
  traceback: 'it fails with a Python traceback',
  signal: 'it was killed by a signal',
  'no-answer': 'it did not answer',
  'cannot-start': 'it cannot start',
  'exit-status': 'it exits with an error',
};

/** What uninstall_cli would remove (the check's `cvnDetails.removable`); [] when nothing of ours. */
export function removableItems(report) {
  return list(record(record(report).cvnDetails).removable).filter((item) => text(item) !== '');
}

/** The cvn record as lines of plain text. */
export function cvnLines(details) {
  const d = record(details);
  const lines = [];
  if (text(d.path)) {
    lines.push(`Installed at ${d.path}${text(d.resolvedPath) ? ` → ${d.resolvedPath}` : ''}`);
    if (d.state === 'broken') {
      const why = BROKEN_CAUSES[d.brokenCause];
      lines.push(`Does not run${why ? `: ${why}` : ''}${text(d.firstErrorLine) ? ` — ${d.firstErrorLine}` : ''}`);
    }
    if (text(d.version)) lines.push(`Version: ${d.version}`);
    if (text(d.failure)) lines.push(`cvn --version: ${d.failure}`);
  } else {
    lines.push('Not installed');
  }
  if (text(d.latestVersion)) lines.push(`Latest: ${d.latestVersion} from ${text(d.latestSource)}`);
  else lines.push(`Latest: unknown — ${text(d.latestUnknown) || 'no answer'}`);
  if (text(d.verdict)) lines.push(`Verdict: ${d.verdict}`);
  return lines;
}

/** The three rows of the Details list: a title and its lines of plain text. */
export function detailRows(report) {
  const r = record(report);
  const candidates = list(r.pythonCandidates).map(candidateLine);
  return [
    { title: 'Python', lines: candidates.length ? candidates : ['No interpreter was looked at'] },
    { title: 'pipx', lines: pipxLines(r.pipxDetails) },
    { title: 'cvn', lines: cvnLines(r.cvnDetails) },
  ];
}

/**
 * The disclosure's markup, closed; empty when the report carries no details. "Remove cvn" shows
 * when the check found something of ours to remove; it is locked while the page is busy.
 */
export function detailsHtml(report, state = {}) {
  const r = record(report);
  if (!text(r.reportText)) return '';
  const rows = detailRows(r)
    .map(
      (row) =>
        `<section class="details-row"><h2>${esc(row.title)}</h2><ul>${row.lines
          .map((line) => `<li>${esc(line)}</li>`)
          .join('')}</ul></section>`,
    )
    .join('');
  return `<details id="prereq-details" class="details">
  <summary>Details</summary>
  <div class="details-body">
    ${rows}
    <div class="actions-inline">
      <button id="btn-copy-report" class="btn secondary" type="button">Copy</button>
      ${removeButton(r, state)}
      <span id="details-status" class="meta" role="status"></span>
    </div>
  </div>
</details>`;
}

function removeButton(report, state) {
  if (removableItems(report).length === 0) return '';
  const off = state.busy ? ' disabled' : '';
  return `<button id="btn-uninstall" class="btn secondary" type="button" data-busy-lock${off}>Remove cvn</button>`;
}

/**
 * Wires Copy: the host's plain-text report, verbatim, to the clipboard. `host` supplies
 * writeClipboard(text) (the bridge's). Answers the handler, for tests.
 */
export function attachDetails(doc, report, host) {
  const button = doc.getElementById('btn-copy-report');
  const status = doc.getElementById('details-status');
  if (!button || !status) return null;
  async function copy() {
    const reportText = text(record(report).reportText);
    if (!reportText) return;
    try {
      await host.writeClipboard(reportText);
      status.textContent = 'The report is on the clipboard.';
    } catch (error) {
      status.textContent = String(error);
    }
  }
  button.addEventListener('click', copy);
  return copy;
}
