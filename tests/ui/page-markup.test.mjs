import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../ui');
const html = fs.readFileSync(path.join(ui, 'index.html'), 'utf8');
const css = fs.readFileSync(path.join(ui, 'styles.css'), 'utf8');

const links = (rel) => [...html.matchAll(/<link\b[^>]*>/g)].map(([tag]) => tag).filter((tag) => tag.includes(`rel="${rel}"`));
const href = (tag) => tag.match(/href="([^"]+)"/)[1];

// The modules the entry script pulls in before anything runs: static imports only, so the
// ones loaded on demand (update check, window control) stay out of the start.
function staticGraph(entry) {
  const seen = new Set();
  const pending = [entry];
  while (pending.length) {
    const file = pending.pop();
    if (seen.has(file)) continue;
    seen.add(file);
    const source = fs.readFileSync(path.join(ui, file), 'utf8');
    for (const [, spec] of source.matchAll(/^import\s[^;]*?from\s+'([^']+)'/gms)) {
      pending.push(path.posix.join(path.posix.dirname(file), spec));
    }
  }
  return seen;
}

describe('index.html', () => {
  it('asks for every module of the start-up graph at once, and for nothing loaded on demand', () => {
    const entry = html.match(/<script type="module" src="([^"]+)"/)[1];
    const graph = staticGraph(entry);
    assert.ok(graph.size >= 5, `the graph was read: ${[...graph]}`);
    assert.deepEqual(new Set(links('modulepreload').map(href)), graph);
  });

  it('preloads only bundled font faces that the style sheet declares, all of them in woff2', () => {
    const preloads = links('preload');
    assert.ok(preloads.length > 0);
    const declared = new Set([...css.matchAll(/src:\s*url\(([^)]+\.woff2)\)/g)].map(([, url]) => url));
    for (const tag of preloads) {
      const url = href(tag);
      assert.match(tag, /as="font"/);
      assert.match(tag, /type="font\/woff2"/);
      // Fonts load in CORS mode; a preload without it is fetched twice.
      assert.match(tag, /\bcrossorigin\b/);
      assert.ok(declared.has(url), `${url} is a declared face`);
      assert.ok(fs.existsSync(path.join(ui, url)), `${url} exists`);
    }
  });

  it('has the update button hidden before any script runs', () => {
    assert.match(html, /<button id="btn-updates"[^>]*\shidden[\s>]/);
  });

  it('ships the mark no larger than it is drawn: 128 px for 40 px on up to 3x screens', () => {
    const src = html.match(/<img class="mark" src="([^"]+)"/)[1];
    assert.deepEqual(pngSize(path.join(ui, src)), [128, 128]);
    assert.equal(html.match(/<link rel="icon"[^>]*href="([^"]+)"/)[1], src);
  });
});

// Width and height from a PNG's header chunk.
function pngSize(file) {
  const bytes = fs.readFileSync(file);
  assert.equal(bytes.subarray(12, 16).toString('latin1'), 'IHDR', `${file} is a PNG`);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

describe('window icon', () => {
  for (const size of [16, 32, 48, 64]) {
    it(`is shipped at ${size} px`, () => {
      assert.deepEqual(pngSize(path.join(ui, `assets/window-icon-${size}.png`)), [size, size]);
    });
  }
});
