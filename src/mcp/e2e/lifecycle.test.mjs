// Keep-alive, idle shutdown and start-up failures of the real binary. Standard input stays open
// in every run that is meant to end by itself, so the end of input cannot be what ends it.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startRaw, tempHome, serverEnv, initialize, dataDir } from './helpers.mjs';

const initialized = { jsonrpc: '2.0', method: 'notifications/initialized' };
const logPrefix = /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} /;

// Each case runs its own server in its own HOME, and most of them wait on the server's own
// timers (the idle check runs every 15 s), so they wait side by side.
describe('lifecycle', { concurrency: true }, () => {
  test('a client that never answers the keep-alive ping is dropped', async (t) => {
    const s = startRaw(t, serverEnv(tempHome(t), { TALVOR_MCP_KEEPALIVE: '1s' }));
    await initialize(s);
    s.send(initialized);
    const since = Date.now();
    const { msg } = await s.next();
    assert.equal(msg.method, 'ping');
    assert.equal(msg.jsonrpc, '2.0');
    assert.ok(msg.id !== undefined);
    assert.deepEqual(await s.exited, { code: 0, signal: null });
    // Half an interval after the ping at one second; the bound leaves room for a loaded machine.
    assert.ok(Date.now() - since < 5000, `ended after ${Date.now() - since} ms`);
  });

  test('a client that answers the pings is still served', async (t) => {
    const s = startRaw(t, serverEnv(tempHome(t), { TALVOR_MCP_KEEPALIVE: '1s' }));
    await initialize(s);
    s.send(initialized);
    let pings = 0;
    const started = Date.now();
    while (Date.now() - started < 3000) {
      const { msg } = await s.next();
      assert.equal(msg.method, 'ping');
      s.send({ jsonrpc: '2.0', id: msg.id, result: {} });
      pings++;
    }
    assert.ok(pings >= 2, `${pings} pings`);
    s.send({ jsonrpc: '2.0', id: 'still', method: 'ping' });
    for (;;) {
      const { msg } = await s.next();
      if (msg.method === 'ping') {
        s.send({ jsonrpc: '2.0', id: msg.id, result: {} });
        continue;
      }
      assert.deepEqual(msg, { jsonrpc: '2.0', id: 'still', result: {} });
      break;
    }
    s.endInput();
    assert.deepEqual(await s.exited, { code: 0, signal: null });
  });

  test('no pings with a keep-alive of 0', async (t) => {
    const s = startRaw(t, serverEnv(tempHome(t), { TALVOR_MCP_KEEPALIVE: '0' }));
    await initialize(s);
    s.send(initialized);
    await sleep(2500);
    s.send({ jsonrpc: '2.0', id: 2, method: 'ping' });
    const { msg } = await s.next();
    assert.deepEqual(msg, { jsonrpc: '2.0', id: 2, result: {} });
    s.endInput();
    assert.deepEqual(await s.exited, { code: 0, signal: null });
    assert.equal(s.lines.length, 0);
  });

  test('the idle limit ends the server with its log line', async (t) => {
    const s = startRaw(t, serverEnv(tempHome(t), { TALVOR_MCP_IDLE_TIMEOUT: '1s' }));
    await initialize(s);
    // The check runs every 15 seconds.
    assert.deepEqual(await s.exited, { code: 0, signal: null });
    assert.match(
      s.stderr,
      /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} mcp: idle timeout reached after \d+s without inbound activity; shutting down\n$/m,
    );
  });

  test('start-up failures are one dated line and exit 1', async (t) => {
    const env = serverEnv(tempHome(t));
    delete env.HOME;
    const s = startRaw(t, env);
    assert.deepEqual(await s.exited, { code: 1, signal: null });
    await s.closed;
    assert.equal(s.rawOut, '');
    assert.match(s.stderr, logPrefix);
    assert.equal(
      s.stderr.replace(logPrefix, ''),
      'mcp: cannot prepare app storage: resolve home dir: $HOME is not defined\n',
    );
  });

  test('a history that is not a database is left alone', async (t) => {
    const home = tempHome(t);
    const dir = dataDir(home);
    mkdirSync(dir, { recursive: true, mode: 0o700 });
    const db = path.join(dir, 'history.db');
    const bytes = randomBytes(8192);
    writeFileSync(db, bytes, { mode: 0o600 });
    const s = startRaw(t, serverEnv(home));
    assert.deepEqual(await s.exited, { code: 1, signal: null });
    await s.closed;
    assert.equal(s.rawOut, '');
    const lines = s.stderr.trimEnd().split('\n');
    const last = lines[lines.length - 1];
    assert.match(last, logPrefix);
    const message = last.replace(logPrefix, '');
    assert.ok(message.startsWith('mcp: cannot open history: '), message);
    assert.ok(message.length > 'mcp: cannot open history: '.length);
    assert.ok(!message.includes('history: open:'), 'the issue text, not the wrapped error: ' + message);
    assert.deepEqual(readFileSync(db), bytes);
  });
});
