import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  doneScreen,
  gatherScreen,
  installCliScreen,
  newProjectScreen,
  prerequisitesScreen,
  stepBarHtml,
  welcomeScreen,
} from '../../ui/src/screens.js';
import { initialState, stepBar } from '../../ui/src/logic.js';

const HOSTILE = '<b>x</b>';

// A screen drawn from a state: its markup and Continue's text.
const draw = (screen, state) => ({ html: screen.html(state), next: screen.next(state) });

function baseState(overrides = {}) {
  return {
    ...initialState(),
    links: { docs: 'https://d.example/docs/', walkthrough: 'https://w.example/', cliRepo: 'https://r.example/cli' },
    ...overrides,
  };
}

function report(overrides = {}) {
  return {
    platform: 'linux',
    pythonPath: '/usr/bin/python3',
    pythonVersion: 'Python 3.11.7',
    pythonOk: true,
    pipxAvailable: true,
    cvnPath: '/home/u/.local/bin/cvn',
    cvnVersion: 'cvn 1.0.0',
    cvnLatestVersion: '1.0.0',
    cvnUpdateAvailable: false,
    notes: [],
    ...overrides,
  };
}

/** The opening tag of the element with that id, or null. */
function tagOf(html, id) {
  const match = html.match(new RegExp(`<[a-z]+ [^>]*id="${id}"[^>]*>`));
  return match ? match[0] : null;
}

function textOfButton(html, id) {
  const match = html.match(new RegExp(`id="${id}"[^>]*>([^<]*)<`));
  return match ? match[1] : null;
}

function assertNoMarkup(html) {
  assert.ok(!html.includes('<b>'), `raw markup leaked into:\n${html}`);
  assert.ok(html.includes('&lt;b&gt;x&lt;/b&gt;'), 'escaped text missing');
}

describe('host and user text is shown as text', () => {
  const screens = [
    [
      'prerequisites rows, platform and notes',
      () =>
        draw(prerequisitesScreen,
          baseState({
            step: 1,
            report: report({
              platform: HOSTILE,
              pythonPath: HOSTILE,
              pythonVersion: HOSTILE,
              cvnPath: HOSTILE,
              cvnVersion: HOSTILE,
              cvnLatestVersion: HOSTILE,
              cvnUpdateAvailable: true,
              notes: [HOSTILE],
            }),
          }),
        ),
    ],
    ['prerequisites log', () => draw(prerequisitesScreen, baseState({ step: 1, report: report(), logText: HOSTILE }))],
    ['install log', () => draw(installCliScreen, baseState({ step: 2, report: report(), logText: HOSTILE }))],
    ['gather project line and requirements', () => draw(gatherScreen, baseState({ step: 4, projectPath: HOSTILE, requirements: HOSTILE }))],
    [
      'outline card',
      () =>
        draw(gatherScreen,
          baseState({
            step: 4,
            projectPath: '/p',
            requirements: 'r',
            outline: {
              product_name: HOSTILE,
              tagline: HOSTILE,
              requirements: [{ id: HOSTILE, title: HOSTILE, shall: HOSTILE }],
              domains: [{ name: HOSTILE }],
              adrs: [{ id: HOSTILE }],
            },
          }),
        ),
    ],
    ['done project path', () => draw(doneScreen, baseState({ step: 5, projectPath: HOSTILE }))],
    ['step labels', () => ({ html: stepBarHtml([{ number: 1, label: HOSTILE, active: true, done: false }]) })],
  ];
  for (const [name, build] of screens) {
    it(name, () => assertNoMarkup(build().html));
  }

  it('puts input values in attribute form', () => {
    const { html } = draw(newProjectScreen, baseState({ step: 3, projectPath: `/tmp/"a'<b>`, productName: `O'Neil "&" Co` }));
    assert.match(tagOf(html, 'project-path'), /value="\/tmp\/&quot;a&#39;&lt;b&gt;"/);
    assert.match(tagOf(html, 'product-name'), /value="O&#39;Neil &quot;&amp;&quot; Co"/);
  });

  it('keeps a closing textarea tag inside the requirements as text', () => {
    const { html } = draw(gatherScreen, baseState({ step: 4, projectPath: '/p', requirements: '</textarea><b>x</b>' }));
    assert.equal(html.match(/<\/textarea>/g).length, 1);
  });

  it('does not put a non-web repository address into the link', () => {
    const { html } = draw(installCliScreen, baseState({ step: 2, report: report(), links: { cliRepo: 'javascript:alert(1)' } }));
    assert.match(tagOf(html, 'cli-repo-link'), /href="#"/);
  });
});

