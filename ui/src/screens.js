// The step screens. Each is one object: `html(state)` draws it from the wizard state alone,
// `next(state)` is Continue's text on it, `attach(view)` wires its freshly drawn controls to the
// wizard's actions, and `update(view)` brings the controls that depend on what is typed up to
// date without a redraw (a redraw would take the caret out of the field being typed in).
// `view` is { state, byId, next, actions } (see wizard.js). Every text that comes from the user
// or the host goes through escapeHtml / escapeAttr here and nowhere else.

import {
  deriveProductName,
  escapeAttr,
  STOPPABLE_COMMANDS,
  cliBroken,
  escapeHtml as esc,
  extractEnabled,
  installNeeded,
  isWebUrl,
  outlineCard,
  outlineShown,
  platformLabel,
  platformName,
  projectFormValid,
} from './logic.js';
import { detailsHtml } from './details.js';

const disabledIf = (flag) => (flag ? ' disabled' : '');
const checkedIf = (flag) => (flag ? ' checked' : '');

/** Host text as markup: escaped, with `code` spans in backticks drawn as code. */
export function withCode(text) {
  // Odd parts are the spans; a backtick without a partner stays in the text as it is.
  return String(text ?? '')
    .split(/`([^`\n]+)`/)
    .map((part, i) => (i % 2 === 1 ? `<code>${esc(part)}</code>` : esc(part)))
    .join('');
}

// The parser drops one newline right after <pre> and <textarea>; leading one keeps the
// content's own first newline. The box scrolls, so it takes the focus for keyboard users; it is
// no live region (the page's status line says what happened).
function logBox(id, text) {
  return `<pre id="${id}" class="log" tabindex="0" role="region" aria-label="Output">\n${esc(text)}</pre>`;
}

function checkRow(ok, titleHtml, metaHtml) {
  const dot = ok === null ? 'dot' : ok ? 'dot ok' : 'dot bad';
  const meta = metaHtml ? `<span class="meta">${metaHtml}</span>` : '';
  return `<li><span class="${dot}" aria-hidden="true"></span><div class="check-text">${titleHtml}${meta}</div></li>`;
}

export function stepBarHtml(pills) {
  return pills
    .map((pill) => {
      const classes = ['step-pill'];
      if (pill.active) classes.push('active');
      if (pill.done) classes.push('done');
      if (pill.skipped) classes.push('skipped');
      const current = pill.active ? ' aria-current="step"' : '';
      const skipped = pill.skipped ? '<span class="visually-hidden"> (not needed)</span>' : '';
      return `<li class="${classes.join(' ')}"${current}>${pill.number}. ${esc(pill.label)}${skipped}</li>`;
    })
    .join('');
}

/** Continue follows the busy flag alone on most screens. */
function idleUpdate(view) {
  view.next.disabled = view.state.busy;
}

function on(view, id, type, handler) {
  const element = view.byId(id);
  if (element) element.addEventListener(type, handler);
}

// A screen with no controls of its own beyond Continue and Back.
function screen(parts) {
  return { attach() {}, update: idleUpdate, ...parts };
}

export const welcomeScreen = screen({
  html(state, userAgent = globalThis.navigator?.userAgent) {
    return `
<h1>Set up Corvane</h1>
<p class="lead">This wizard installs the <code>cvn</code> CLI and bootstraps a docs-first project contract. Day-to-day work stays in the terminal UI.</p>
<ul class="checklist">
  ${checkRow(true, '<strong>Check</strong> Python 3.11+ and tools', esc(platformName(userAgent)))}
  ${checkRow(true, '<strong>Install</strong> the CLI via pipx (or pip fallback)', '')}
  ${checkRow(true, '<strong>Create</strong> a control-plane project with <code>cvn init</code>', '')}
  ${checkRow(true, '<strong>Gather</strong> Quorvex-shaped specs from natural language (optional)', '')}
