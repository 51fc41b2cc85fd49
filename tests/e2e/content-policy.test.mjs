// The page runs under its Content-Security-Policy: markup that ever escapes the escaping cannot
// run script, load from elsewhere or style the page, while the bridge and the host's events work.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { FakeMachine, launchApp, waitForWizard } from './harness.mjs';
import { STEP, pressContinue, waitForStep } from './journey-support.mjs';

test('injected script, handlers, styles and requests are refused; the wizard still works', async (t) => {
  const machine = new FakeMachine().standardTools();
  t.after(() => machine.remove());
  const app = await launchApp(t, { machine });
  await waitForWizard(app);
  const { driver } = app;

  assert.equal(await driver.executeScript("return document.querySelectorAll('script:not([src])').length"), 0, 'the page has no inline script');

  // Each way in that a text turned markup would try; each records in __ran if it runs.
  await driver.executeScript(`
    window.__ran = [];
    window.__refused = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__refused.push(e.effectiveDirective));
    const panel = document.getElementById('panel');
    const inline = document.createElement('script');
    inline.textContent = "window.__ran.push('inline script')";
    document.body.append(inline);
    const data = document.createElement('script');
    data.src = "data:text/javascript,window.__ran.push('data script')";
    document.body.append(data);
    panel.insertAdjacentHTML('beforeend',
      '<img id="csp-img" src="nothing-here.png" onerror="window.__ran.push(\\'handler\\')">' +
      '<a id="csp-link" href="javascript:window.__ran.push(\\'javascript: link\\')">x</a>' +
      '<style>#panel { visibility: hidden; }</style>' +
      '<iframe src="corvane://app/"></iframe>');
    document.getElementById('csp-link').click();
    fetch('http://127.0.0.1:9/').then(() => window.__ran.push('fetch elsewhere'), () => {});`);
  const evalResult = await driver.executeScript(
    "try { return String(eval('1 + 1')); } catch (error) { return error.name; }",
  );
  // Give every refused load and handler the time to have run.
  await driver.executeAsyncScript('const done = arguments[0]; setTimeout(done, 500);');
  const { ran, refused, visibility } = await driver.executeScript(
    "return { ran: window.__ran, refused: window.__refused, visibility: getComputedStyle(document.getElementById('panel')).visibility };",
  );
  assert.deepEqual(ran, [], 'nothing injected ran');
  assert.equal(evalResult, 'EvalError', 'eval is refused');
  assert.equal(visibility, 'visible', 'an injected style element does not apply');
  for (const directive of ['script-src-elem', 'script-src-attr', 'style-src-elem', 'connect-src', 'frame-src']) {
    assert.ok(refused.some((d) => d === directive || d === directive.replace(/-(elem|attr)$/, '')), `${directive} refused: ${refused}`);
  }

  // The page's own calls and the host's answers still go through the bridge.
  await driver.executeScript(
    "for (const id of ['csp-img', 'csp-link']) document.getElementById(id).remove(); document.querySelector('#panel style').remove(); document.querySelector('#panel iframe').remove();",
  );
  await pressContinue(app);
  await waitForStep(app, STEP.PREREQUISITES);
  const links = await app.invoke('links');
  assert.equal(links.ok, true, JSON.stringify(links));
});
