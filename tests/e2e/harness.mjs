// Runs the real app under a private X server and drives it through WebKitWebDriver.
//
//   const machine = new FakeMachine().standardTools({ cvn: null });  // no cvn on this machine
//   const app = await launchApp(t, { machine, env: { TMPDIR: machine.root } });
//   await waitForWizard(app);
//   await app.driver.findElement(By.id('btn-next')).click();
//   const answer = await app.invoke('links');      // { ok: true, value } or { ok: false, error }
//   await app.screenshot('welcome');               // <build>/e2e-artifacts/welcome.png
//   machine.log('xdg-open');                       // argument lines of each start of a tool
//   await app.waitForExit();                       // the app's exit status once it has ended
//   topLevelWindows(app.display);                  // the X server's windows, top first
//
// CORVANE_APP (the binary, built with CORVANE_AUTOMATION=ON) and CORVANE_BUILD_DIR come from
// CTest. Each launch gets its own Xvfb (-fbdir, for screenshots), WebKitWebDriver on a free
// loopback port, and the app started by the driver through a wrapper that records the app's pid
// and exit status. The app's environment is HOME, PATH (the machine's opener folder, /usr/bin and
// /bin), DISPLAY, the XDG folders of the machine and `env`. Everything started here is stopped
// when the test ends.
// CORVANE_DESKTOP_ENTRY (the desktop entry the build generates) comes from CTest too.
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { captureRect } from './framebuffer.mjs';

// A page call on the wire, as a script expression: a function of (cmd, args) that answers the
// host's Response.
export const BRIDGE_CALL = `((cmd, args) => fetch('corvane://app/bridge/call', {
  method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ cmd, args }) }))`;

let selenium;
try {
  selenium = await import('selenium-webdriver');
} catch {
  throw new Error('selenium-webdriver is missing: run `npm ci` in tests/e2e (make test does).');
}
const { By, Key, until, WebDriver, Capabilities } = selenium;
const { Executor, HttpClient } = await import('selenium-webdriver/http/index.js');
export { By, Key, until };

export const APP = process.env.CORVANE_APP ?? path.resolve('build/corvane');
export const BUILD_DIR = process.env.CORVANE_BUILD_DIR ?? path.dirname(APP);
export const ARTIFACTS = path.join(BUILD_DIR, 'e2e-artifacts');
// The desktop entry the build generates; its StartupWMClass must name the app's window.
export const DESKTOP_ENTRY =
  process.env.CORVANE_DESKTOP_ENTRY ??
  path.join(BUILD_DIR, 'packaging', 'dev.corvane.Setup.desktop');

const SESSION_TIMEOUT_MS = 30_000;
const STARTUP_TIMEOUT_MS = 15_000;

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Whether the process `pid` is gone or left only as a zombie.
export function processEnded(pid) {
  try {
    process.kill(pid, 0);
  } catch {
    return true;
  }
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
  } catch {
    return true;
  }
}

// Polls `probe` until it returns a truthy value; the value, or an error naming `what`.
export async function waitFor(what, probe, timeoutMs = 15_000, intervalMs = 50) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(intervalMs);
  }
}

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not finish within ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Stops one child that this harness started, by its own pid.
async function stopChild(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = once(child, 'exit');
  child.kill('SIGTERM');
  const quick = await Promise.race([exited.then(() => true), sleep(3000).then(() => false)]);
  if (!quick) {
    child.kill('SIGKILL');
    await exited;
  }
}

// A machine in a temporary folder: HOME with HOME/.local/bin (first on the app's tool search
// path), XDG folders, and a log folder the fake tools write to.
export class FakeMachine {
  constructor() {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-e2e-'));
    this.home = path.join(this.root, 'home');
    this.bin = path.join(this.home, '.local', 'bin');
    // Openers run in the app's own environment, not the tools' one: a fake xdg-open goes first on
    // the app's PATH, as a user's own opener would be.
    this.openerBin = path.join(this.root, 'opener-bin');
    this.logs = path.join(this.root, 'logs');
    for (const dir of [this.bin, this.openerBin, this.logs, ...Object.values(this.xdg())]) {
      fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    }
    // The login shell's start-up file puts HOME/.local/bin on PATH, as a usual profile does, so
    // the app's check of the user's next terminal finds what the fake installers put there.
    fs.writeFileSync(
      path.join(this.home, '.profile'),
      'if [ -d "$HOME/.local/bin" ]; then PATH="$HOME/.local/bin:$PATH"; fi\n',
    );
  }

  xdg() {
    return {
      XDG_CACHE_HOME: path.join(this.root, 'xdg', 'cache'),
      XDG_CONFIG_HOME: path.join(this.root, 'xdg', 'config'),
      XDG_DATA_HOME: path.join(this.root, 'xdg', 'data'),
      XDG_RUNTIME_DIR: path.join(this.root, 'xdg', 'runtime'),
    };
  }