</ul>`;
  },
  next: () => 'Continue',
});

function pythonMeta(report) {
  if (!report.pythonVersion) return 'Not found';
  const path = report.pythonPath ? ` · ${esc(report.pythonPath)}` : '';
  return `${esc(report.pythonVersion)}${path}`;
}

function cliMeta(report) {
  if (!report.cvnPath) return 'Not installed';
  if (cliBroken(report)) {
    const line = report.cvnDetails.firstErrorLine;
    const why = typeof line === 'string' && line.trim() !== '' ? `: ${withCode(line)}` : '';
    return `<span class="bad-text">Installed but does not run${why}</span> · ${esc(report.cvnPath)}`;
  }
  let text = esc(report.cvnVersion || 'installed');
  if (report.cvnLatestVersion) {
    text += report.cvnUpdateAvailable
      ? ` · update ${esc(report.cvnLatestVersion)} available`
      : ' · up to date';
  }
  return `${text} · ${esc(report.cvnPath)}`;
}

/** The pipx row says what Install CLI will really use. */
function pipxMeta(report) {
  const details = report.pipxDetails && typeof report.pipxDetails === 'object' ? report.pipxDetails : {};
  const using = typeof details.installWithText === 'string' ? details.installWithText : '';
  if (!using) return report.pipxAvailable ? 'Available (preferred installer)' : 'Missing — install will use pip --user';
  if (details.installWith === 'pipx') return 'Available (preferred installer)';
  return `${report.pipxAvailable ? 'Available' : 'Missing'} — install will use ${esc(using)}`;
}

function notesBox(notes) {
  const lines = (Array.isArray(notes) ? notes : []).map((note) => `<p>${withCode(note)}</p>`).join('');
  return `<div class="notes" role="note">${lines}</div>`;
}

// While its own check runs, Re-check says so itself; Continue is not what the user pressed.
function recheckButton(state) {
  const checking = state.busy && state.running === 'recheck';
  const label = checking ? 'Checking…' : 'Re-check';
  return `<button id="btn-recheck" class="btn secondary" type="button" aria-busy="${checking}" data-busy-lock${disabledIf(state.busy)}>${label}</button>`;
}

/** While `cvn` runs for the screen, the user may stop it; not locked while busy. */
function stopButton(state) {
  if (!state.busy || !STOPPABLE_COMMANDS.includes(state.running)) return '';
  const label = state.stopRequested ? 'Stopping…' : 'Stop';
  return `<button id="btn-stop" class="btn secondary" type="button"${disabledIf(state.stopRequested)}>${label}</button>`;
}

/** Prerequisites' own install button: Repair for a CLI that does not run, else Install or Upgrade. */
function installButton(state) {
  const report = state.report;
  const off = !report.pythonOk || state.busy;
  if (cliBroken(report)) {
    return `<button id="btn-repair" class="btn primary" type="button" data-busy-lock${disabledIf(off)}>Repair cvn</button>`;
  }
  if (!installNeeded(report)) return '';
  const label = report.cvnPath ? 'Upgrade cvn' : 'Install cvn';
  return `<button id="btn-install-prereq" class="btn primary" type="button" data-busy-lock${disabledIf(off)}>${label}</button>`;
}

export const prerequisitesScreen = screen({
  html(state) {
    const report = state.report;
    if (!report) {
      // Only after a failed check: nothing is known, so every row stays grey.
      return `
<h1>Prerequisites</h1>
<p class="lead">Detected on <strong>this machine</strong>. Fix anything red, then continue.</p>
<ul class="checklist">
  ${checkRow(null, '<strong>Python 3.11+</strong>', 'Not checked')}
  ${checkRow(null, '<strong>pipx</strong>', 'Not checked')}
  ${checkRow(null, '<strong>cvn CLI</strong>', 'Not checked')}
</ul>
<div class="actions-inline">
  ${recheckButton(state)}
</div>
${logBox('prereq-log', state.logText)}`;
    }

    return `
<h1>Prerequisites</h1>
<p class="lead">Detected on <strong>${esc(platformLabel(report.platform))}</strong>. Fix anything red, then continue.</p>
<ul class="checklist">
  ${checkRow(report.pythonOk === true, '<strong>Python 3.11+</strong>', pythonMeta(report))}
  ${checkRow(report.pipxAvailable === true, '<strong>pipx</strong>', pipxMeta(report))}
  ${checkRow(Boolean(report.cvnPath) && !cliBroken(report), '<strong>cvn CLI</strong>', cliMeta(report))}
</ul>
${notesBox(report.notes)}
${detailsHtml(report, state)}
<div class="actions-inline">
  ${installButton(state)}
  ${recheckButton(state)}
</div>
${logBox('prereq-log', state.logText)}`;
  },
  next: (state) => (!state.report || state.report.pythonOk === true ? 'Continue' : 'I installed Python — re-check'),
  attach(view) {
    on(view, 'btn-install-prereq', 'click', () => view.actions.runInstall('btn-install-prereq'));
    on(view, 'btn-repair', 'click', () => view.actions.repair('btn-repair'));
    on(view, 'btn-recheck', 'click', view.actions.recheck);
    on(view, 'btn-uninstall', 'click', view.actions.uninstall);
    view.actions.attachDetails(view.state.report);
  },
});

const hasCli = (state) => Boolean(state.report && state.report.cvnPath);

export const installCliScreen = screen({
  html(state) {
    const repo = state.links && state.links.cliRepo;
    const href = isWebUrl(repo) ? escapeAttr(repo) : '#';
    const upgrade = hasCli(state);
    const broken = cliBroken(state.report);
    const main = broken
      ? `<button id="btn-repair" class="btn secondary" type="button" data-busy-lock${disabledIf(state.busy)}>Repair cvn</button>`
      : `<button id="btn-install" class="btn secondary" type="button" data-busy-lock${disabledIf(state.busy)}>${upgrade ? 'Upgrade cvn' : 'Install cvn'}</button>`;
    const verb = broken ? 'Repairs' : upgrade ? 'Upgrades' : 'Installs';
    return `
