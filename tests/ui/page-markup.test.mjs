import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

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

// The alpha channel of an 8-bit RGBA PNG, row by row.
function pngAlpha(file) {
  const bytes = fs.readFileSync(file);
  const [width, height] = pngSize(file);
  assert.equal(bytes[24], 8, 'bit depth 8');
  assert.equal(bytes[25], 6, 'RGBA');
  const chunks = [];
  for (let at = 8; at < bytes.length; ) {
    const length = bytes.readUInt32BE(at);
    if (bytes.subarray(at + 4, at + 8).toString('latin1') === 'IDAT') chunks.push(bytes.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(chunks));
  const stride = width * 4;
  const rows = [];
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i += 1) {
      const a = i >= 4 ? line[i - 4] : 0;
      const b = previous[i];
      const c = i >= 4 ? previous[i - 4] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const add = [0, a, b, (a + b) >> 1, paeth][filter];
      line[i] = (line[i] + add) & 255;
    }
    rows.push(Array.from({ length: width }, (_, x) => line[x * 4 + 3]));
    previous = line;
  }
  return rows;
}

describe('desktop icons', () => {
  const packaging = path.resolve(ui, '../packaging/linux/icons');
  // Menus and panels need the small sizes; every size keeps the theme's empty border (3/32 of
  // the side, at least a pixel) so the mark lines up with the desktop's other app icons.
  for (const size of [16, 24, 32, 48, 64, 128, 256, 512]) {
    it(`hicolor ${size} px has its empty border and a mark inside it`, () => {
      const file = path.join(packaging, `${size}.png`);
      assert.deepEqual(pngSize(file), [size, size]);
      const alpha = pngAlpha(file);
      const margin = Math.max(1, Math.floor((size * 3) / 32));
      // The border holds at most the tile's faint drop shadow (16 % at its darkest), never the tile.
      for (let y = 0; y < size; y += 1) {
        for (let x = 0; x < size; x += 1) {
          const border = y < margin || x < margin || y >= size - margin || x >= size - margin;
          if (border) assert.ok(alpha[y][x] <= 48, `pixel ${x},${y} of the border holds no tile (alpha ${alpha[y][x]})`);
        }
      }
      const centre = Math.floor(size / 2);
      assert.equal(alpha[centre][margin + 1], 255, 'the tile starts right inside the border');
    });
  }
});