describe('prerequisites screen', () => {
  const rows = [
    // name, report overrides, install button text (null: none), disabled, continue label
    ['CLI missing', { cvnPath: null, cvnVersion: null }, 'Install cvn', false, 'Continue'],
    ['update available', { cvnUpdateAvailable: true, cvnLatestVersion: '1.2.0' }, 'Upgrade cvn', false, 'Continue'],
    ['up to date', {}, null, null, 'Continue'],
    ['no Python', { pythonOk: false, pythonPath: null, pythonVersion: null, cvnPath: null }, 'Install cvn', true, 'I installed Python — re-check'],
  ];
  for (const [name, overrides, label, disabled, next] of rows) {
    it(name, () => {
      const screen = draw(prerequisitesScreen, baseState({ step: 1, report: report(overrides) }));
      assert.equal(textOfButton(screen.html, 'btn-install-prereq'), label);
      if (label) assert.equal(/\sdisabled/.test(tagOf(screen.html, 'btn-install-prereq')), disabled);
      assert.equal(screen.next, next);
    });
  }

  it('disables both buttons while busy', () => {
    const { html } = draw(prerequisitesScreen, baseState({ step: 1, busy: true, report: report({ cvnPath: null }) }));
    assert.match(tagOf(html, 'btn-install-prereq'), /\sdisabled/);
    assert.match(tagOf(html, 'btn-recheck'), /\sdisabled/);
  });

  const metas = [
    ['update text', { cvnUpdateAvailable: true, cvnLatestVersion: '1.2.0' }, 'cvn 1.0.0 · update 1.2.0 available · /home/u/.local/bin/cvn'],
    ['up to date text', {}, 'cvn 1.0.0 · up to date · /home/u/.local/bin/cvn'],
    ['latest unknown', { cvnLatestVersion: null, cvnVersion: null }, 'installed · /home/u/.local/bin/cvn'],
    ['not installed', { cvnPath: null, cvnVersion: null }, 'Not installed'],
    ['python without path', { pythonPath: null }, 'Python 3.11.7<'],
    ['python missing', { pythonVersion: null, pythonPath: null, pythonOk: false }, 'Not found'],
    ['pipx missing', { pipxAvailable: false }, 'Missing — install will use pip --user'],
  ];
  for (const [name, overrides, expected] of metas) {
    it(`shows ${name}`, () => {
      const { html } = draw(prerequisitesScreen, baseState({ step: 1, report: report(overrides) }));
      assert.ok(html.includes(expected), `${expected} not in\n${html}`);
    });
  }

  it('names the platform as Welcome does', () => {
    const { html } = draw(prerequisitesScreen, baseState({ step: 1, report: report() }));
    assert.ok(html.includes('<p class="lead">Detected on <strong>Linux</strong>. Fix anything red, then continue.</p>'));
  });

  it('draws every log box focusable and named, and no live region', () => {
    const { html } = draw(prerequisitesScreen, baseState({ step: 1, report: report(), logText: 'x' }));
    assert.match(tagOf(html, 'prereq-log'), /tabindex="0"/);
    assert.match(tagOf(html, 'prereq-log'), /aria-label="Output"/);
    assert.doesNotMatch(html, /aria-live/);
  });

  it('hides the notes box when there are no notes and lists each note otherwise', () => {
    const empty = draw(prerequisitesScreen, baseState({ step: 1, report: report() })).html;
    assert.match(empty, /<div class="notes"[^>]*><\/div>/);
    const notes = draw(prerequisitesScreen, baseState({ step: 1, report: report({ notes: ['one', 'two'] }) })).html;
    assert.match(notes, /<p>one<\/p><p>two<\/p>/);
  });
});

describe('install CLI and new project screens', () => {
  const cases = [
    [{ cvnPath: null }, 'Installs', 'Install cvn', 'Skip for now'],
    [{ cvnUpdateAvailable: true }, 'Upgrades', 'Upgrade cvn', 'Continue'],
  ];
  for (const [overrides, lead, button, next] of cases) {
    it(`${button} / ${next}`, () => {
      const screen = draw(installCliScreen, baseState({ step: 2, report: report({ pythonOk: false, ...overrides }) }));
      assert.ok(screen.html.includes(`<p class="lead">${lead} <code>cvn</code> from`));
      assert.equal(textOfButton(screen.html, 'btn-install'), button);
      // The Python state does not lock the install here.
      assert.doesNotMatch(tagOf(screen.html, 'btn-install'), /\sdisabled/);
      assert.equal(screen.next, next);
    });
  }

  it('offers "Install from a file…" beside the install button, locked while busy', () => {
    for (const busy of [false, true]) {
      const screen = draw(installCliScreen, baseState({ step: 2, busy, report: report({ cvnPath: null }) }));
      assert.equal(textOfButton(screen.html, 'btn-install-file'), 'Install from a file…');
      assert.match(tagOf(screen.html, 'btn-install-file'), /class="btn secondary"/);
      assert.equal(/\sdisabled/.test(tagOf(screen.html, 'btn-install-file')), busy);
    }
  });

  it('keeps the force box and reads "Continue to gather"', () => {
    const screen = draw(newProjectScreen, baseState({ step: 3, forceInit: true }));
    assert.match(tagOf(screen.html, 'force-init'), /\schecked/);
    assert.equal(screen.next, 'Continue to gather');
  });
});