  // An executable /bin/sh tool in HOME/.local/bin (xdg-open: on the app's PATH). `body` may use
  // $LOGS (the log folder).
  tool(name, body) {
    const file = path.join(name === 'xdg-open' ? this.openerBin : this.bin, name);
    fs.writeFileSync(file, `#!/bin/sh\nLOGS='${this.logs}'\n${body}\n`, { mode: 0o755 });
    return file;
  }

  // A tool that appends one line per start ("ARG1 ARG2 ...") to logs/NAME.log, then runs `body`.
  loggingTool(name, body = '') {
    return this.tool(name, `printf '%s\\n' "$*" >> "$LOGS/${name}.log"\n${body}`);
  }

  // The lines a logging tool wrote so far.
  log(name) {
    const file = path.join(this.logs, `${name}.log`);
    if (!fs.existsSync(file)) return [];
    return fs.readFileSync(file, 'utf8').split('\n').filter((line) => line !== '');
  }

  // The usual machine: Python 3.12 with venv, pipx, an installed cvn, a latest version served by
  // curl, and an xdg-open that only logs. Each is a logging tool; `overrides` replaces bodies.
  standardTools(overrides = {}) {
    const bodies = {
      'python3.12': 'case "$1" in --version) echo "Python 3.12.4";; esac\nexit 0',
      pipx: 'echo "1.4.3"',
      cvn: 'echo "cvn 0.4.0"',
      curl: 'echo "__version__ = \\"0.5.0\\""',
      'xdg-open': 'exit 0',
      ...overrides,
    };
    for (const [name, body] of Object.entries(bodies)) {
      if (body !== null) this.loggingTool(name, body);
    }
    return this;
  }

  remove() {
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

export const SCREEN = { width: 1280, height: 1024 };

export async function startXvfb(fbdir) {
  const server = spawn(
    'Xvfb',
    [
      '-displayfd', '3',
      '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`,
      '-fbdir', fbdir,
      '-nolisten', 'tcp',
      '-nocursor',
      '-noreset',
    ],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] },
  );
  let stderr = '';
  server.stderr.on('data', (chunk) => (stderr += chunk));
  let text = '';
  const display = await withTimeout(
    new Promise((resolve, reject) => {
      server.stdio[3].on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n')) resolve(`:${text.trim()}`);
      });
      server.on('exit', (code) => reject(new Error(`Xvfb exited (${code}): ${stderr}`)));
    }),
    STARTUP_TIMEOUT_MS,
    'Xvfb start',
  );
  return { display, process: server, framebuffer: path.join(fbdir, 'Xvfb_screen0') };
}