<h1>Install CLI</h1>
<p class="lead">${verb} <code>cvn</code> from <a id="cli-repo-link" class="linkish" href="${href}">corvane-cli</a>.</p>
<div class="actions-inline">
  ${main}
  <button id="btn-install-file" class="btn secondary" type="button" data-busy-lock${disabledIf(state.busy)}>Install from a file…</button>
</div>
${logBox('install-log', state.logText)}`;
  },
  next: (state) => (hasCli(state) ? 'Continue' : 'Skip for now'),
  attach(view) {
    on(view, 'cli-repo-link', 'click', (event) => {
      event.preventDefault();
      view.actions.openCliRepo();
    });
    on(view, 'btn-install', 'click', () => view.actions.runInstall('btn-install'));
    on(view, 'btn-repair', 'click', () => view.actions.repair('btn-repair'));
    on(view, 'btn-install-file', 'click', () => view.actions.installFromFile('btn-install-file'));
  },
});

export const newProjectScreen = {
  html(state) {
    const busy = disabledIf(state.busy);
    return `
<h1>New project</h1>
<p class="lead">Creates docs + specs only (control plane). No application code.</p>
<div class="field">
  <label for="project-path">Project folder</label>
  <div class="row-inline">
    <input id="project-path" type="text" placeholder="/Users/you/projects/followup" value="${escapeAttr(state.projectPath)}" spellcheck="false" autocomplete="off" autocapitalize="off" data-busy-lock${busy}>
    <button id="btn-browse" class="btn secondary" type="button" data-busy-lock${busy}>Browse</button>
  </div>
</div>
<div class="field">
  <label for="product-name">Product name</label>
  <input id="product-name" type="text" placeholder="FollowUp" value="${escapeAttr(state.productName)}" spellcheck="false" autocomplete="off" data-busy-lock${busy}>
</div>
<label class="check-row"><input id="force-init" type="checkbox" data-busy-lock${checkedIf(state.forceInit)}${busy}><span>Overwrite existing scaffold files (<code>--force</code>)</span></label>
${stopButton(state) ? `<div class="actions-inline">\n  ${stopButton(state)}\n</div>` : ''}
${logBox('init-log', state.logText)}`;
  },
  next: () => 'Continue to gather',
  attach(view) {
    const { state } = view;
    on(view, 'project-path', 'input', (event) => {
      state.projectPath = event.target.value;
      state.productName = deriveProductName(state.projectPath);
      view.byId('product-name').value = state.productName;
      this.update(view);
    });
    on(view, 'product-name', 'input', (event) => {
      state.productName = event.target.value;
      this.update(view);
    });
    on(view, 'force-init', 'change', (event) => {
      state.forceInit = event.target.checked;
      this.update(view);
    });
    on(view, 'btn-browse', 'click', view.actions.browse);
    on(view, 'btn-stop', 'click', view.actions.stop);
  },
  update(view) {
    view.next.disabled = view.state.busy || !projectFormValid(view.state.productName, view.state.projectPath);
  },
};

export function outlineCardHtml(outline, hidden = false) {
  const card = outlineCard(outline);
  const rows = card.rows.length
    ? card.rows
        .map((row) => {
          const shall = row.shall ? `<span class="req-shall">${esc(row.shall)}</span>` : '';
          return `<li><span class="req-id">${esc(row.id)}</span><div class="req-body"><span class="req-title">${esc(row.title)}</span>${shall}</div></li>`;
        })
        .join('')
    : '<li class="req-empty">No requirements in outline</li>';
  return `<section id="outline-card" class="outline-card" aria-label="Extracted outline"${hidden ? ' hidden' : ''}>
  <h2>${esc(card.heading)}</h2>
  <p class="outline-tagline">${esc(card.tagline)}</p>
  <ul class="outline-reqs">${rows}</ul>
  <p class="meta outline-summary">${esc(card.summary)}</p>
