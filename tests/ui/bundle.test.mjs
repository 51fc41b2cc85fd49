import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterEach, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const bundler = path.join(root, 'tools/bundle_page.py');

const INDEX = `<!doctype html>
<html>
  <head>
    <link rel="stylesheet" href="styles.css" />
    <link rel="modulepreload" href="src/main.js" />
    <link rel="modulepreload" href="src/lib/b.js" />
    <script type="module" src="src/main.js"></script>
  </head>
  <body>
    <p id="x">Body</p>
  </body>
</html>
`;

let scratch;
afterEach(() => {
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  scratch = null;
});

// Writes a page tree, bundles it, and answers the exit status, the error text and the output.
function bundlePage(files) {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'bundle-test-'));
  const ui = path.join(scratch, 'ui');
  for (const [name, text] of Object.entries({ 'index.html': INDEX, 'styles.css': 'p {}\n', ...files })) {
    fs.mkdirSync(path.dirname(path.join(ui, name)), { recursive: true });
    fs.writeFileSync(path.join(ui, name), text);
  }
  const out = path.join(scratch, 'page');
  const run = spawnSync('python3', [bundler, ui, out], { encoding: 'utf8' });
  const read = (name) => fs.readFileSync(path.join(out, name), 'utf8');
  return { status: run.status, stderr: run.stderr, read, out };
}

// The one script index.html loads, and that it is the bundle.
function bundleScript(page) {
  const html = page.read('index.html');
  const scripts = [...html.matchAll(/<script\b[^>]*>[\s\S]*?<\/script>/g)].map((m) => m[0]);
  assert.deepEqual(scripts, ['<script src="bundle.js"></script>'], 'one script, from a file of its own');
  return page.read('bundle.js');
}

// Runs the bundle as a classic script; modules report to `log`.
async function runBundle(script) {
  const context = { log: [], result: {} };
  vm.runInNewContext(script, context);
  await new Promise((resolve) => setImmediate(resolve));
  // Plain values of this realm, so they compare with the expected ones.
  return JSON.parse(JSON.stringify({ log: context.log, result: context.result }));
}

describe('page bundle', () => {
  it('runs each module once, after what it imports, with its own top-level names', async () => {
    const page = bundlePage({
      'src/main.js': `import { helper as fromB, VALUE } from './lib/b.js';
import {
  helper,
  shared,
} from './c.js';

const secret = 'main';
log.push('main');
result.names = [fromB(), helper(), VALUE, secret, shared()];
import('./lazy.js').then(({ later, LaterClass, laterAsync }) => {
  result.lazy = [later(), typeof LaterClass, typeof laterAsync];
});
`,
      'src/lib/b.js': `import { shared } from '../c.js';
const secret = 'b';
log.push('b');
export const VALUE = 42;
export function helper() {
  return secret + shared();
}
`,
      'src/c.js': `const secret = 'c';
log.push('c');
export function helper() {
  return secret;
}
export const shared = () => '!';
`,
      'src/lazy.js': `log.push('lazy');
export function later() {
  return 'later';
}
export class LaterClass {}
export async function laterAsync() {}
`,
    });
    assert.equal(page.status, 0, page.stderr);
    const context = await runBundle(bundleScript(page));
    assert.deepEqual(context.log, ['c', 'b', 'lazy', 'main']);
    assert.deepEqual(context.result.names, ['b!', 'c', 42, 'main', '!']);
    assert.deepEqual(context.result.lazy, ['later', 'function', 'function']);
  });

  it('replaces the entry and its preloads with the bundle, preloaded, and copies the other files as they are', () => {
    const page = bundlePage({
      'src/main.js': "const s = '</script><!--';\nresult.s = s;\n",
      'assets/logo.bin': 'binary\u0000data',
    });
    assert.equal(page.status, 0, page.stderr);
    const html = page.read('index.html');
    assert.doesNotMatch(html, /modulepreload|type="module"/);
    assert.match(html, /<link rel="stylesheet" href="styles.css" \/>\n\s*<link rel="preload" href="bundle.js" as="script" \/>/);
    assert.match(html, /<p id="x">Body<\/p>\s*<script src="bundle.js"><\/script>\n<\/body>/);
    const context = { log: [], result: {} };
    vm.runInNewContext(bundleScript(page), context);
    assert.equal(context.result.s, '</script><!--', 'a file of its own holds any text');
    assert.equal(page.read('assets/logo.bin'), 'binary\u0000data');
    assert.equal(page.read('src/main.js'), "const s = '</script><!--';\nresult.s = s;\n");
  });

  // Forms a bundle cannot keep: the build fails and names the file.
  const refused = [
    ['a default export', { 'src/main.js': 'export default 1;\n' }, /src\/main\.js: an export form/],
    ['an export list', { 'src/main.js': 'const a = 1;\nexport { a };\n' }, /src\/main\.js: an export form/],
    ['an exported let', { 'src/main.js': 'export let a = 1;\n' }, /src\/main\.js: an export form/],
    ['a default import', { 'src/main.js': "import a from './a.js';\n", 'src/a.js': '' }, /an import form/],
    ['a namespace import', { 'src/main.js': "import * as a from './a.js';\n", 'src/a.js': '' }, /an import form/],
    ['import.meta', { 'src/main.js': 'result.u = import.meta.url;\n' }, /import\.meta/],
    [
      'an import cycle',
      {
        'src/main.js': "import { a } from './a.js';\n",
        'src/a.js': "import { m } from './main.js';\nexport const a = 1;\n",
      },
      /import cycle: src\/main\.js -> src\/a\.js -> src\/main\.js/,
    ],
    ['a missing module', { 'src/main.js': "import { a } from './gone.js';\n" }, /cannot read src\/gone\.js/],
    ['a page file named like the bundle', { 'src/main.js': '', 'bundle.js': '' }, /bundle\.js is the bundle's own name/],
  ];
  for (const [name, files, message] of refused) {
    it(`refuses ${name}`, () => {
      const page = bundlePage(files);
      assert.equal(page.status, 1);
      assert.match(page.stderr, message);
      assert.equal(fs.existsSync(page.out), false, 'nothing is written');
    });
  }

  it("bundles the app's own page into a classic script with no module syntax left", () => {
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'bundle-test-'));
    const out = path.join(scratch, 'page');
    const run = spawnSync('python3', [bundler, path.join(root, 'ui'), out], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    const script = bundleScript({ read: (name) => fs.readFileSync(path.join(out, name), 'utf8') });
    assert.doesNotThrow(() => new vm.Script(script), 'compiles as a classic script');
    assert.doesNotMatch(script, /\bimport\s*\(/);
    for (const module of ['bridge', 'logic', 'wizard', 'actions', 'focus', 'install_dialog', 'screens', 'main']) {
      assert.match(script, new RegExp(`const __module_src_${module} = `), module);
    }
  });
});
