import assert from 'node:assert/strict';
import { afterEach, describe, it } from 'node:test';

import { dispatch, invoke, listen, openUrl, unlisten } from '../../ui/src/bridge.js';

function fakeHost(answer) {
  const sent = [];
  globalThis.webkit = {
    messageHandlers: {
      corvane: {
        postMessage(message) {
          sent.push(message);
          return answer(message);
        },
      },
    },
  };
  return sent;
}

afterEach(() => {
  delete globalThis.webkit;
});

describe('invoke', () => {
  it('sends the command with its arguments and resolves with the answer', async () => {
    const sent = fakeHost(() => Promise.resolve({ ok: true, stdout: 'done', stderr: '', hint: null }));
    const answer = await invoke('init_project', { path: '/p', name: 'N', force: false });
    assert.deepEqual(sent, [{ cmd: 'init_project', args: { path: '/p', name: 'N', force: false } }]);
    assert.equal(answer.stdout, 'done');
  });

  it('parses the JSON text the host answers, keeping the record\'s key order', async () => {
    fakeHost(() => Promise.resolve('{"docs":"d","walkthrough":"w","cliRepo":"r"}'));
    const answer = await invoke('links');
    assert.deepEqual(Object.keys(answer), ['docs', 'walkthrough', 'cliRepo']);
    fakeHost(() => Promise.resolve('"/home/me/project"'));
    assert.equal(await invoke('shell.pick_folder'), '/home/me/project');
    fakeHost(() => Promise.resolve('null'));
    assert.equal(await invoke('shell.pick_folder'), null);
  });

  it('routes shell helpers to their shell operation', async () => {
    const sent = fakeHost(() => Promise.resolve(null));
    await openUrl('https://example.org/');
    assert.deepEqual(sent, [{ cmd: 'shell.open_url', args: { url: 'https://example.org/' } }]);
  });

  const failures = [
    ['an Error from the host', () => Promise.reject(new Error('missing argument `force` for init_project'))],
    ['a plain string rejection', () => Promise.reject('missing argument `force` for init_project')],
    ['a synchronous throw', () => {
      throw new Error('missing argument `force` for init_project');
    }],
  ];
  for (const [name, answer] of failures) {
    it(`rejects with the error text as a string for ${name}`, async () => {
      fakeHost(answer);
      await assert.rejects(invoke('init_project', { path: '/p', name: 'N' }), (reason) => {
        assert.equal(reason, 'missing argument `force` for init_project');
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
      const sent = fakeHost(() => Promise.resolve(null));
      await assert.rejects(invoke('init_project', args), (reason) => {
        assert.equal(reason, text);
        return true;
      });
      assert.deepEqual(sent, []);
    });
  }

  it('sends text with paired surrogates, nested plain values and null unchanged', async () => {
    const sent = fakeHost(() => Promise.resolve('null'));
    const args = { path: '/p/\uD83D\uDE00', list: [1, 2.5, true, null, { a: 'b' }], none: null };
    await invoke('init_project', args);
    assert.deepEqual(sent, [{ cmd: 'init_project', args }]);
  });

  it('rejects with a string when there is no host', async () => {
    await assert.rejects(invoke('links'), (reason) => typeof reason === 'string' && reason.length > 0);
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
