// The protocol on the wire, against the real binary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startRaw, tempHome, serverEnv, initialize } from './helpers.mjs';

const versions = [
  ['2025-11-25', '2025-11-25'],
  ['2025-06-18', '2025-06-18'],
  ['2025-03-26', '2025-03-26'],
  ['2024-11-05', '2024-11-05'],
  ['2023-01-01', '2025-11-25'],
];

test('handshake answers each protocol version and exits 0 at the end of input', async (t) => {
  const home = tempHome(t);
  for (const [asked, answered] of versions) {
    const s = startRaw(t, serverEnv(home));
    const { msg } = await initialize(s, asked, 1);
    assert.deepEqual(msg, {
      jsonrpc: '2.0',
      id: 1,
      result: {
        protocolVersion: answered,
        capabilities: { tools: {} },
        serverInfo: { name: 'talvor', version: '1.0' },
      },
    });
    s.send({ jsonrpc: '2.0', method: 'notifications/initialized' });
    s.endInput();
    assert.deepEqual(await s.exited, { code: 0, signal: null });
    await s.closed;
    assert.equal(s.lines.length, 0, 'nothing after the handshake answer');
  }
});

test('errors keep the server alive and ids come back as sent', async (t) => {
  const s = startRaw(t, serverEnv(tempHome(t)));
  await initialize(s);

  s.send('this is not json');
  let { msg } = await s.next();
  assert.equal(msg.error.code, -32700);
  assert.equal(msg.id, null);

  s.send(JSON.stringify([{ jsonrpc: '2.0', id: 2, method: 'ping' }]));
  ({ msg } = await s.next());
  assert.equal(msg.error.code, -32600);

  s.send({ jsonrpc: '2.0', id: 3, method: 'prompts/list' });
  ({ msg } = await s.next());
  assert.equal(msg.error.code, -32601);
  assert.equal(msg.id, 3);

  // Ids beyond a double's precision must not pass through a float.
  s.send('{"jsonrpc":"2.0","id":9007199254740993,"method":"ping"}');
  let { line } = await s.next();
  assert.equal(line, '{"jsonrpc":"2.0","id":9007199254740993,"result":{}}');
  s.send('{"jsonrpc":"2.0","id":"a","method":"ping"}');
  ({ line } = await s.next());
  assert.equal(line, '{"jsonrpc":"2.0","id":"a","result":{}}');

  s.send({ jsonrpc: '2.0', id: 4, method: 'tools/call', params: { name: 'list_modes' } });
  ({ msg } = await s.next());
  assert.equal(msg.id, 4);
  assert.ok(msg.result.structuredContent.count > 0);

  s.endInput();
  assert.deepEqual(await s.exited, { code: 0, signal: null });
  await s.closed;
  // Every byte on standard output belonged to a whole message line.
  assert.ok(s.rawOut.endsWith('\n'));
  for (const l of s.rawOut.slice(0, -1).split('\n')) JSON.parse(l);
});

test('mcp --install starts no server: it installs, prints its summary and exits', async (t) => {
  const s = startRaw(t, serverEnv(tempHome(t)), ['--install', 'cursor']);
  assert.deepEqual(await s.exited, { code: 0, signal: null });
  await s.closed;
  assert.equal(s.stderr, '');
  assert.match(s.rawOut, /^Talvor MCP server added to:\nCursor:\n {2}\/.*\/\.cursor\/mcp\.json\n/);
});
