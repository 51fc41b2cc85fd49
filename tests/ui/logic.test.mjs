import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  STEP,
  STEP_LABELS,
  clampPercent,
  deriveProductName,
  escapeAttr,
  escapeHtml,
  initialState,
  installNeeded,
  linksWithDefaults,
  nextStep,
  outlineCard,
  outlineShown,
  platformName,
  previousStep,
  projectFormValid,
  resultText,
  resultTextOr,
  settle,
  showsUpdateButton,
  stepBar,
  installSkipped,
  pageTitle,
  platformLabel,
  installOutcome,
  updateFailureMessage,
} from '../../ui/src/logic.js';

describe('escapeHtml / escapeAttr', () => {
  const cases = [
    // input, text form, attribute form
    ['plain', 'plain', 'plain'],
    ['<b>bold</b>', '&lt;b&gt;bold&lt;/b&gt;', '&lt;b&gt;bold&lt;/b&gt;'],
    ['a & b', 'a &amp; b', 'a &amp; b'],
    ['&lt;', '&amp;lt;', '&amp;lt;'],
    ['say "hi"', 'say &quot;hi&quot;', 'say &quot;hi&quot;'],
    ["it's", "it's", 'it&#39;s'],
    ['"><img src=x onerror=alert(1)>', '&quot;&gt;&lt;img src=x onerror=alert(1)&gt;', '&quot;&gt;&lt;img src=x onerror=alert(1)&gt;'],
    [null, '', ''],
    [undefined, '', ''],
    [42, '42', '42'],
  ];
  for (const [input, text, attr] of cases) {
    it(`escapes ${JSON.stringify(input)}`, () => {
      assert.equal(escapeHtml(input), text);
      assert.equal(escapeAttr(input), attr);
    });
  }
});

describe('stepBar', () => {
  const labels = (pills) => pills.map((p) => `${p.number}. ${p.label}`);
  const SIX = ['1. Welcome', '2. Prerequisites', '3. Install CLI', '4. New project', '5. Gather specs', '6. Done'];

  it('always numbers the same six steps, whether an install is needed, not needed or unknown', () => {
    for (const current of [0, 1, 2, 3, 4, 5]) {
      for (const skipInstall of [false, true]) {
        assert.deepEqual(labels(stepBar(current, skipInstall)), SIX, `step ${current}, skip ${skipInstall}`);
      }
    }
  });

  // [current step, install skipped, expected flags by label: active, done, skipped]
  const cases = [
    [1, false, { Welcome: 'done', Prerequisites: 'active', 'Install CLI': '' }],
    [1, true, { Welcome: 'done', Prerequisites: 'active', 'Install CLI': 'skipped' }],
    [3, true, { Prerequisites: 'done', 'Install CLI': 'skipped', 'New project': 'active', Done: '' }],
    [3, false, { 'Install CLI': 'done', 'New project': 'active' }],
    // Install CLI while it is the current step is never shown as skipped.
    [2, true, { Prerequisites: 'done', 'Install CLI': 'active', 'New project': '' }],
    [5, true, { 'Gather specs': 'done', 'Install CLI': 'skipped', Done: 'active' }],
  ];
  for (const [current, skipInstall, expected] of cases) {
    it(`step ${current}${skipInstall ? ' with Install CLI skipped' : ''}`, () => {
      const pills = stepBar(current, skipInstall);
      for (const [label, flag] of Object.entries(expected)) {
        const pill = pills.find((p) => p.label === label);
        const flags = ['active', 'done', 'skipped'].filter((name) => pill[name]).join(' ');
        assert.equal(flags, flag, label);
      }
    });
  }
});

