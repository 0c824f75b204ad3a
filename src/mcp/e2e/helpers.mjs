// Shared pieces of the end-to-end tests: the binary under test, a temporary HOME and a raw
// line client that checks every line on standard output is one JSON-RPC message.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';

export const talvor = process.env.TALVOR_BIN;
if (!talvor) throw new Error('TALVOR_BIN must name the talvor executable');

// Generous: these bound a hang, they measure nothing.
export const WAIT_MS = 20000;

export function tempHome(t) {
  const home = mkdtempSync(path.join(tmpdir(), 'talvor-mcp-e2e-'));
  t.after(() => rmSync(home, { recursive: true, force: true }));
  return home;
}

export function dataDir(home) {
  return path.join(home, 'Library', 'Application Support', 'Talvor');
}

// A plain config.yaml; the program accepts it and seals it. Written by rename, as the
// application writes it: a running server that read the file half rewritten in place would
// seal that text over the new one.
export function writeConfig(home, yaml) {
  const dir = dataDir(home);
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const tmp = path.join(dir, '.config.yaml.e2e-tmp');
  writeFileSync(tmp, yaml, { mode: 0o600 });
  renameSync(tmp, path.join(dir, 'config.yaml'));
}

// Config and entries written by the fixture program through the real packages. Same HOME and
// no XDG_DATA_HOME, so it and talvor share the sealed credential store.
export const fixture = process.env.TALVOR_MCP_FIXTURE;
export function seed(home, scenario) {
  if (!fixture) throw new Error('TALVOR_MCP_FIXTURE must name the fixture program');
  execFileSync(fixture, ['seed', scenario], { env: { PATH: process.env.PATH, HOME: home } });
}

// A small file where talvor looks for the model (default: the configured one).
export function standInModel(home, id) {
  if (!fixture) throw new Error('TALVOR_MCP_FIXTURE must name the fixture program');
  execFileSync(fixture, ['stand-in-model', ...(id ? [id] : [])], {
    env: { PATH: process.env.PATH, HOME: home },
  });
}

// A 16 kHz mono 16-bit WAV of quiet noise.
export function wavBytes(seconds) {
  const samples = Math.round(seconds * 16000);
  const buf = Buffer.alloc(44 + samples * 2);
  buf.write('RIFF', 0);
  buf.writeUInt32LE(36 + samples * 2, 4);
  buf.write('WAVE', 8);
  buf.write('fmt ', 12);
  buf.writeUInt32LE(16, 16);
  buf.writeUInt16LE(1, 20);
  buf.writeUInt16LE(1, 22);
  buf.writeUInt32LE(16000, 24);
  buf.writeUInt32LE(32000, 28);
  buf.writeUInt16LE(2, 32);
  buf.writeUInt16LE(16, 34);
  buf.write('data', 36);
  buf.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) buf.writeInt16LE(i % 50, 44 + i * 2);
  return buf;
}

export function serverEnv(home, extra = {}) {
  return { PATH: process.env.PATH, HOME: home, ...extra };
}

// `talvor mcp` with pipes on all three streams.
export class RawServer {
  constructor(env, args = []) {
    this.child = spawn(talvor, ['mcp', ...args], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.lines = [];
    this.waiters = [];
    this.stderr = '';
    this.rawOut = '';
    let pending = '';
    this.child.stdout.setEncoding('utf8');
    this.child.stdout.on('data', (chunk) => {
      this.rawOut += chunk;
      pending += chunk;
      let lf;
      while ((lf = pending.indexOf('\n')) >= 0) {
        const line = pending.slice(0, lf);
        pending = pending.slice(lf + 1);
        this.lines.push(line);
        this.flush();
      }
    });
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (chunk) => {
      this.stderr += chunk;
    });
    this.exited = new Promise((resolve) => {
      this.child.once('exit', (code, signal) => resolve({ code, signal }));
    });
    this.closed = new Promise((resolve) => this.child.stdout.once('close', resolve));
    this.child.stdin.on('error', () => {});
  }

  flush() {
    while (this.waiters.length && this.lines.length) this.waiters.shift().resolve(this.lines.shift());
  }

  send(message) {
    this.sendRaw(typeof message === 'string' ? message + '\n' : JSON.stringify(message) + '\n');
  }

  sendRaw(text) {
    this.child.stdin.write(text);
  }

  // The next line, parsed; every line must be exactly one JSON object.
  async next(ms = WAIT_MS) {
    const line = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no message within ${ms} ms`)), ms);
      this.waiters.push({
        resolve: (l) => {
          clearTimeout(timer);
          resolve(l);
        },
      });
      this.flush();
    });
    const msg = JSON.parse(line);
    assert.equal(typeof msg, 'object');
    assert.ok(msg !== null && !Array.isArray(msg), `not one message: ${line}`);
    return { msg, line };
  }

  endInput() {
    this.child.stdin.end();
  }

  kill() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGKILL');
  }
}

export function startRaw(t, env, args) {
  const s = new RawServer(env, args);
  t.after(() => s.kill());
  return s;
}

export async function initialize(server, version = '2025-11-25', id = 1) {
  server.send({
    jsonrpc: '2.0',
    id,
    method: 'initialize',
    params: { protocolVersion: version, capabilities: {}, clientInfo: { name: 'e2e', version: '0' } },
  });
  return server.next();
}
