// `talvor mcp --install` against the real binary: a temporary HOME, a PATH holding a fake
// `claude` tool or nothing, and the exact standard output, standard error and exit status.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  chmodSync, existsSync, lstatSync, mkdirSync, readFileSync, realpathSync, statSync,
  symlinkSync, writeFileSync,
} from 'node:fs';
import path from 'node:path';
import { talvor, tempHome } from './helpers.mjs';

const exe = realpathSync(talvor);
const desktop = 'Library/Application Support/Claude/claude_desktop_config.json';
const block = `[mcp_servers.talvor]\ncommand = ${JSON.stringify(exe)}\nargs = ["mcp"]\n`;
const entry = { command: exe, args: ['mcp'] };

// The fake answers `mcp get` and `mcp add` as FAKE_CLAUDE says and logs every argument line.
const fakeClaude = `#!/bin/sh
for a in "$@"; do printf '%s\\n' "$a"; done >> "$CLAUDE_LOG"
printf -- '==\\n' >> "$CLAUDE_LOG"
case "$2:$FAKE_CLAUDE" in
  get:existing) echo "talvor:"; echo "  Scope: User config"; exit 0;;
  get:*) echo "No MCP server found with name: talvor" >&2; exit 1;;
  add:ok) echo "Added stdio MCP server talvor to user config"; exit 0;;
  add:exists) echo "MCP server talvor already exists in user config" >&2; exit 1;;
  add:empty) exit 1;;
esac
exit 2
`;

function setup(t, { claude = '' } = {}) {
  const home = tempHome(t);
  const bin = path.join(home, 'bin');
  mkdirSync(bin);
  if (claude) {
    writeFileSync(path.join(bin, 'claude'), fakeClaude, { mode: 0o755 });
  }
  const log = path.join(home, 'claude.log');
  const run = (...words) => {
    const r = spawnSync(talvor, ['mcp', '--install', ...words], {
      env: { HOME: home, PATH: bin, CLAUDE_LOG: log, FAKE_CLAUDE: claude },
      encoding: 'utf8',
    });
    return { code: r.status, stdout: r.stdout, stderr: r.stderr };
  };
  const p = (rel) => path.join(home, rel);
  const claudeCalls = () =>
    existsSync(log) ? readFileSync(log, 'utf8').split('==\n').filter(Boolean).map((c) => c.trimEnd().split('\n')) : [];
  return { home, run, p, claudeCalls };
}

const restart = '\nRestart the affected client(s) to apply.\n';
const mode = (file) => statSync(file).mode & 0o777;

// What Python's TOML reader makes of a file. Debian's interpreter when there is one: version
// managers' shims cost a second a call.
const python = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
function tomllib(file) {
  const r = spawnSync(python, ['-c',
    'import json, sys, tomllib\nprint(json.dumps(tomllib.load(open(sys.argv[1], "rb"))))', file],
  { encoding: 'utf8' });
  assert.equal(r.status, 0, `tomllib refused ${file}: ${r.stderr}`);
  return JSON.parse(r.stdout);
}

test('no words: every file client configured, Claude Code skipped without its tool', (t) => {
  const { run, p } = setup(t);
  const r = run();
  assert.deepEqual(r, {
    code: 0,
    stderr: '',
    stdout:
      'Talvor MCP server added to:\n' +
      `Claude Desktop:\n  ${p(desktop)}\n` +
      `Cursor:\n  ${p('.cursor/mcp.json')}\n` +
      `Windsurf:\n  ${p('.codeium/windsurf/mcp_config.json')}\n` +
      `Codex:\n  ${p('.codex/config.toml')}\n` +
      '\nSkipped:\nClaude Code:\n  claude CLI not found in PATH\n' + restart,
  });
  for (const dir of ['Library', 'Library/Application Support', 'Library/Application Support/Claude',
    '.cursor', '.codeium', '.codeium/windsurf', '.codex']) {
    assert.equal(mode(p(dir)), 0o755, dir);
  }
  for (const file of [desktop, '.cursor/mcp.json', '.codeium/windsurf/mcp_config.json']) {
    assert.equal(mode(p(file)), 0o644, file);
    assert.equal(readFileSync(p(file), 'utf8'),
      `${JSON.stringify({ mcpServers: { talvor: { args: ['mcp'], command: exe } } }, null, 2)}\n`);
  }
  assert.equal(mode(p('.codex/config.toml')), 0o644);
  assert.equal(readFileSync(p('.codex/config.toml'), 'utf8'), block);
  assert.deepEqual(tomllib(p('.codex/config.toml')), { mcp_servers: { talvor: entry } });
});

test('"all" without claude fails at Claude Code, after Claude Desktop and before Cursor', (t) => {
  const { run, p } = setup(t);
  assert.deepEqual(run('all'), {
    code: 1, stdout: '', stderr: 'mcp --install: Claude Code: claude CLI not found in PATH\n',
  });
  assert.ok(existsSync(p(desktop)));
  assert.ok(!existsSync(p('.cursor')));
});