</section>`;
}

export const gatherScreen = {
  html(state) {
    const hasProject = Boolean(state.projectPath);
    const shown = outlineShown(state.outline, state.requirements);
    const project = hasProject
      ? `<p class="meta project-line">Project: <code>${esc(state.projectPath)}</code></p>`
      : '<div class="notes" role="note">Pick a project folder on the previous step first.</div>';
    const locked =
      '<div id="outline-locked" class="notes" role="note"' +
      (shown ? ' hidden' : '') +
      '>Confirm &amp; write drafts is locked until you paste requirements, click <strong>Extract outline</strong>, and an outline appears.</div>';
    // The card stays in the page while an outline is held, so emptying and refilling the
    // requirements only toggles it.
    const card =
      state.outline !== null && state.outline !== undefined ? outlineCardHtml(state.outline, !shown) : '';
    const busy = disabledIf(state.busy);
    return `
<h1>Gather specs</h1>
<p class="lead lead-wide">Paste product requirements. The wizard calls <code>cvn gather</code> (CVN-010), shows a Quorvex-shaped outline, and writes drafts only after you confirm. Specs stay unapproved. Install or upgrade the CLI on Prerequisites if <code>cvn gather</code> is missing.</p>
${project}
<div class="field">
  <label for="requirements">Natural-language requirements</label>
  <textarea id="requirements" rows="7" placeholder="Build a local survey desk: native mobile operators, anonymous public web, SQLite API, instant results…" data-busy-lock${busy}>
${esc(state.requirements)}</textarea>
</div>
<label class="check-row"><input id="use-stub" type="checkbox" data-busy-lock${checkedIf(state.useStub)}${busy}><span>Offline stub extract (no LLM). Uncheck to use <code>CVN_LLM_API_KEY</code> / llm.yaml on this machine.</span></label>
<label class="check-row"><input id="force-gather" type="checkbox" data-busy-lock${checkedIf(state.forceGather)}${busy}><span>Overwrite existing generated spec files (--force)</span></label>
<div class="actions-inline">
  <button id="btn-extract" class="btn secondary" type="button" data-busy-lock${disabledIf(!extractEnabled(state))}>Extract outline</button>
  ${stopButton(state)}
</div>
${locked}
${card}
${logBox('gather-log', state.logText)}`;
  },
  next: () => 'Confirm & write drafts',
  attach(view) {
    const { state } = view;
    on(view, 'requirements', 'input', (event) => {
      state.requirements = event.target.value;
      this.update(view);
    });
    on(view, 'use-stub', 'change', (event) => {
      state.useStub = event.target.checked;
    });
    on(view, 'force-gather', 'change', (event) => {
      state.forceGather = event.target.checked;
    });
    on(view, 'btn-extract', 'click', view.actions.extract);
    on(view, 'btn-stop', 'click', view.actions.stop);
  },
  update(view) {
    const { state, byId } = view;
    const shown = outlineShown(state.outline, state.requirements);
    view.next.disabled = state.busy || !shown;
    const extract = byId('btn-extract');
    if (extract) extract.disabled = !extractEnabled(state);
    const card = byId('outline-card');
    if (card) card.hidden = !shown;
    const locked = byId('outline-locked');
    if (locked) locked.hidden = shown;
  },
};

export const doneScreen = screen({
  html(state) {
    const path = state.projectPath ? esc(state.projectPath) : '&lt;project&gt;';
    const second = state.draftsWritten
      ? 'Review the Quorvex-shaped drafts under specs/, then human-approve before agents implement'
      : 'Optional: <code>cvn gather run "…requirements…"</code> for a Quorvex-shaped pack, then human-approve';
    const folder = state.projectPath
      ? '<button id="btn-folder" class="btn secondary" type="button">Open project folder</button>'
      : '';
    return `
<h1>You're ready</h1>
<p class="lead">Open the terminal UI and follow the walkthrough for your first real case.</p>
<ol class="done-list">
  <li>In a terminal: <code>cd ${path}</code> then <code>cvn</code></li>
  <li>${second}</li>
  <li>Plan → Run → Review. Implement in your app repo with Cursor / Claude / Codex using the packaged prompt</li>
</ol>
<div class="actions-inline">
  <button id="btn-docs" class="btn secondary" type="button">Open docs</button>
  <button id="btn-walk" class="btn secondary" type="button">Open walkthrough</button>
  ${folder}
</div>
<div id="folder-error" class="notes" role="alert"${state.doneError ? '' : ' hidden'}>${esc(state.doneError)}</div>`;
  },
  next: () => 'Close',
  attach(view) {
    on(view, 'btn-docs', 'click', () => view.actions.openLink('docs'));
    on(view, 'btn-walk', 'click', () => view.actions.openLink('walkthrough'));
    on(view, 'btn-folder', 'click', view.actions.openProjectFolder);
  },
});

/** The screens by step index. */
export const SCREENS = Object.freeze([
  welcomeScreen,
  prerequisitesScreen,
  installCliScreen,
  newProjectScreen,
  gatherScreen,
  doneScreen,
]);

/** The screen of the current step. */
export function screenFor(state) {
  return SCREENS[state.step] || doneScreen;
}
