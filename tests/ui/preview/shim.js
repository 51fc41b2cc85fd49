// A fake native host for previewing the page in an ordinary browser.
// Query parameters:
//   report=fresh|ok|update|nopython|hostile   what check_prerequisites answers (default fresh)
//   install=ok|fail|reject|hang               how install_cli ends (default ok)
//   extract=ok|none|empty                     what gather_extract answers (default ok)
//   init=ok|fail|hang                         how init_project ends (default ok)
//   folder=ok|fail                            what open_folder answers (default fail)
//   ua=mac                                    pretend to be macOS (shows the update button)
//   do=ACTIONS                                actions run after start-up, separated by ';':
//        click:ID  dblclick:ID  type:ID=TEXT  wait:MS  lines:N (N install lines at once)
(function () {
  const params = new URLSearchParams(location.search);
  const pick = (name, fallback) => params.get(name) || fallback;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  if (pick('ua', '') === 'mac') {
    Object.defineProperty(navigator, 'userAgent', { value: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)' });
  }

  const reports = {
    fresh: {
      platform: 'linux', pythonPath: '/usr/bin/python3', pythonVersion: 'Python 3.11.7', pythonOk: true,
      pipxAvailable: false, cvnPath: null, cvnVersion: null, cvnLatestVersion: '0.4.2', cvnUpdateAvailable: false,
      notes: ['pipx not found — install will fall back to `python -m pip install --user`.'],
    },
    ok: {
      platform: 'linux', pythonPath: '/usr/bin/python3', pythonVersion: 'Python 3.11.7', pythonOk: true,
      pipxAvailable: true, cvnPath: '/home/dev/.local/bin/cvn', cvnVersion: 'cvn 0.4.2', cvnLatestVersion: '0.4.2',
      cvnUpdateAvailable: false, notes: [],
    },
    update: {
      platform: 'linux', pythonPath: '/usr/bin/python3', pythonVersion: 'Python 3.11.7', pythonOk: true,
      pipxAvailable: true, cvnPath: '/home/dev/.local/bin/cvn', cvnVersion: 'cvn 0.3.9', cvnLatestVersion: '0.4.2',
      cvnUpdateAvailable: true, notes: [],
    },
    nopython: {
      platform: 'linux', pythonPath: null, pythonVersion: null, pythonOk: false, pipxAvailable: false,
      cvnPath: null, cvnVersion: null, cvnLatestVersion: null, cvnUpdateAvailable: false,
      notes: ['Python 3.11+ is required. Install from https://www.python.org/downloads/ then re-check.'],
    },
    hostile: {
      platform: '<b>linux</b>', pythonPath: '/opt/<i>py</i>/bin/python3', pythonVersion: 'Python 3.12.1 <script>', pythonOk: true,
      pipxAvailable: true, cvnPath: '/tmp/<img src=x>/cvn', cvnVersion: 'cvn <b>9</b>', cvnLatestVersion: '10 & up',
      cvnUpdateAvailable: true, notes: ['<em>note</em> & more'],
    },
  };
  let report = reports[pick('report', 'fresh')];

  const outline = {
    product_name: 'Acme Survey Tool',
    tagline: 'A local survey desk with instant results',
    requirements: [
      { id: 'REQ-001', title: 'Capture survey results', shall: 'The system SHALL capture survey results from native mobile operators within the same session.' },
      { id: 'REQ-002', title: 'Anonymous public web', shall: 'The system SHALL accept anonymous responses from the public web form.' },
      { id: 'REQ-003', title: 'Instant results', shall: 'The system SHALL show aggregated results within one second of a response.' },
    ],
    domains: [{ name: 'survey' }, { name: 'results' }],
    adrs: [{ id: 'ADR-001', title: 'SQLite storage' }],
  };

  const emit = (payload) => window.__corvane.dispatch([{ event: 'install-progress', payload }]);

  async function install() {
    const mode = pick('install', 'ok');
    emit({ stage: 'Preparing', percent: 2, line: 'Using Python 3.11.7 at /usr/bin/python3', done: false });
    await sleep(200);
    emit({ stage: 'Downloading CLI', percent: 12, line: 'Downloading corvane-cli main…', done: false });
    await sleep(200);
    emit({ stage: 'Extracting', percent: 30, line: 'Unpacking cli-main.tar.gz', done: false });
    const lines = ['Collecting corvane-cli', '  Downloading rich-13.7.1-py3-none-any.whl (240 kB)', 'Collecting textual>=0.58', 'Building wheel for corvane-cli (pyproject.toml): started', 'Building wheel for corvane-cli (pyproject.toml): finished with status \'done\'', 'Installing collected packages: rich, textual, corvane-cli'];
    let percent = 40;
    for (const line of lines) {
      percent += 6;
      emit({ stage: 'Installing CLI', percent, line, done: false });
      await sleep(80);
    }
    if (mode === 'hang') return new Promise(() => {});
    if (mode === 'reject') throw new Error('install_cli: the host went away');
    if (mode === 'fail') {
      emit({ stage: 'Failed', percent: 0, line: 'pip install exited with status 1', done: true });
      return { ok: false, stdout: '', stderr: 'pip install exited with status 1', hint: 'Check your network connection, then retry.' };
    }
    emit({ stage: 'Verifying', percent: 96, line: 'cvn 0.4.2', done: false });
    emit({ stage: 'Installed', percent: 100, line: 'Installed cvn 0.4.2', done: true });
    report = reports.ok;
    return { ok: true, stdout: 'Installed cvn 0.4.2 with pipx.', stderr: '', hint: null };
  }

  const commands = {
    links: async () => ({ docs: 'https://corvane.dev/docs/', walkthrough: 'https://github.com/corvane/corvane-cli/blob/main/docs/walkthrough.md', cliRepo: 'https://github.com/corvane/corvane-cli' }),
    check_prerequisites: async () => { await sleep(250); return report; },
    install_cli: install,
    init_project: async ({ path }) => {
      if (pick('init', 'ok') === 'hang') return new Promise(() => {});
      if (pick('init', 'ok') === 'fail') return { ok: false, stdout: '', stderr: `cvn init: ${path} is not empty`, hint: 'Tick "Overwrite existing scaffold files", then retry.' };
      await sleep(300); return { ok: true, stdout: `Initialised ${path}`, stderr: '', hint: null }; },
    gather_extract: async () => {
      await sleep(300);
      const mode = pick('extract', 'ok');
      if (mode === 'none') return { ok: false, stdout: '', stderr: 'cvn: unknown command "gather"', hint: 'Install or upgrade the CLI, then retry.', outline: null, outlinePath: null };
      const doc = mode === 'empty' ? { product_name: 'Bare' } : outline;
      return { ok: true, stdout: '', stderr: '', hint: null, outline: doc, outlinePath: '/x/.cvn/gather/outline.json' };
    },
    gather_apply: async () => { await sleep(300); return { ok: true, stdout: 'Wrote 6 draft specs under specs/.', stderr: '', hint: null }; },
    open_folder: async ({ path }) => (pick('folder', 'fail') === 'ok' ? { ok: true, stdout: '', stderr: '', hint: null } : { ok: false, stdout: '', stderr: `Failed to open ${path}: xdg-open not found`, hint: 'Open the folder in your file manager.' }),
    'shell.pick_folder': async () => '/home/dev/projects/acme-survey_tool-control-plane',
    'shell.open_url': async () => null,
    'shell.close_window': async () => { document.title = 'closed'; return null; },
    'shell.check_updates': async () => { throw new Error('Updater not ready'); },
  };

  // The host's scheme: calls arrive as POSTs to corvane://app/bridge/call.
  const pageFetch = window.fetch.bind(window);
  window.fetch = (url, init) => {
    if (url !== 'corvane://app/bridge/call') return pageFetch(url, init);
    const { cmd, args } = JSON.parse(init.body);
    // The call log ends up in the DOM so that --dump-dom shows what the page asked for.
    const log = document.documentElement;
    log.dataset.calls = `${log.dataset.calls || ''}${cmd} `;
    const body = commands[cmd];
    const answer = body
      ? Promise.resolve().then(() => body(args || {})).then(
          (value) => new Response(JSON.stringify(value ?? null), { status: 200 }),
          (error) => new Response(String(error && error.message !== undefined ? error.message : error), { status: 400 }),
        )
      : Promise.resolve(new Response(`unknown command ${cmd}`, { status: 400 }));
    return answer;
  };
  window.alert = (text) => {
    const box = document.createElement('pre');
    box.textContent = `alert: ${text}`;
    box.style.cssText = 'position:fixed;left:8px;bottom:8px;z-index:99;background:#fff;border:1px solid #c00;padding:6px;font-size:11px;max-width:780px;white-space:pre-wrap';
    document.body.appendChild(box);
  };

  async function runActions() {
    const actions = (params.get('do') || '').split(';').filter(Boolean);
    await sleep(400);
    for (const action of actions) {
      const [kind, rest = ''] = action.split(/:(.*)/s);
      if (kind === 'wait') {
        await sleep(Number(rest));
        continue;
      }
      if (kind === 'lines') {
        for (let i = 0; i < Number(rest); i += 1) emit({ stage: 'Installing CLI', percent: 60, line: `  copying build/lib/cvn_cli/module_${i}.py -> build/bdist`, done: false });
        continue;
      }
      if (kind === 'click') document.getElementById(rest).click();
      if (kind === 'dblclick') {
        document.getElementById(rest).click();
        document.getElementById(rest).click();
      }
      if (kind === 'type') {
        const [id, text] = rest.split(/=(.*)/s);
        const field = document.getElementById(id);
        field.value = text;
        field.dispatchEvent(new Event('input', { bubbles: true }));
      }
      await sleep(700);
    }
  }
  window.addEventListener('load', () => { runActions(); });
})();
