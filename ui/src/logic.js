// Pure rules of the wizard: no DOM, no host calls, so they run under node as well.

export const STEP_LABELS = Object.freeze([
  'Welcome',
  'Prerequisites',
  'Install CLI',
  'New project',
  'Gather specs',
  'Done',
]);

export const STEP = Object.freeze({
  WELCOME: 0,
  PREREQUISITES: 1,
  INSTALL_CLI: 2,
  NEW_PROJECT: 3,
  GATHER: 4,
  DONE: 5,
});

// Same values as the host's build settings; used when the `links` call is unavailable.
export const DEFAULT_LINKS = Object.freeze({
  docs: 'https://corvane.dev/docs/',
  walkthrough: 'https://github.com/corvane/corvane-cli/blob/main/docs/walkthrough.md',
  cliRepo: 'https://github.com/corvane/corvane-cli',
});

export const MACOS_INSTALLER_URL = 'https://corvane.dev/downloads/Corvane-Setup-macos.dmg';

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

function asText(value) {
  return value === null || value === undefined ? '' : String(value);
}

/** The wizard before the first render: on Welcome, nothing checked or entered yet. */
export function initialState() {
  return {
    step: STEP.WELCOME,
    report: null,
    links: null,
    projectPath: '',
    productName: '',
    forceInit: false,
    logText: '',
    busy: false,
    // The host call that keeps the page busy ('' when idle), and whether the user asked to stop it.
    running: '',
    stopRequested: false,
    requirements: '',
    useStub: true,
    forceGather: true,
    outline: null,
    draftsWritten: false,
    doneError: '',
  };
}