async function startDriver(display) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=local'], {
    stdio: ['ignore', 'ignore', 'pipe'],
    env: { ...process.env, DISPLAY: display },
  });
  let stderr = '';
  driver.stderr.on('data', (chunk) => (stderr += chunk));
  const url = `http://127.0.0.1:${port}`;
  await waitFor(
    'WebKitWebDriver to listen',
    async () => {
      if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${stderr}`);
      const response = await fetch(`${url}/status`);
      return response.ok;
    },
    STARTUP_TIMEOUT_MS,
  );
  return { url, process: driver, stderr: () => stderr };
}

// The app as a test drives it.
class App {
  constructor({ driver, machine, statusFile, pidFile, processes, framebuffer, display }) {
    this.driver = driver;
    this.framebuffer = framebuffer;
    this.display = display;
    this.machine = machine;
    this.statusFile = statusFile;
    this.pidFile = pidFile;
    this.processes = processes;
  }

  // Calls a host command or shell operation the way the page does.
  async invoke(cmd, args = {}) {
    return this.driver.executeAsyncScript(
      `const [cmd, args, done] = arguments;
       ${BRIDGE_CALL}(cmd, args).then(
         async (response) => {
           const text = await response.text();
           done(response.ok ? { ok: true, value: JSON.parse(text) } : { ok: false, error: text });
         },
         (error) => done({ ok: false, error: String(error && error.message !== undefined ? error.message : error) }));`,
      cmd,
      args,
    );
  }

  async text(selector) {
    return (await this.driver.findElement(By.css(selector))).getText();
  }

  // The window as it is on the screen now, as ARTIFACTS/NAME.png (its path is returned).
  async screenshot(name) {
    // Two animation frames: the page's last change has been painted.
    await this.driver.executeAsyncScript(
      'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
    );
    await sleep(150);
    const rect = await this.driver.manage().window().getRect();
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    const file = path.join(ARTIFACTS, `${name}.png`);
    fs.writeFileSync(file, captureRect(this.framebuffer, rect));
    return file;
  }

  appPid() {
    const text = fs.existsSync(this.pidFile) ? fs.readFileSync(this.pidFile, 'utf8').trim() : '';
    return text ? Number(text) : null;
  }

  // The app's exit status once it has ended (signals as 128+N), or null while it runs.
  exitStatus() {
    if (!fs.existsSync(this.statusFile)) return null;
    const text = fs.readFileSync(this.statusFile, 'utf8').trim();
    return text === '' ? null : Number(text);
  }

  async waitForExit(timeoutMs = 20_000) {
    return waitFor('the app to exit', () => this.exitStatus() !== null, timeoutMs, 100).then(() =>
      this.exitStatus(),
    );
  }

  async stop() {
    try {
      await withTimeout(this.driver.quit(), 10_000, 'session end');
    } catch {
      // The app may already be gone (closed by the test).
    }
    const pid = this.appPid();
    if (pid && isAlive(pid) && this.exitStatus() === null) {
      process.kill(pid, 'SIGKILL');
    }
    for (const child of this.processes.reverse()) await stopChild(child);
  }
}

// Starts Xvfb, WebKitWebDriver and the app (with --automation) on `machine`, and opens a
// WebDriver session on the app's window. Stopped automatically when test `t` ends.
export async function launchApp(t, { machine, env = {} } = {}) {
  if (!fs.existsSync(APP)) throw new Error(`no app at ${APP}; build it first`);
  const processes = [];
  let pidFile;
  const cleanup = async () => {
    const pid = pidFile && fs.existsSync(pidFile) ? Number(fs.readFileSync(pidFile, 'utf8')) : 0;
    if (pid && isAlive(pid)) process.kill(pid, 'SIGKILL');
    for (const child of processes.reverse()) await stopChild(child);
  };
  try {
    const xvfb = await startXvfb(fs.mkdtempSync(path.join(machine.root, 'fb-')));
    processes.push(xvfb.process);
    const driverServer = await startDriver(xvfb.display);
    processes.push(driverServer.process);

    // The driver starts `binary` with exactly `args`; a wrapper records the app's pid and exit
    // status so tests can see how it ended.
    const run = path.join(machine.root, 'run');
    fs.mkdirSync(run, { recursive: true });
    const statusFile = path.join(run, 'exit-status');
    pidFile = path.join(run, 'app-pid');
    const wrapper = path.join(run, 'launch');
    fs.writeFileSync(
      wrapper,
      `#!/bin/sh\n"$@" &\nchild=$!\necho "$child" > '${pidFile}'\nwait "$child"\necho "$?" > '${statusFile}'\n`,
      { mode: 0o755 },
    );
    const appEnv = {
      HOME: machine.home,
      PATH: `${machine.openerBin}:/usr/bin:/bin`,
      DISPLAY: xvfb.display,
      NO_AT_BRIDGE: '1',
      SHELL: '/bin/sh',
      GSETTINGS_BACKEND: 'memory',
      ...machine.xdg(),
      ...env,
    };
    const args = [
      '/usr/bin/env',
      ...Object.entries(appEnv).map(([k, v]) => `${k}=${v}`),
      APP,
      '--automation',
    ];
    const capabilities = new Capabilities({
      browserName: 'Corvane',
      'webkitgtk:browserOptions': { binary: wrapper, args },
    });
    const executor = new Executor(new HttpClient(driverServer.url));
    const driver = WebDriver.createSession(executor, capabilities);
    await withTimeout(driver.getSession(), SESSION_TIMEOUT_MS, 'WebDriver session creation');
    await driver.manage().setTimeouts({ script: 60_000, pageLoad: 30_000, implicit: 0 });
    const app = new App({
      driver,
      machine,
      statusFile,
      pidFile,
      processes,
      framebuffer: xvfb.framebuffer,
      display: xvfb.display,
    });
    t.after(() => app.stop());
    return app;
  } catch (error) {
    await cleanup();
    throw error;
  }
}

// The top-level windows of an X display, top of the stacking order first, as
// { id, title, instance, cls, width, height } (WM_CLASS is instance and class).
export function topLevelWindows(display) {
  const out = execFileSync('xwininfo', ['-display', display, '-root', '-children'], {
    encoding: 'utf8',
  });
  const windows = [];
  const line = /^\s*(0x[0-9a-f]+) "(.*)": \("(.*)" "(.*)"\)\s+(\d+)x(\d+)/;
  for (const text of out.split('\n')) {
    const m = line.exec(text);
    if (m) {
      const [, id, title, instance, cls, width, height] = m;
      windows.push({ id, title, instance, cls, width: Number(width), height: Number(height) });
    }
  }
  return windows;
}

// One text property of an X window (xprop's value part), or null when it is not set.
export function windowProperty(display, id, name) {
  const out = execFileSync('xprop', ['-display', display, '-id', id, name], { encoding: 'utf8' });
  const m = /^[^=]*= (.*)$/m.exec(out);
  return m ? m[1] : null;
}

// The entries of a desktop entry file's [Desktop Entry] group.
export function readDesktopEntry(file) {
  const entry = {};
  let group = '';
  for (const raw of fs.readFileSync(file, 'utf8').split('\n')) {
    const text = raw.trim();
    if (text.startsWith('[')) group = text;
    else if (group === '[Desktop Entry]' && text.includes('=') && !text.startsWith('#')) {
      const at = text.indexOf('=');
      entry[text.slice(0, at)] = text.slice(at + 1);
    }
  }
  return entry;
}

// Waits until the page has drawn its first screen (the wizard's step bar exists).
export async function waitForWizard(app) {
  await app.driver.wait(until.elementLocated(By.css('#steps li')), 15_000);
  await app.driver.wait(until.elementLocated(By.css('#panel h1')), 15_000);
}
