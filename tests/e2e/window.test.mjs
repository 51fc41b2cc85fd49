// The window, the embedded page and the shell's own services, in one running app.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  BRIDGE_CALL,
  By,
  DESKTOP_ENTRY,
  FakeMachine,
  Key,
  SCREEN,
  launchApp,
  readDesktopEntry,
  topLevelWindows,
  waitFor,
  waitForWizard,
} from './harness.mjs';

test('the app window and its shell services', async (t) => {
  const machine = new FakeMachine().standardTools();
  t.after(() => machine.remove());
  const app = await launchApp(t, { machine });
  await waitForWizard(app);
  const { driver } = app;

  await t.test('opens one 820 x 720 window titled Corvane, centred, on Welcome', async () => {
    assert.equal((await app.invoke('shell.window_title')).value, 'Corvane');
    assert.deepEqual((await app.invoke('shell.window_size')).value, { width: 820, height: 720 });
    // Records reach the page with their keys in declared order (read in the page: WebDriver's
    // own transport does not keep the order of object keys).
    const keys = await app.driver.executeAsyncScript(
      `const done = arguments[0];
       ${BRIDGE_CALL}('links', {}).then((response) => response.text())
         .then((text) => done(Object.keys(JSON.parse(text))), (e) => done(String(e)));`,
    );
    assert.deepEqual(keys, ['docs', 'walkthrough', 'cliRepo']);
    assert.deepEqual(await driver.executeScript('return [innerWidth, innerHeight]'), [820, 720]);
    const rect = await driver.manage().window().getRect();
    assert.deepEqual(rect, {
      x: (SCREEN.width - 820) / 2,
      y: (SCREEN.height - 720) / 2,
      width: 820,
      height: 720,
    });
    assert.equal(await driver.getCurrentUrl(), 'corvane://app/index.html');
    // The page's title names the step; the window keeps the application's name.
    assert.equal(await driver.getTitle(), 'Welcome \u2014 Corvane Setup');
    assert.equal(await app.text('#panel h1'), 'Set up Corvane');
    const pills = await driver.findElements(By.css('#steps li'));
    assert.ok(pills.length >= 5, `step bar has ${pills.length} pills`);
    assert.equal((await driver.getAllWindowHandles()).length, 1);
    await app.screenshot('welcome');
  });

  await t.test('the window carries the class its desktop entry names', async () => {
    const entry = readDesktopEntry(DESKTOP_ENTRY);
    assert.ok(entry.StartupWMClass, `${DESKTOP_ENTRY} names no StartupWMClass`);
    const windows = topLevelWindows(app.display).filter((w) => w.width === 820 && w.height === 720);
    assert.equal(windows.length, 1, JSON.stringify(topLevelWindows(app.display)));
    const [window] = windows;
    assert.equal(window.title, 'Corvane');
    // Desktops match either part of WM_CLASS against StartupWMClass.
    assert.deepEqual([window.instance, window.cls], [entry.StartupWMClass, entry.StartupWMClass]);
  });

  await t.test('does not claim to be a Mac, so the update button stays hidden', async () => {
    const ua = await driver.executeScript('return navigator.userAgent');
    assert.doesNotMatch(ua, /mac/i);
    assert.equal(await driver.findElement(By.id('btn-updates')).isDisplayed(), false);
  });

  await t.test('serves the embedded page with its types and its policy, and 404 for anything else', async () => {
    // The page's own policy lets it fetch nothing but the bridge: the files are fetched from a
    // plain-text answer of the same origin, which has no policy, and the page is loaded again.
    await driver.get('corvane://app/no/such/file.txt');
    const probe = await driver.executeAsyncScript(`
      const done = arguments[0];
      const paths = ['/', '/bundle.js', '/src/main.js', '/styles.css', '/assets/logo-mark.png', '/no/such/file.js'];
      Promise.all(paths.map(async (p) => {
        const r = await fetch(p);
        const body = await r.text();
        return [p, r.status, r.headers.get('content-type'), body.includes('<title>Corvane</title>'), r.headers.get('content-security-policy')];
      })).then(done, (e) => done(String(e)));`);
    await driver.get('corvane://app/index.html');
    await waitForWizard(app);
    assert.ok(Array.isArray(probe), String(probe));
    const byPath = Object.fromEntries(probe.map(([p, ...rest]) => [p, rest]));
    assert.deepEqual(byPath['/'].slice(0, 2), [200, 'text/html; charset=utf-8']);
    assert.equal(byPath['/'][2], true);
    assert.match(byPath['/'][3], /^default-src 'none'; script-src corvane:\/\/app; /);
    assert.deepEqual(byPath['/bundle.js'].slice(0, 2), [200, 'text/javascript; charset=utf-8']);
    assert.deepEqual(byPath['/src/main.js'].slice(0, 2), [200, 'text/javascript; charset=utf-8']);
    assert.deepEqual(byPath['/styles.css'].slice(0, 2), [200, 'text/css; charset=utf-8']);
    assert.deepEqual(byPath['/assets/logo-mark.png'].slice(0, 2), [200, 'image/png']);
    assert.equal(byPath['/no/such/file.js'][0], 404);
    // The fonts and the logo really load from the embedded assets.
    const loaded = await driver.executeAsyncScript(`
      const done = arguments[0];
      document.fonts.ready.then(() => done([
        document.fonts.check('16px Figtree'),
        document.querySelector('img.mark').naturalWidth,
      ]));`);
    assert.deepEqual(loaded, [true, 128]);
  });

  await t.test('refuses shell operations outside the grant', async () => {
    const refused = await app.invoke('shell.set_window_size', { width: 200, height: 200 });
    assert.deepEqual(refused, {
      ok: false,
      error: 'shell operation `shell.set_window_size` is not permitted',
    });
    assert.deepEqual((await app.invoke('shell.window_size')).value, { width: 820, height: 720 });
    assert.deepEqual(await app.invoke('shell.check_updates'), {
      ok: false,
      error: 'Updater not ready',
    });
    assert.deepEqual(await app.invoke('no_such_command'), {
      ok: false,
      error: 'unknown command `no_such_command`',
    });
  });

  await t.test('the URL opener takes web, mail and phone addresses only', async () => {
    assert.deepEqual(await app.invoke('shell.open_url', { url: 'mailto:team@corvane.dev' }), {
      ok: true,
      value: null,
    });
    assert.deepEqual(await app.invoke('shell.open_url', { url: 'file:///etc/passwd' }), {
      ok: false,
      error: 'URL scheme not allowed: file:///etc/passwd',
    });
    await waitFor('the opener to log', () => machine.log('xdg-open').length === 1);
    assert.deepEqual(machine.log('xdg-open'), ['mailto:team@corvane.dev']);
  });

  await t.test('external links leave for the system opener only when asked to', async () => {
    await driver.executeScript(`
      const add = (id, href, target) => {
        const a = document.createElement('a');
        a.id = id; a.href = href; a.textContent = id; a.style.display = 'block';
        if (target) a.target = target;
        document.getElementById('panel').prepend(a);
      };
      add('plain-link', 'https://example.com/plain');
      add('ctrl-link', 'https://example.com/ctrl');
      add('file-link', 'file:///etc/passwd', '_blank');
      add('blank-link', 'https://example.com/docs?q=1', '_blank');`);
    // Nothing of these may open anything or navigate: a scripted window.open, a plain click,
    // a _blank link to a local file.
    await driver.executeScript("window.open('https://example.com/scripted', '_blank')");
    await driver.findElement(By.id('plain-link')).click();
    await driver.findElement(By.id('file-link')).click();
    // These do, in this order; once the last one is logged, the earlier clicks have been decided.
    const ctrl = await driver.findElement(By.id('ctrl-link'));
    await driver.actions().keyDown(Key.CONTROL).click(ctrl).keyUp(Key.CONTROL).perform();
    await driver.findElement(By.id('blank-link')).click();
    await waitFor('the _blank link to reach the opener', () =>
      machine.log('xdg-open').includes('https://example.com/docs?q=1'),
    );
    assert.deepEqual(machine.log('xdg-open').slice(1), [
      'https://example.com/ctrl',
      'https://example.com/docs?q=1',
    ]);
    assert.equal(await driver.getCurrentUrl(), 'corvane://app/index.html');
    assert.equal((await driver.getAllWindowHandles()).length, 1);
    assert.equal(await app.text('#panel h1'), 'Set up Corvane');
  });

  await t.test('the window cannot be navigated away from the app', async () => {
    await driver.executeScript("location.href = 'https://example.com/'");
    await driver.executeScript("location.href = 'file:///etc/passwd'");
    // A navigation the app allows, queued behind the others: once it has landed, they are decided.
    await driver.executeScript("location.hash = 'after'");
    await waitFor('the in-app navigation', async () =>
      (await driver.getCurrentUrl()).endsWith('#after'),
    );
    assert.equal(await driver.getCurrentUrl(), 'corvane://app/index.html#after');
    assert.equal(await app.text('#panel h1'), 'Set up Corvane');
  });
});