describe('gather screen', () => {
  const outline = { product_name: 'Desk', requirements: [] };
  const cases = [
    // name, state, extract enabled, card visible (null: absent), locked note visible
    ['no project', { requirements: 'r' }, false, null, true],
    ['no requirements', { projectPath: '/p' }, false, null, true],
    ['ready to extract', { projectPath: '/p', requirements: 'r' }, true, null, true],
    ['busy', { projectPath: '/p', requirements: 'r', busy: true }, false, null, true],
    ['outline shown', { projectPath: '/p', requirements: 'r', outline }, true, true, false],
    ['outline held, requirements emptied', { projectPath: '/p', requirements: '  ', outline }, false, false, true],
  ];
  for (const [name, overrides, extract, card, locked] of cases) {
    it(name, () => {
      const { html, next } = draw(gatherScreen, baseState({ step: 4, ...overrides }));
      assert.equal(!/\sdisabled/.test(tagOf(html, 'btn-extract')), extract);
      const cardTag = tagOf(html, 'outline-card');
      if (card === null) assert.equal(cardTag, null);
      else assert.equal(!/\shidden/.test(cardTag), card);
      assert.equal(!/\shidden/.test(tagOf(html, 'outline-locked')), locked);
      assert.equal(next, 'Confirm & write drafts');
    });
  }

  it('asks for a project folder when none is chosen', () => {
    assert.ok(draw(gatherScreen, baseState({ step: 4 })).html.includes('Pick a project folder on the previous step first.'));
  });

  it('shows a lone row for an outline without requirements', () => {
    const { html } = draw(gatherScreen, baseState({ step: 4, projectPath: '/p', requirements: 'r', outline }));
    assert.ok(html.includes('No requirements in outline'));
    assert.ok(html.includes('Domains: — · ADRs: —'));
  });
});

describe('done screen', () => {
  it('without a project: placeholder path, optional gather line, no folder button', () => {
    const { html, next } = draw(doneScreen, baseState({ step: 5 }));
    assert.ok(html.includes('<code>cd &lt;project&gt;</code> then <code>cvn</code>'));
    assert.ok(html.includes('Optional: <code>cvn gather run "…requirements…"</code> for a Quorvex-shaped pack, then human-approve'));
    assert.equal(tagOf(html, 'btn-folder'), null);
    assert.equal(next, 'Close');
  });

  it('with drafts written: the review line and the folder button', () => {
    const { html } = draw(doneScreen, baseState({ step: 5, projectPath: '/p/app', draftsWritten: true }));
    assert.ok(html.includes('<code>cd /p/app</code>'));
    assert.ok(html.includes('Review the Quorvex-shaped drafts under specs/, then human-approve before agents implement'));
    assert.equal(textOfButton(html, 'btn-folder'), 'Open project folder');
    assert.match(tagOf(html, 'folder-error'), /\shidden/);
  });

  it('shows the folder error from the state, escaped', () => {
    const { html } = draw(doneScreen, baseState({ step: 5, projectPath: '/p/app', doneError: 'No <such> folder' }));
    assert.doesNotMatch(tagOf(html, 'folder-error'), /\shidden/);
    assert.ok(html.includes('>No &lt;such&gt; folder</div>'));
  });
});

describe('step bar markup', () => {
  it('numbers the pills and marks active, done and skipped', () => {
    const html = stepBarHtml(stepBar(3, true));
    assert.ok(html.includes('<li class="step-pill done">2. Prerequisites</li>'));
    // A skipped step says so in words as well as in its looks.
    assert.ok(html.includes('<li class="step-pill skipped">3. Install CLI<span class="visually-hidden"> (not needed)</span></li>'));
    assert.ok(html.includes('<li class="step-pill active" aria-current="step">4. New project</li>'));
    assert.ok(html.includes('<li class="step-pill">6. Done</li>'));
  });
});

describe('welcomeScreen', () => {
  it('names the platform the page runs on under Check, and nothing it does not run on', () => {
    const linux = welcomeScreen.html(baseState(), 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15');
    assert.match(linux, /<strong>Check<\/strong> Python 3\.11\+ and tools<span class="meta">Linux<\/span>/);
    assert.doesNotMatch(linux, /macOS|Windows/);
    const mac = welcomeScreen.html(baseState(), 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)');
    assert.match(mac, /<span class="meta">macOS<\/span>/);
    assert.doesNotMatch(welcomeScreen.html(baseState(), 'unknown'), /<span class="meta">/);
  });
});