test('client words', (t) => {
  const cases = [
    { words: ['Claude_Desktop'], out: `Claude Desktop:\n  ${desktop}\n`, made: ['Library'] },
    { words: ['cursor', 'cursor'], out: 'Cursor:\n  .cursor/mcp.json\n', made: ['.cursor'] },
    { words: [' CODEX ', 'claude-desktop'],
      out: `Codex:\n  .codex/config.toml\nClaude Desktop:\n  ${desktop}\n`, made: ['.codex', 'Library'] },
  ];
  for (const c of cases) {
    const { home, run } = setup(t);
    const r = run(...c.words);
    const out = c.out.replaceAll(/ {2}(\S)/g, `  ${home}/$1`);
    assert.deepEqual(r, { code: 0, stderr: '', stdout: `Talvor MCP server added to:\n${out}${restart}` },
      c.words.join(' '));
    for (const dir of ['Library', '.cursor', '.codeium', '.codex']) {
      assert.equal(existsSync(path.join(home, dir)), c.made.includes(dir), `${c.words}: ${dir}`);
    }
  }
  const { run } = setup(t);
  assert.deepEqual(run('vscode'), {
    code: 1, stdout: '',
    stderr: 'mcp --install: unsupported client "vscode" (supported: claude, claude-code, cursor, windsurf, codex)\n',
  });
});

test('windsurf candidates', (t) => {
  const cases = [
    { dirs: ['.codeium/windsurf'], written: '.codeium/windsurf/mcp_config.json' },
    { dirs: ['.codeium'], written: '.codeium/mcp_config.json' },
    { dirs: [], written: '.codeium/windsurf/mcp_config.json' },
  ];
  for (const c of cases) {
    const { run, p } = setup(t);
    for (const d of c.dirs) mkdirSync(p(d), { recursive: true });
    const r = run('windsurf');
    assert.equal(r.code, 0, r.stderr);
    assert.equal(r.stdout, `Talvor MCP server added to:\nWindsurf:\n  ${p(c.written)}\n${restart}`);
    assert.deepEqual(JSON.parse(readFileSync(p(c.written), 'utf8')).mcpServers.talvor, entry);
    assert.equal(mode(p(path.dirname(c.written))), 0o755);
  }
});

test('JSON files: other content kept, odd shapes mended, unparsable files left alone', (t) => {
  const cases = [
    { name: 'white space only', before: ' \n\t\n', want: { mcpServers: { talvor: entry } } },
    { name: 'array mcpServers', before: '{"mcpServers": ["x"], "theme": "dark"}',
      want: { mcpServers: { talvor: entry }, theme: 'dark' } },
    { name: 'existing talvor overwritten',
      before: '{"mcpServers": {"talvor": {"command": "/old", "env": {"A": "1"}}, "git": {"command": "g"}}}',
      want: { mcpServers: { git: { command: 'g' }, talvor: entry } } },
  ];
  for (const c of cases) {
    const { run, p } = setup(t);
    mkdirSync(p('.cursor'));
    writeFileSync(p('.cursor/mcp.json'), c.before);
    const r = run('cursor');
    assert.equal(r.code, 0, `${c.name}: ${r.stderr}`);
    assert.deepEqual(JSON.parse(readFileSync(p('.cursor/mcp.json'), 'utf8')), c.want, c.name);
  }
  // Integers beyond 2^53 come back digit for digit.
  {
    const { run, p } = setup(t);
    mkdirSync(p('.cursor'));
    writeFileSync(p('.cursor/mcp.json'), '{"id": 9007199254740993, "mcpServers": {}}');
    assert.equal(run('cursor').code, 0);
    assert.match(readFileSync(p('.cursor/mcp.json'), 'utf8'), /^ {2}"id": 9007199254740993,$/m);
  }
  {
    const { run, p } = setup(t);
    mkdirSync(p('.cursor'));
    const broken = '{"mcpServers": {"git": {"command": "g"},}}\n';
    writeFileSync(p('.cursor/mcp.json'), broken);
    const r = run('cursor');
    assert.equal(r.code, 1);
    assert.equal(r.stdout, '');
    assert.equal(r.stderr,
      `mcp --install: Cursor: parse JSON config ${p('.cursor/mcp.json')}: invalid character '}' looking for beginning of object key string\n`);
    assert.equal(readFileSync(p('.cursor/mcp.json'), 'utf8'), broken);
  }
});

