import assert from 'node:assert/strict';
import { afterEach, describe, it } from 'node:test';

import { dispatch, invoke, listen, openUrl, unlisten } from '../../ui/src/bridge.js';

const realFetch = globalThis.fetch;

// The host's scheme as the page sees it. `answer` gets the decoded call and returns
// { status, text } (or a promise of it), or throws as fetch itself would.
function fakeHost(answer) {
  const sent = [];
  globalThis.fetch = (url, init) => {
    assert.equal(url, 'corvane://app/bridge/call');
    assert.equal(init.method, 'POST');
    assert.equal(init.headers['Content-Type'], 'application/json');
    const message = JSON.parse(init.body);
    sent.push(message);
    return Promise.resolve(answer(message)).then(({ status, text }) => ({
      ok: status >= 200 && status < 300,
      status,
      text: () => Promise.resolve(text),
    }));
  };
  return sent;
}

const answered = (value) => ({ status: 200, text: JSON.stringify(value) });

afterEach(() => {
  globalThis.fetch = realFetch;
});

describe('invoke', () => {
  it('sends the command with its arguments and resolves with the answer', async () => {
    const sent = fakeHost(() => answered({ ok: true, stdout: 'done', stderr: '', hint: null }));
    const answer = await invoke('init_project', { path: '/p', name: 'N', force: false });
    assert.deepEqual(sent, [{ cmd: 'init_project', args: { path: '/p', name: 'N', force: false } }]);
    assert.equal(answer.stdout, 'done');
  });

  it('parses the JSON text the host answers, keeping the record\'s key order', async () => {
    fakeHost(() => ({ status: 200, text: '{"docs":"d","walkthrough":"w","cliRepo":"r"}' }));
    const answer = await invoke('links');
    assert.deepEqual(Object.keys(answer), ['docs', 'walkthrough', 'cliRepo']);
    fakeHost(() => ({ status: 200, text: '"/home/me/project"' }));
    assert.equal(await invoke('shell.pick_folder'), '/home/me/project');
    fakeHost(() => ({ status: 200, text: 'null' }));
    assert.equal(await invoke('shell.pick_folder'), null);
  });

  it('routes shell helpers to their shell operation', async () => {
    const sent = fakeHost(() => answered(null));
    await openUrl('https://example.org/');
    assert.deepEqual(sent, [{ cmd: 'shell.open_url', args: { url: 'https://example.org/' } }]);
  });

  const failures = [
    ['a call the host refuses', () => ({ status: 400, text: 'missing argument `force` for init_project' }), 'missing argument `force` for init_project'],
    ['a call that never ran', () => ({ status: 500, text: 'the host ended this call without an answer' }), 'the host ended this call without an answer'],
    ['a failed request', () => Promise.reject(new TypeError('Load failed')), 'Load failed'],
    ['a fetch that throws', () => {
      throw new TypeError('Load failed');
    }, 'Load failed'],
    ['an answer that is not JSON', () => ({ status: 200, text: '{"ok":' }), /JSON/],
  ];
  for (const [name, answer, text] of failures) {
    it(`rejects with the error text as a string for ${name}`, async () => {
      fakeHost(answer);
      await assert.rejects(invoke('init_project', { path: '/p', name: 'N' }), (reason) => {
        assert.equal(typeof reason, 'string');
        if (text instanceof RegExp) assert.match(reason, text);
        else assert.equal(reason, text);
        return true;
      });
    });
  }

  const cycle = {};
  cycle.self = cycle;
  let deep = 'bottom';
  for (let i = 0; i < 70; i += 1) deep = [deep];
  const unsendable = [
    ['a function', { path: () => '/p' }, 'invalid args `path` for command `init_project`: a function cannot be sent to the host'],
    ['a Symbol', { path: Symbol('p') }, 'invalid args `path` for command `init_project`: a Symbol cannot be sent to the host'],
    ['a BigInt', { path: 1n }, 'invalid args `path` for command `init_project`: a BigInt cannot be sent to the host'],
    ['a function inside an array', { path: ['/p', { f() {} }] }, 'invalid args `path` for command `init_project`: a function cannot be sent to the host'],
    ['a lone high surrogate', { path: '/p\uD83D' }, 'invalid args `path` for command `init_project`: contains a lone surrogate (half of a UTF-16 pair), which is not text'],
    ['a lone low surrogate', { name: '\uDE00x' }, 'invalid args `name` for command `init_project`: contains a lone surrogate (half of a UTF-16 pair), which is not text'],
    ['a cycle', { path: cycle }, 'invalid args `path` for command `init_project`: refers to itself'],
    ['NaN', { path: Number.NaN }, 'invalid args `path` for command `init_project`: NaN is not a JSON number'],
    ['a deep value', { path: deep }, 'invalid args `path` for command `init_project`: is nested deeper than 64 levels'],
    ['a Map', { path: new Map() }, 'invalid args `path` for command `init_project`: a Map object cannot be sent to the host'],
  ];
  for (const [name, args, text] of unsendable) {
    it(`rejects ${name} before posting anything`, async () => {
      const sent = fakeHost(() => answered(null));
      await assert.rejects(invoke('init_project', args), (reason) => {
        assert.equal(reason, text);
        return true;
      });
      assert.deepEqual(sent, []);
    });
  }

  it('sends text with paired surrogates, nested plain values and null unchanged', async () => {
    const sent = fakeHost(() => answered(null));
    const args = { path: '/p/\uD83D\uDE00', list: [1, 2.5, true, null, { a: 'b' }], none: null };
    await invoke('init_project', args);
    assert.deepEqual(sent, [{ cmd: 'init_project', args }]);
  });

  it('rejects with a string when there is no host', async () => {
    globalThis.fetch = undefined;
    await assert.rejects(invoke('links'), (reason) => reason === 'The native host is not available.');
  });
});

describe('events', () => {
  it('installs the host entry point on the global object', () => {
    assert.equal(globalThis.__corvane.dispatch, dispatch);
  });

  it('delivers each payload of a batch, in order, to the listeners of its event', () => {
    const seen = [];
    const stop = listen('install-progress', (payload) => seen.push(payload.line));
    const other = listen('something-else', () => seen.push('wrong'));
    globalThis.__corvane.dispatch([
      { event: 'install-progress', payload: { line: 'a' } },
      { event: 'install-progress', payload: { line: 'b' } },
    ]);
    stop();
    other();
    globalThis.__corvane.dispatch([{ event: 'install-progress', payload: { line: 'late' } }]);
    assert.deepEqual(seen, ['a', 'b']);
  });

  it('keeps delivering when a listener throws or unlistens itself', () => {
    const seen = [];
    const broken = () => {
      throw new Error('broken listener');
    };
    const once = (payload) => {
      seen.push(`once:${payload}`);
      unlisten('e', once);
    };
    const steady = (payload) => seen.push(`steady:${payload}`);
    listen('e', broken);
    listen('e', once);
    listen('e', steady);
    const quiet = console.error;
    console.error = () => {};
    try {
      dispatch([
        { event: 'e', payload: 1 },
        { event: 'e', payload: 2 },
      ]);
    } finally {
      console.error = quiet;
      unlisten('e', broken);
      unlisten('e', steady);
    }
    assert.deepEqual(seen, ['once:1', 'steady:1', 'steady:2']);
  });

  it('ignores malformed batch entries', () => {
    const seen = [];
    const stop = listen('e', (payload) => seen.push(payload));
    dispatch([null, { payload: 1 }, { event: 'e', payload: 2 }]);
    stop();
    assert.deepEqual(seen, [2]);
  });
});