describe('installSkipped, pageTitle, platformLabel, installOutcome', () => {
  it('skips Install CLI only when a report says the CLI is current', () => {
    assert.equal(installSkipped(null), false);
    assert.equal(installSkipped({ cvnPath: null, cvnUpdateAvailable: false }), false);
    assert.equal(installSkipped({ cvnPath: '/b/cvn', cvnUpdateAvailable: true }), false);
    assert.equal(installSkipped({ cvnPath: '/b/cvn', cvnUpdateAvailable: false }), true);
  });

  it('names the step in the title, with an em dash', () => {
    assert.equal(pageTitle(1), 'Prerequisites \u2014 Corvane Setup');
    assert.equal(pageTitle(5), 'Done \u2014 Corvane Setup');
    assert.equal(pageTitle(0), 'Welcome \u2014 Corvane Setup');
  });

  const platforms = [
    ['linux', 'Linux'],
    ['macos', 'macOS'],
    ['Windows', 'Windows'],
    ['plan9', 'plan9'],
    [null, ''],
  ];
  for (const [given, shown] of platforms) {
    it(`writes the platform ${given} as ${JSON.stringify(shown)}`, () => assert.equal(platformLabel(given), shown));
  }

  // The outcome key decides; no text of the answer is read.
  const results = [
    [{ ok: true, outcome: 'installed', stderr: '' }, 'Installed', 100],
    [{ ok: false, outcome: 'cancelled', stderr: 'Install cancelled.' }, 'Cancelled', 0],
    [{ ok: false, outcome: 'cancelled', stderr: 'Der Vorgang wurde abgebrochen.' }, 'Cancelled', 0],
    [{ ok: false, outcome: 'failed', stderr: 'Install cancelled.' }, 'Failed', 0],
    [{ ok: false, outcome: 'failed', cause: 'offline', stderr: 'pipx failed', hint: 'Install failed.' }, 'Failed', 0],
    [{ ok: false, outcome: 'failed' }, 'Failed', 0, true],
    [{ ok: true, outcome: 'installed' }, 'Installed', 100, true],
    // A host from before the key: its words are still not read.
    [{ ok: false, stderr: 'Install cancelled.' }, 'Failed', 0],
    [{ ok: false, stderr: 'pipx failed' }, 'Cancelled', 0, true],
    [{ ok: true, stderr: '' }, 'Installed', 100, true],
    [{ ok: false, outcome: 'exploded' }, 'Failed', 0],
    [null, 'Failed', 0],
  ];
  for (const [result, stage, percent, cancelPressed = false] of results) {
    it(`ends an install answered ${JSON.stringify(result)}${cancelPressed ? ' after Cancel' : ''} on ${stage}`, () => {
      assert.deepEqual(installOutcome(result, cancelPressed), { stage, percent });
    });
  }
});

describe('installNeeded', () => {
  const cases = [
    ['no report yet', null, false],
    ['CLI missing', { cvnPath: null, cvnUpdateAvailable: false }, true],
    ['CLI current', { cvnPath: '/u/bin/cvn', cvnUpdateAvailable: false }, false],
    ['update published', { cvnPath: '/u/bin/cvn', cvnUpdateAvailable: true }, true],
  ];
  for (const [name, report, expected] of cases) {
    it(name, () => assert.equal(installNeeded(report), expected));
  }
});

describe('resultText', () => {
  const cases = [
    [{ ok: true, stdout: 'out', stderr: 'err', hint: 'do this' }, 'out\n\nerr\n\ndo this', 'out\n\nerr\n\ndo this'],
    [{ ok: false, stdout: '', stderr: 'err', hint: null }, 'err', 'err'],
    [{ ok: false, stdout: 'out', stderr: '', hint: 'hint' }, 'out\n\nhint', 'out\n\nhint'],
    [{ ok: true, stdout: '', stderr: '', hint: null }, '', 'OK'],
    [{ ok: false, stdout: '', stderr: '', hint: null }, '', 'Failed'],
    [null, '', 'Failed'],
  ];
  for (const [result, text, shown] of cases) {
    it(`joins ${JSON.stringify(result)}`, () => {
      assert.equal(resultText(result), text);
      assert.equal(resultTextOr(result), shown);
    });
  }
});

describe('deriveProductName', () => {
  const cases = [
    ['acme-survey_tool', 'Acme Survey Tool'],
    ['/Users/you/projects/FollowUp-control-plane', 'Follow Up'],
    ['/Users/you/projects/followup', 'Followup'],
    ['C:\\work\\FollowUp-CONTROL-PLANE\\', 'Follow Up'],
    ['/mixed\\sep/last_one/', 'Last One'],
    ['/srv/-control-plane', ''],
    ['control-plane', 'Control Plane'],
    ['a-control-plane-control-plane', 'A Control Plane'],
    ['', ''],
    ['///', ''],
    ['my2Cents', 'My2 Cents'],
    // Decomposed names (as macOS may give them) come out composed, and split like composed ones.
    ['/Users/you/Cafe\u0301Bar', 'Caf\u00E9 Bar'],
    ['/Users/you/e\u0301cole-control-plane', '\u00C9cole'],
    ['ALLCAPS', 'Allcaps'],
    ['foo--bar__baz', 'Foo Bar Baz'],
    ['/p/  my  app  ', 'My App'],
    ['/p/ \t ', ''],
    ['ÉclairBakery', 'Éclair Bakery'],
  ];
  for (const [path, name] of cases) {
    it(`${JSON.stringify(path)} -> ${JSON.stringify(name)}`, () => assert.equal(deriveProductName(path), name));
  }
});