test('Codex TOML: appended, replaced in place, commented headers, one block after two runs', (t) => {
  const cases = [
    { name: 'appended after one blank line', before: 'model = "o3"\n\n',
      after: `model = "o3"\n\n${block}` },
    { name: 'replaced with the following table kept',
      before: '[mcp_servers.talvor]\ncommand = "/old"\nenv = { K = "v" }\n[profiles.fast]\nmodel = "o4-mini"\n',
      after: `${block}[profiles.fast]\nmodel = "o4-mini"\n` },
    { name: 'commented header replaced in place',
      before: 'model = "o3"\n[mcp_servers.talvor] # x\ncommand = "/old"\n',
      after: `model = "o3"\n${block}` },
    { name: 'commented next header keeps its table',
      before: '[mcp_servers.talvor]\ncommand = "/old"\n[mcp_servers.git]   # mine\ncommand = "g"\n',
      after: `${block}[mcp_servers.git]   # mine\ncommand = "g"\n` },
    { name: 'sub-table of the entry kept',
      before: '[mcp_servers.talvor]\ncommand = "/old"\n[mcp_servers.talvor.env]\nK = "v"\n',
      after: `${block}[mcp_servers.talvor.env]\nK = "v"\n` },
  ];
  for (const c of cases) {
    const { run, p } = setup(t);
    mkdirSync(p('.codex'));
    writeFileSync(p('.codex/config.toml'), c.before);
    for (let i = 0; i < 2; i++) {
      const r = run('codex');
      assert.equal(r.code, 0, `${c.name}: ${r.stderr}`);
      assert.equal(readFileSync(p('.codex/config.toml'), 'utf8'), c.after, `${c.name}, run ${i + 1}`);
      const parsed = tomllib(p('.codex/config.toml'));
      assert.equal(parsed.mcp_servers.talvor.command, exe, c.name);
      assert.deepEqual(parsed.mcp_servers.talvor.args, ['mcp'], c.name);
    }
  }
  // Codex's second location when only its directory exists.
  {
    const { run, p } = setup(t);
    mkdirSync(p('.config/codex'), { recursive: true });
    assert.equal(run('codex').code, 0);
    assert.equal(readFileSync(p('.config/codex/config.toml'), 'utf8'), block);
  }
  {
    const { run, p } = setup(t);
    mkdirSync(p('.codex'));
    const broken = 'model = "o3\n[mcp_servers.git]\n';
    writeFileSync(p('.codex/config.toml'), broken);
    const r = run('codex');
    assert.equal(r.code, 1);
    assert.equal(r.stdout, '');
    assert.ok(r.stderr.startsWith(`mcp --install: Codex: parse TOML config ${p('.codex/config.toml')}: `), r.stderr);
    assert.equal(readFileSync(p('.codex/config.toml'), 'utf8'), broken);
  }
});

test('file modes and symlinks survive a rewrite', (t) => {
  const { run, p } = setup(t);
  mkdirSync(p('.cursor'));
  writeFileSync(p('.cursor/mcp.json'), '{}');
  chmodSync(p('.cursor/mcp.json'), 0o600);
  // Claude Desktop's file as a link into a dotfiles folder.
  mkdirSync(p('dotfiles'));
  writeFileSync(p('dotfiles/claude.json'), '{"mcpServers": {"git": {"command": "g"}}}');
  mkdirSync(path.dirname(p(desktop)), { recursive: true });
  symlinkSync(p('dotfiles/claude.json'), p(desktop));

  const r = run('cursor', 'claude');
  assert.equal(r.code, 0, r.stderr);
  assert.equal(mode(p('.cursor/mcp.json')), 0o600);
  assert.ok(lstatSync(p(desktop)).isSymbolicLink());
  assert.deepEqual(JSON.parse(readFileSync(p('dotfiles/claude.json'), 'utf8')),
    { mcpServers: { git: { command: 'g' }, talvor: entry } });
});

test('Claude Code through a fake claude tool', (t) => {
  const get = ['mcp', 'get', 'talvor'];
  const add = ['mcp', 'add', '--scope', 'user', 'talvor', '--', exe, 'mcp'];
  const existing = 'existing user-scope MCP entry detected; left unchanged';
  const cases = [
    { claude: 'existing', detail: existing, calls: [get] },
    { claude: 'ok', detail: 'user scope via claude CLI', calls: [get, add] },
    { claude: 'exists', detail: existing, calls: [get, add] },
    { claude: 'empty', error: 'Claude Code: exit status 1', calls: [get, add] },
  ];
  for (const c of cases) {
    const { run, claudeCalls } = setup(t, { claude: c.claude });
    const r = run('claude-code');
    if (c.error) {
      assert.equal(r.code, 1, c.claude);
      assert.equal(r.stdout, '', c.claude);
      assert.ok(r.stderr.endsWith(`mcp --install: ${c.error}\n`), `${c.claude}: ${r.stderr}`);
    } else {
      assert.deepEqual(r, {
        code: 0, stderr: r.stderr,
        stdout: `Talvor MCP server added to:\nClaude Code:\n  ${c.detail}\n${restart}`,
      }, c.claude);
    }
    // A failed add is logged, without its arguments; a failed get is not.
    const logged = r.stderr.split('\n').filter((l) => l.includes('proc: claude failed'));
    assert.equal(logged.length, c.calls.length === 2 && c.claude !== 'ok' ? 1 : 0, `${c.claude}: ${r.stderr}`);
    for (const l of logged) assert.match(l, /proc: claude failed with 8 arg\(s\): /);
    assert.ok(!r.stderr.includes(exe), c.claude);
    assert.deepEqual(claudeCalls(), c.calls, c.claude);
  }
});
