#!/usr/bin/env node
// page_progress [BUILD_DIR] [RUNS]: how the install dialog copes with a flood of progress events.
//
// The real app (built with CORVANE_AUTOMATION) runs on a private Xvfb with a fake machine whose
// install holds inside pipx, so the dialog stays open. Inside the page, 10,000 install-progress
// events (about 100 bytes of line each) go through window.__corvane.dispatch in batches of 100,
// each batch a JSON text parsed in its own task, as the host delivers them. requestAnimationFrame
// timestamps taken in the page give the longest frame; the total runs from the first batch to the
// first frame after the last line is in the stream. The live view may keep only the newest lines;
// it must then hold exactly the newest ones, in order.
// Prints `page: N events/s; longest frame M ms` (medians over the runs).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const EVENTS = Number(process.env.PAGE_PROGRESS_EVENTS || 10_000);
const BATCH = 100;

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const buildDir = path.resolve(process.argv[2] || path.join(root, 'build'));
const runs = Number(process.argv[3] || 3);
const appPath = path.join(buildDir, 'corvane');

function automationCompiledIn(app) {
  try {
    execFileSync(app, ['--no-such-option'], { stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (error) {
    return String(error.stderr).includes('--automation');
  }
  return false;
}

// Runs in the page: delivers the events and answers the frame figures.
const IN_PAGE = `
const [events, batchSize, run, done] = arguments;
const stream = document.getElementById('install-stream');
const texts = [];
for (let first = 0; first < events; first += batchSize) {
  const batch = [];
  for (let i = first; i < Math.min(first + batchSize, events); i++) {
    const line = ('  Collecting dependency-' + i + ' (run ' + run + ', from corvane-cli==0.5.0) ').padEnd(96, '.') + ' ok';
    batch.push({ event: 'install-progress',
                 payload: { stage: 'Installing CLI', percent: 55 + Math.floor((i * 40) / events), line, done: false } });
  }
  texts.push(JSON.stringify(batch));
}
const lastLine = '  Collecting dependency-' + (events - 1) + ' (run ' + run + ',';
const frames = [];
let start = 0;
let finished = false;
function frame(now) {
  frames.push(now);
  const tail = stream.lastChild ? stream.lastChild.textContent : '';
  if (start && tail.includes(lastLine)) {
    finished = true;
    let longest = 0;
    for (let i = 1; i < frames.length; i++) longest = Math.max(longest, frames[i] - frames[i - 1]);
    // This run's lines in the live view, by number: they must be the newest, without gaps.
    const numbers = [...stream.textContent.matchAll(new RegExp('dependency-(\\\\d+) \\\\(run ' + run + ',', 'g'))]
      .map((m) => Number(m[1]));
    const inOrder = numbers.every((n, i) => n === events - numbers.length + i);
    done({ atEnd: stream.scrollHeight - stream.scrollTop - stream.clientHeight <= 2, total: now - start, longest, frames: frames.length, lines: numbers.length, inOrder });
    return;
  }
  requestAnimationFrame(frame);
}
// Each batch in its own task, the next sent when the last was taken, as the host does.
const channel = new MessageChannel();
let next = 0;
channel.port1.onmessage = () => {
  window.__corvane.dispatch(JSON.parse(texts[next]));
  next += 1;
  if (next < texts.length) channel.port2.postMessage(0);
};
requestAnimationFrame((now) => {
  frames.push(now);
  start = performance.now();
  channel.port2.postMessage(0);
  requestAnimationFrame(frame);
});
setTimeout(() => {
  if (!finished) done({ error: 'the last line never reached the stream: ' + JSON.stringify({ next, frames: frames.length, chars: stream.textContent.length, tail: stream.textContent.slice(-200) }) });
}, 60000);
`;

async function main() {
  // Other work on a shared machine stretches frames by seconds; where allowed, this benchmark and
  // everything it starts (X server, driver, app) run ahead of it.
  try {
    os.setPriority(0, -10);
  } catch {
    console.log('  (running at normal priority: other work on the machine weighs on these figures)');
  }
  if (!fs.existsSync(appPath)) throw new Error(`no app at ${appPath}; build the corvane target first`);
  if (!automationCompiledIn(appPath)) {
    console.log(`page_progress: skipped, ${appPath} was built without CORVANE_AUTOMATION=ON`);
    return;
  }
  process.env.CORVANE_APP = appPath;
  const { launchApp, waitForWizard } = await import(path.join(root, 'tests/e2e/harness.mjs'));
  const support = await import(path.join(root, 'tests/e2e/journey-support.mjs'));

  const cleanups = [];
  const machine = support.wizardMachine({ cli: 'absent', gated: true });
  cleanups.push(() => machine.remove());
  try {
    const app = await launchApp({ after: (fn) => cleanups.push(fn) }, { machine, env: machine.appEnv() });
    await waitForWizard(app);
    await support.pressContinue(app);
    await support.waitForStep(app, support.STEP.PREREQUISITES);
    await support.clickById(app, 'btn-install-prereq');
    // The install now waits inside pipx with the dialog open.
    await support.waitForStreamText(app, 'Preparing metadata (pyproject.toml): started', 30_000);
    await app.driver.manage().setTimeouts({ script: 180_000 });

    const results = [];
    for (let run = 0; run < runs; run++) {
      const result = await app.driver.executeAsyncScript(IN_PAGE, EVENTS, BATCH, run);
      if (result.error) throw new Error(result.error);
      if (!result.atEnd) throw new Error('the log did not end scrolled to its last line');
      if (!result.inOrder || result.lines === 0 || result.lines > EVENTS) {
        throw new Error(`the live view holds ${result.lines} lines of ${EVENTS}, not the newest in order`);
      }
      results.push(result);
    }
    machine.releaseInstall();

    const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const list = (key) => results.map((r) => r[key].toFixed(0)).join(', ');
    const total = median(results.map((r) => r.total));
    console.log(
      `page: ${(EVENTS / (total / 1000)).toFixed(0)} events/s; ` +
        `longest frame ${median(results.map((r) => r.longest)).toFixed(0)} ms`,
    );
    console.log(
      `  ${EVENTS} events in batches of ${BATCH}, ${runs} runs: totals ${list('total')} ms; ` +
        `longest frames ${list('longest')} ms; frames per run ${list('frames')}; ` +
        `live view ${results[results.length - 1].lines} lines`,
    );
  } finally {
    for (const cleanup of cleanups.reverse()) await cleanup();
  }
}

main().catch((error) => {
  console.error(`page_progress: ${error.message}`);
  process.exit(1);
});