describe('projectFormValid / outlineShown', () => {
  it('needs both trimmed fields', () => {
    assert.equal(projectFormValid('Name', '/p'), true);
    assert.equal(projectFormValid('  ', '/p'), false);
    assert.equal(projectFormValid('Name', ' \n'), false);
  });

  it('shows the outline only with requirements present', () => {
    assert.equal(outlineShown({ product_name: 'X' }, 'req'), true);
    assert.equal(outlineShown({ product_name: 'X' }, '   '), false);
    assert.equal(outlineShown(null, 'req'), false);
  });
});

describe('outlineCard', () => {
  it('reads a full outline', () => {
    const card = outlineCard({
      product_name: 'Survey Desk',
      tagline: 'Fast results',
      vision: 'ignored when a tagline exists',
      requirements: [
        { id: 'REQ-1', title: 'Capture results', shall: 'The system SHALL capture results.' },
        { id: 'REQ-2', title: 'Publish' },
      ],
      domains: [{ name: 'survey' }, { name: '' }, { name: 'results' }],
      adrs: [{ id: 'ADR-1', title: 'SQLite' }, { title: 'Offline first' }, {}],
    });
    assert.equal(card.heading, 'Survey Desk');
    assert.equal(card.tagline, 'Fast results');
    assert.deepEqual(card.rows, [
      { id: 'REQ-1', title: 'Capture results', shall: 'The system SHALL capture results.' },
      { id: 'REQ-2', title: 'Publish', shall: '' },
    ]);
    assert.equal(card.summary, 'Domains: survey, results · ADRs: ADR-1, Offline first');
  });

  const fallbacks = [
    ['empty object', {}, 'Outline', '', 'Domains: — · ADRs: —'],
    ['vision stands in for tagline', { vision: 'A vision' }, 'Outline', 'A vision', 'Domains: — · ADRs: —'],
    ['blank name falls back', { product_name: '  ' }, 'Outline', '', 'Domains: — · ADRs: —'],
    ['lists of the wrong type', { domains: 'x', adrs: 5, requirements: {} }, 'Outline', '', 'Domains: — · ADRs: —'],
    ['not an object at all', ['a'], 'Outline', '', 'Domains: — · ADRs: —'],
    ['only nameless domains', { domains: [{ name: '' }, {}] }, 'Outline', '', 'Domains: — · ADRs: —'],
  ];
  for (const [name, outline, heading, tagline, summary] of fallbacks) {
    it(name, () => {
      const card = outlineCard(outline);
      assert.equal(card.heading, heading);
      assert.equal(card.tagline, tagline);
      assert.deepEqual(card.rows, []);
      assert.equal(card.summary, summary);
    });
  }
});

describe('clampPercent', () => {
  const cases = [
    [0, 0],
    [42, 42],
    [100, 100],
    [140, 100],
    [-5, 0],
    ['30', 30],
    [undefined, 0],
    [Number.NaN, 0],
  ];
  for (const [input, expected] of cases) {
    it(`${String(input)} -> ${expected}`, () => assert.equal(clampPercent(input), expected));
  }
});

describe('start-up settings', () => {
  it('falls back to the built-in links, key by key', () => {
    assert.deepEqual(linksWithDefaults(null), {
      docs: 'https://corvane.dev/docs/',
      walkthrough: 'https://github.com/corvane/corvane-cli/blob/main/docs/walkthrough.md',
      cliRepo: 'https://github.com/corvane/corvane-cli',
    });
    assert.equal(linksWithDefaults({ docs: 'http://127.0.0.1:9/docs/', walkthrough: '' }).docs, 'http://127.0.0.1:9/docs/');
    assert.equal(
      linksWithDefaults({ docs: 'http://127.0.0.1:9/docs/', walkthrough: '' }).walkthrough,
      'https://github.com/corvane/corvane-cli/blob/main/docs/walkthrough.md',
    );
  });

  it('words the update failure with the error and the installer address', () => {
    assert.equal(
      updateFailureMessage('Updater not ready'),
      'Could not check for updates from this build.\n\nUpdater not ready\n\n' +
        'Use the packaged app from Applications, or download https://corvane.dev/downloads/Corvane-Setup-macos.dmg',
    );
  });

  const agents = [
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15', true],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)', false],
    ['something MAC-like', true],
  ];
  for (const [agent, shown] of agents) {
    it(`update button ${shown ? 'shown' : 'hidden'} for ${agent}`, () => assert.equal(showsUpdateButton(agent), shown));
  }
});

