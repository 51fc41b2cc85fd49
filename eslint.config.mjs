// The lint check of the page (ui/src: browser modules; tests/ui/preview: the browser preview's
// fake host) and of the JavaScript tests and benchmarks (node): eslint's recommended rules,
// run by scripts/check-js.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['**/node_modules/', 'build/', 'build-*/'] },
  js.configs.recommended,
  { files: ['ui/src/**/*.js'], languageOptions: { sourceType: 'module', globals: globals.browser } },
  { files: ['tests/ui/preview/**/*.js'], languageOptions: { sourceType: 'script', globals: globals.browser } },
  // The end-to-end tests and the page benchmark also hand functions to the page, which run there.
  { files: ['tests/**/*.mjs', 'bench/**/*.mjs', '*.mjs'], languageOptions: { globals: { ...globals.node, ...globals.browser } } },
];