/** Text safe to place between tags. */
export function escapeHtml(value) {
  return asText(value).replace(/[&<>"]/g, (c) => HTML_ESCAPES[c]);
}

/** Text safe to place inside a quoted attribute value (either quote style). */
export function escapeAttr(value) {
  return asText(value).replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
}

function isNonEmptyString(value) {
  return typeof value === 'string' && value.length > 0;
}

/** Non-empty trimmed text, else the empty string; anything that is not a string counts as empty. */
function presentText(value) {
  return typeof value === 'string' ? value.trim() : '';
}

/** A `cvn` is there but does not run (the check's `cvnDetails.state`). */
export function cliBroken(report) {
  return Boolean(report && report.cvnPath && report.cvnDetails && report.cvnDetails.state === 'broken');
}

/** The install step is offered when the CLI is missing, does not run, or a newer one is published. */
export function installNeeded(report) {
  if (!report) return false;
  return !report.cvnPath || report.cvnUpdateAvailable === true || cliBroken(report);
}

/** Install CLI is known to be unneeded: a report says the CLI is there and current. */
export function installSkipped(report) {
  return Boolean(report) && !installNeeded(report);
}

/**
 * The pills of the step bar: always all six, numbered 1 to 6, so the count and the numbers never
 * change under the user. Install CLI is marked skipped while it is known to be unneeded and is
 * not the current step; a skipped step is never counted as done.
 */
export function stepBar(current, skipInstall) {
  return STEP_LABELS.map((label, index) => {
    const skipped = index === STEP.INSTALL_CLI && skipInstall && current !== STEP.INSTALL_CLI;
    return {
      index,
      label,
      number: index + 1,
      active: index === current,
      done: index < current && !skipped,
      skipped,
    };
  });
}

/** The document's title on a step: the step's name, then the application's. */
export function pageTitle(step) {
  return `${STEP_LABELS[step] ?? STEP_LABELS[STEP.WELCOME]} — Corvane Setup`;
}

const OUTCOME_STAGES = Object.freeze({
  installed: { stage: 'Installed', percent: 100 },
  cancelled: { stage: 'Cancelled', percent: 0 },
  failed: { stage: 'Failed', percent: 0 },
});

/**
 * The dialog's last stage for an install's answer, as its `outcome` says: "Installed",
 * "Cancelled" or "Failed". An answer without a known outcome (a host from before the key) is
 * Installed when it says `ok`, else Cancelled when the user pressed Cancel, else Failed.
 */
export function installOutcome(result, cancelPressed = false) {
  const said = result && typeof result.outcome === 'string' ? OUTCOME_STAGES[result.outcome] : undefined;
  if (said) return { ...said };
  if (result && result.ok === true) return { ...OUTCOME_STAGES.installed };
  return { ...(cancelPressed ? OUTCOME_STAGES.cancelled : OUTCOME_STAGES.failed) };
}

/** The host calls that the busy screen's Stop button can end (the CLI's own runs). */
export const STOPPABLE_COMMANDS = Object.freeze(['init_project', 'gather_extract', 'gather_apply']);

/**
 * Where Continue leads from `step` once that step's own work has succeeded: Prerequisites
 * skips Install CLI when no install is needed; Done stays (its Continue closes the window).
 */
export function nextStep(step, needInstall) {
  switch (step) {
    case STEP.PREREQUISITES:
      return needInstall ? STEP.INSTALL_CLI : STEP.NEW_PROJECT;
    case STEP.DONE:
      return STEP.DONE;
    default:
      return step + 1;
  }
}

/** Where Back leads from `step`: New project returns past Install CLI when it is not needed. */
export function previousStep(step, needInstall) {
  if (step === STEP.WELCOME) return STEP.WELCOME;
  if (step === STEP.NEW_PROJECT && !needInstall) return STEP.PREREQUISITES;
  return step - 1;
}

/**
 * The state as it must be drawn: Install CLI gives way to New project once no install is
 * needed, and New project proposes a product name from the folder when none is entered.
 * Returns the fields that change (none when the state is already settled).
 */
export function settle(state) {
  const changes = {};
  let step = state.step;
  if (step === STEP.INSTALL_CLI && !installNeeded(state.report)) step = changes.step = STEP.NEW_PROJECT;
  if (step === STEP.NEW_PROJECT && state.projectPath && !state.productName) {
    changes.productName = deriveProductName(state.projectPath);
  }
  return changes;
}

/** stdout, stderr and hint of a command result, the empty ones dropped, one blank line apart. */
export function resultText(result) {
  if (!result) return '';
  return [result.stdout, result.stderr, result.hint].filter(isNonEmptyString).join('\n\n');
}

/** The result text, or a word of our own when the host said nothing. */
export function resultTextOr(result) {
  const text = resultText(result);
  if (text) return text;
  return result && result.ok ? 'OK' : 'Failed';
}

const CONTROL_PLANE_SUFFIX = /-control-plane$/i;

/** A readable product name from a project folder path ("acme-survey_tool" -> "Acme Survey Tool"). */
export function deriveProductName(path) {
  const segments = asText(path)
    .split(/[/\\]/)
    .filter((segment) => segment.length > 0);
  if (segments.length === 0) return '';
  // macOS file systems may hand back decomposed names; the rules below expect composed letters.
  const base = segments[segments.length - 1].normalize('NFC').replace(CONTROL_PLANE_SUFFIX, '');
  if (!base) return '';
  return base
    .replace(/([\p{Ll}\p{Nd}])(\p{Lu})/gu, '$1 $2')
    .split(/[-_\s]+/u)
    .filter((word) => word.length > 0)
    .map((word) => {
      const [first, ...rest] = Array.from(word);
      return first.toUpperCase() + rest.join('').toLowerCase();
    })
    .join(' ');
}

/** Both fields of the New project form are needed before `cvn init` can run. */
export function projectFormValid(productName, projectPath) {
  return asText(productName).trim() !== '' && asText(projectPath).trim() !== '';
}

/** Extract needs a project, some requirements and an idle page. */
export function extractEnabled(state) {
  return Boolean(state.projectPath) && String(state.requirements || '').trim() !== '' && !state.busy;
}

/** The outline card is shown only while an outline is held and requirements are present. */
export function outlineShown(outline, requirements) {
  return outline !== null && outline !== undefined && asText(requirements).trim() !== '';
}

function scalarText(value) {
  return typeof value === 'string' || typeof value === 'number' ? String(value) : '';
}

function listOrDash(items) {
  return items.length ? items.join(', ') : '—';
}

/** What the outline card shows, as plain (unescaped) text. */
export function outlineCard(outline) {
  const doc = outline && typeof outline === 'object' && !Array.isArray(outline) ? outline : {};
  const heading = presentText(doc.product_name) || 'Outline';
  const tagline = presentText(doc.tagline) || presentText(doc.vision);
  const entries = Array.isArray(doc.requirements) ? doc.requirements : [];
  const rows = entries.map((entry) => {
    const item = entry && typeof entry === 'object' ? entry : {};
    return { id: scalarText(item.id), title: scalarText(item.title), shall: scalarText(item.shall) };
  });
  const domains = (Array.isArray(doc.domains) ? doc.domains : [])
    .map((domain) => (domain && typeof domain === 'object' ? scalarText(domain.name) : ''))
    .filter((name) => name !== '');
  const adrs = (Array.isArray(doc.adrs) ? doc.adrs : [])
    .map((adr) => {
      if (!adr || typeof adr !== 'object') return '';
      return scalarText(adr.id) || scalarText(adr.title);
    })
    .filter((label) => label !== '');
  return {
    heading,
    tagline,
    rows,
    summary: `Domains: ${listOrDash(domains)} · ADRs: ${listOrDash(adrs)}`,
  };
}

/** Bar width for a progress value: a number within 0…100 whatever the host sent. */
export function clampPercent(percent) {
  const value = Number(percent);
  if (!Number.isFinite(value)) return 0;
  return Math.min(100, Math.max(0, value));
}

/** Only web addresses are worth handing to the system opener or placing in an href. */
export function isWebUrl(url) {
  return typeof url === 'string' && /^https?:\/\/\S+$/i.test(url);
}

/** The AppLinks record, each key falling back to the built-in default. */
export function linksWithDefaults(answer) {
  const given = answer && typeof answer === 'object' ? answer : {};
  const pick = (key) => (isNonEmptyString(given[key]) ? given[key] : DEFAULT_LINKS[key]);
  return { docs: pick('docs'), walkthrough: pick('walkthrough'), cliRepo: pick('cliRepo') };
}

/** The message shown when the update check cannot run. */
export function updateFailureMessage(error) {
  return (
    'Could not check for updates from this build.\n\n' +
    `${asText(error)}\n\n` +
    `Use the packaged app from Applications, or download ${MACOS_INSTALLER_URL}`
  );
}

/** The operating system the page runs on, as the Welcome screen names it; empty when unknown. */
export function platformName(userAgent) {
  const ua = asText(userAgent);
  if (/Macintosh|Mac OS X/.test(ua)) return 'macOS';
  if (/Windows/.test(ua)) return 'Windows';
  if (/Linux|X11/.test(ua)) return 'Linux';
  return '';
}

/** The platform of a prerequisite report (`linux`, `macos`, `windows`) as people write it. */
export function platformLabel(platform) {
  const known = { linux: 'Linux', macos: 'macOS', darwin: 'macOS', windows: 'Windows' };
  const text = asText(platform);
  return known[text.toLowerCase()] ?? text;
}

/** The update button exists only where the update framework does. */
export function showsUpdateButton(userAgent) {
  return /mac/i.test(asText(userAgent));
}
