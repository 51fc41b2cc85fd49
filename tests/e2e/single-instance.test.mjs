// One wizard per user session: a second start brings the running window to the front. Without a
// session bus each start opens its own window. The app runs as shipped (no WebDriver): its
// windows are read from the X server.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  APP,
  DESKTOP_ENTRY,
  FakeMachine,
  readDesktopEntry,
  sleep,
  startXvfb,
  topLevelWindows,
  waitFor,
  windowProperty,
} from './harness.mjs';

const WINDOW_CLASS = readDesktopEntry(DESKTOP_ENTRY).StartupWMClass;

async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = once(child, 'exit');
  child.kill('SIGTERM');
  if (!(await Promise.race([exited.then(() => true), sleep(3000).then(() => false)]))) {
    child.kill('SIGKILL');
    await exited;
  }
}

// An X server (and, when asked, a private session bus) that test `t` stops when it ends. The bus
// is found through its address (`bus: 'address'`) or at the runtime directory's `bus` socket,
// as systemd's user session places it (`bus: 'runtime dir'`). `dbusLaunch` puts a dbus-launch on
// PATH that starts no bus and leaves a mark that it ran.
async function desktop(t, { bus, dbusLaunch = false }) {
  const machine = new FakeMachine().standardTools();
  const children = [];
  t.after(async () => {
    for (const child of children.reverse()) await stop(child);
    machine.remove();
  });
  const xvfb = await startXvfb(fs.mkdtempSync(path.join(machine.root, 'fb-')));
  children.push(xvfb.process);
  const env = {
    HOME: machine.home,
    PATH: '/usr/bin:/bin',
    DISPLAY: xvfb.display,
    NO_AT_BRIDGE: '1',
    GSETTINGS_BACKEND: 'memory',
    ...machine.xdg(),
  };
  if (bus) {
    const socket =
      bus === 'runtime dir' ? path.join(env.XDG_RUNTIME_DIR, 'bus') : path.join(machine.root, 'session-bus');
    const args = ['--session', '--nofork', '--nopidfile', `--address=unix:path=${socket}`];
    children.push(spawn('dbus-daemon', args, { stdio: 'ignore' }));
    await waitFor('the session bus', () => fs.existsSync(socket));
    if (bus === 'address') env.DBUS_SESSION_BUS_ADDRESS = `unix:path=${socket}`;
  }
  const launcherRan = path.join(machine.root, 'dbus-launch-ran');
  if (dbusLaunch) {
    const script = `#!/bin/sh\necho "$@" >> '${launcherRan}'\nexit 1\n`;
    fs.writeFileSync(path.join(machine.bin, 'dbus-launch'), script, { mode: 0o755 });
    env.PATH = `${machine.bin}:${env.PATH}`;
  }
  const start = (args = []) => {
    const child = spawn(APP, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
    child.stderrText = '';
    child.stderr.on('data', (chunk) => (child.stderrText += chunk));
    children.push(child);
    return child;
  };
  const windows = () => topLevelWindows(xvfb.display);
  const appWindows = () => windows().filter((w) => w.cls === WINDOW_CLASS && w.width === 820);
  const cover = () => {
    const args = ['-display', xvfb.display, '-geometry', '1000x900+100+50', 'cover'];
    const child = spawn('xmessage', args, { stdio: 'ignore' });
    children.push(child);
    return child;
  };
  const launcherCalls = () => (fs.existsSync(launcherRan) ? fs.readFileSync(launcherRan, 'utf8') : '');
  return { start, windows, appWindows, cover, launcherCalls, display: xvfb.display };
}

// Position in the stacking order (0 is the top).
function depth(windows, predicate) {
  return windows.findIndex(predicate);
}

for (const bus of ['address', 'runtime dir']) {
  test(`a second start brings the running window to the front (bus found by its ${bus})`, async (t) => {
    const session = await desktop(t, { bus });
    const first = session.start();
    await waitFor('the first window', () => session.appWindows().length === 1, 30_000, 100);
    // Registered on the bus under the desktop entry's name, which desktops match the window with.
    const [window] = session.appWindows();
    assert.equal(
      windowProperty(session.display, window.id, '_GTK_APPLICATION_ID'),
      JSON.stringify(path.basename(DESKTOP_ENTRY, '.desktop')),
    );

    // Another program's window on top of the wizard's.
    session.cover();
    const isCover = (w) => w.instance === 'xmessage';
    const isApp = (w) => w.cls === WINDOW_CLASS && w.width === 820;
    await waitFor('the covering window', () => {
      const stack = session.windows();
      return depth(stack, isCover) !== -1 && depth(stack, isCover) < depth(stack, isApp);
    });

    const second = session.start();
    const [status] = await Promise.race([
      once(second, 'exit'),
      sleep(20_000).then(() => ['still running after 20 s']),
    ]);
    assert.equal(status, 0, second.stderrText);
    await waitFor('the wizard above the other window', () => {
      const stack = session.windows();
      return depth(stack, isApp) < depth(stack, isCover);
    });
    assert.equal(session.appWindows().length, 1);
    assert.equal(first.exitCode, null, 'the first wizard is still running');
  });
}

// With dbus-launch on PATH GLib may still start a bus (X sessions without one do): it is asked.
for (const dbusLaunch of [false, true]) {
  const launcher = dbusLaunch ? 'a dbus-launch that starts none' : 'no dbus-launch';
  test(`without a session bus (${launcher}) each start runs on its own`, async (t) => {
    const session = await desktop(t, { bus: false, dbusLaunch });
    const first = session.start();
    await waitFor('the first window', () => session.appWindows().length === 1, 30_000, 100);
    const second = session.start();
    await waitFor('the second window', () => session.appWindows().length === 2, 30_000, 100);
    assert.equal(first.exitCode, null, first.stderrText);
    assert.equal(second.exitCode, null, second.stderrText);
    if (dbusLaunch) assert.match(session.launcherCalls(), /--autolaunch/);
  });
}
