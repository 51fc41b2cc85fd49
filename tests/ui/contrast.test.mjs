// The style sheet's colour pairs against WCAG 2.2 AA, in the light and the dark scheme: text at
// least 4.5:1, controls and the focus ring at least 3:1 against what surrounds them. axe judges
// the page in the window too, but not text on a gradient (the primary buttons) nor colours that
// only show on focus or on an outcome; this table holds every pair that carries meaning.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

const css = fs.readFileSync(
  path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../ui/styles.css'),
  'utf8',
);

// The declarations of the first `:root { … }` block at or after `from`.
function rootTokens(from) {
  const start = css.indexOf(':root {', from);
  assert.ok(start >= 0, 'a :root block');
  const body = css.slice(start, css.indexOf('}', start));
  return Object.fromEntries([...body.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map(([, name, value]) => [name, value.trim()]));
}

const darkAt = css.indexOf('@media (prefers-color-scheme: dark)');
const SCHEMES = {
  light: rootTokens(0),
  // The dark block overrides the light tokens it names.
  dark: { ...rootTokens(0), ...rootTokens(darkAt) },
};

/** [r, g, b, a] with channels 0…255 and alpha 0…1. */
export function parseColour(text) {
  let m = /^#([0-9a-f]{6})([0-9a-f]{2})?$/i.exec(text);
  if (m) {
    const v = m[1];
    const rgb = [0, 2, 4].map((i) => parseInt(v.slice(i, i + 2), 16));
    return [...rgb, m[2] ? parseInt(m[2], 16) / 255 : 1];
  }
  m = /^rgba?\(\s*(\d+),\s*(\d+),\s*(\d+)(?:,\s*([\d.]+))?\s*\)$/.exec(text);
  if (m) return [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])];
  throw new Error(`not a colour: ${text}`);
}

function over([r, g, b, a], [br, bg, bb]) {
  return [r * a + br * (1 - a), g * a + bg * (1 - a), b * a + bb * (1 - a), 1];
}

function luminance([r, g, b]) {
  const lin = (c) => {
    const v = c / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

export function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// The page behind everything: its gradient runs through these three.
const PAGE = ['--page-top', '--paper', '--paper-warm'];

// A surface as the colours it can show: a token drawn over each of the given surfaces, or the
// page itself.
function surfaces(tokens, layers) {
  let colours = PAGE.map((name) => parseColour(tokens[name]));
  for (const name of layers) colours = colours.map((below) => over(parseColour(tokens[name]), below));
  return colours;
}

// [what, foreground token, surface (its layers from the page up), minimum ratio]
const PAIRS = [
  ['body text on the panel', '--ink', ['--card'], 4.5],
  ['muted text on the panel', '--ink-mute', ['--card'], 4.5],
  ['labels and check rows on the panel', '--ink-soft', ['--card'], 4.5],
  ['muted text in a check-list row', '--ink-mute', ['--card', '--surface'], 4.5],
  ['links on the panel', '--accent-ink', ['--card'], 4.5],
  ['code in running text', '--ink-soft', ['--card', '--code-bg'], 4.5],
  ['brand line and step pills on the page', '--ink-mute', ['--surface-strong'], 4.5],
  ['done step pills on the page', '--ok', ['--surface-strong'], 4.5],
  ['active step pill', '--ink', ['--rail-wash'], 4.5],
  ['primary button text on the gradient top', '--on-accent', ['--accent-top'], 4.5],
  ['primary button text on the gradient bottom', '--on-accent', ['--accent-bottom'], 4.5],
  ['secondary button text', '--ink', ['--rail-wash'], 4.5],
  ['ghost button text on the page', '--ink-soft', [], 4.5],
  ['requirement id in the outline card', '--accent-ink', ['--rail-wash', '--surface-strong'], 4.5],
  ['shall text in the outline card', '--ink-mute', ['--rail-wash', '--surface-strong'], 4.5],
  ['tag line in the outline card', '--ink-mute', ['--rail-wash'], 4.5],
  ['done list numbers', '--accent-ink', ['--rail-wash'], 4.5],
  ['notes', '--notes-ink', ['--notes-bg'], 4.5],
  ['logs', '--log-ink', ['--log-bg'], 4.5],
  ['typed text', '--ink', ['--field-bg'], 4.5],
  ['placeholder', '--placeholder', ['--field-bg'], 4.5],
  ['dialog stage', '--ink-mute', ['--modal'], 4.5],
  ['"Installed"', '--ok', ['--modal'], 4.5],
  ['"Failed"', '--bad', ['--modal'], 4.5],
  ['"Cancelled"', '--cancelled', ['--modal'], 4.5],
  ['field border on the panel', '--field-line', ['--card'], 3],
  ['field border against the field', '--field-line', ['--field-bg'], 3],
  ['focus ring on the panel', '--focus', ['--card'], 3],
  ['focus ring on the page (footer, header)', '--focus', [], 3],
  ['focus ring in the dialog', '--focus', ['--modal'], 3],
  ['progress bar on its track', '--accent-top', ['--paper-warm'], 3],
  ['green status dot', '--ok', ['--card', '--surface'], 3],
  ['red status dot', '--bad', ['--card', '--surface'], 3],
  ['a CLI that does not run, in its check row', '--bad', ['--card', '--surface'], 4.5],
  ['what the check waits for, in the footer', '--ink-mute', [], 4.5],
];

for (const [scheme, tokens] of Object.entries(SCHEMES)) {
  describe(`${scheme} palette`, () => {
    for (const [what, fg, layers, minimum] of PAIRS) {
      it(`${what}: ${fg} at least ${minimum}:1`, () => {
        assert.ok(tokens[fg], `${fg} is defined`);
        for (const name of layers) assert.ok(tokens[name], `${name} is defined`);
        const colour = parseColour(tokens[fg]);
        const worst = Math.min(...surfaces(tokens, layers).map((bg) => contrast(over(colour, bg), bg)));
        assert.ok(worst >= minimum, `${worst.toFixed(2)}:1`);
      });
    }
  });
}

describe('the dark scheme', () => {
  it('overrides every colour token that the light scheme sets', () => {
    const light = rootTokens(0);
    const dark = rootTokens(darkAt);
    const colourTokens = Object.keys(light).filter((name) => /^(#|rgba?\()/.test(light[name]));
    assert.deepEqual(colourTokens.filter((name) => !(name in dark)), [
      // The brand's own blues keep their names from the design; no text or control uses them.
      '--rail',
      '--rail-deep',
    ]);
  });
});

describe('the WCAG formula', () => {
  it('matches the published extremes and a known pair', () => {
    assert.equal(contrast([0, 0, 0], [255, 255, 255]).toFixed(1), '21.0');
    assert.equal(contrast([255, 255, 255], [255, 255, 255]), 1);
    // #767676 on white is the well-known 4.54:1.
    assert.equal(contrast(parseColour('#767676'), parseColour('#ffffff')).toFixed(2), '4.54');
  });
});