describe('nextStep / previousStep', () => {
  // from, install needed, Continue leads to, Back leads to
  const cases = [
    [STEP.WELCOME, false, STEP.PREREQUISITES, STEP.WELCOME],
    [STEP.WELCOME, true, STEP.PREREQUISITES, STEP.WELCOME],
    [STEP.PREREQUISITES, false, STEP.NEW_PROJECT, STEP.WELCOME],
    [STEP.PREREQUISITES, true, STEP.INSTALL_CLI, STEP.WELCOME],
    [STEP.INSTALL_CLI, true, STEP.NEW_PROJECT, STEP.PREREQUISITES],
    [STEP.INSTALL_CLI, false, STEP.NEW_PROJECT, STEP.PREREQUISITES],
    [STEP.NEW_PROJECT, false, STEP.GATHER, STEP.PREREQUISITES],
    [STEP.NEW_PROJECT, true, STEP.GATHER, STEP.INSTALL_CLI],
    [STEP.GATHER, false, STEP.DONE, STEP.NEW_PROJECT],
    [STEP.GATHER, true, STEP.DONE, STEP.NEW_PROJECT],
    [STEP.DONE, false, STEP.DONE, STEP.GATHER],
  ];
  for (const [from, needInstall, forward, backward] of cases) {
    it(`from ${STEP_LABELS[from]} with install ${needInstall ? '' : 'not '}needed`, () => {
      assert.equal(nextStep(from, needInstall), forward);
      assert.equal(previousStep(from, needInstall), backward);
    });
  }
});

describe('settle', () => {
  const upToDate = { cvnPath: '/bin/cvn', cvnUpdateAvailable: false };
  const missing = { cvnPath: null, cvnUpdateAvailable: false };
  const cases = [
    ['Install CLI gives way once installed', { step: STEP.INSTALL_CLI, report: upToDate }, { step: STEP.NEW_PROJECT }],
    ['Install CLI stays while needed', { step: STEP.INSTALL_CLI, report: missing }, {}],
    ['Install CLI gives way without a report', { step: STEP.INSTALL_CLI, report: null }, { step: STEP.NEW_PROJECT }],
    [
      'skipping to New project also proposes a name',
      { step: STEP.INSTALL_CLI, report: upToDate, projectPath: '/w/acme-control-plane', productName: '' },
      { step: STEP.NEW_PROJECT, productName: 'Acme' },
    ],
    ['New project proposes a name from the folder', { step: STEP.NEW_PROJECT, projectPath: '/w/survey_tool', productName: '' }, { productName: 'Survey Tool' }],
    ['an entered name is kept', { step: STEP.NEW_PROJECT, projectPath: '/w/survey_tool', productName: 'Mine' }, {}],
    ['no folder, no name', { step: STEP.NEW_PROJECT, projectPath: '', productName: '' }, {}],
    ['other steps leave the name alone', { step: STEP.GATHER, projectPath: '/w/survey_tool', productName: '' }, {}],
  ];
  for (const [title, fields, changes] of cases) {
    it(title, () => {
      const state = { ...initialState(), ...fields };
      const before = structuredClone(state);
      assert.deepEqual(settle(state), changes);
      assert.deepEqual(state, before, 'settle only reports; it does not change the state');
    });
  }
});

describe('platformName', () => {
  const cases = [
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.0 Safari/605.1.15', 'Linux'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)', 'macOS'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)', 'Windows'],
    ['Node.js/22', ''],
    [undefined, ''],
  ];
  for (const [ua, expected] of cases) {
    it(`${String(ua).slice(0, 40)} → ${expected || '(nothing)'}`, () => {
      assert.equal(platformName(ua), expected);
    });
  }
});
