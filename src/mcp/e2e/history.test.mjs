// The history tools of the real binary through the SDK client, on a HOME seeded by the fixture
// program: a private "Journal" mode (entries recorded as "journal" and "JOURNAL"), a private
// collection holding a public-mode entry, all four sources on two dates.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import path from 'node:path';
import Ajv from 'ajv';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { talvor, tempHome, serverEnv, writeConfig, seed, dataDir } from './helpers.mjs';

const view = { include_prompt: false, include_snapshot: false };
const hiddenTexts = ['journal secret one', 'journal secret two', 'vault member note'];

async function connect(t, home) {
  const transport = new StdioClientTransport({ command: talvor, args: ['mcp'], env: serverEnv(home), stderr: 'pipe' });
  const client = new Client({ name: 'e2e-history', version: '0' });
  await client.connect(transport);
  t.after(() => transport._process?.kill('SIGKILL'));
  return client;
}

async function ok(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, undefined, `${name}: ${JSON.stringify(result)}`);
  return JSON.parse(result.content[0].text);
}

async function fails(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, true, `${name}: ${JSON.stringify(result)}`);
  return result.content[0].text;
}

function noHidden(list) {
  assert.ok(Array.isArray(list.transcripts));
  assert.equal(list.count, list.transcripts.length);
  for (const t of list.transcripts) {
    assert.ok(!hiddenTexts.includes(t.raw_text), `hidden entry listed: ${JSON.stringify(t)}`);
    assert.ok(!/^journal$/i.test(t.mode_name), `journal entry listed: ${JSON.stringify(t)}`);
  }
  return list;
}

const recent = (n, source = '', mode = '') => ({ n, mode, source, ...view });

test('history tools hide private modes and collections', async (t) => {
  const home = tempHome(t);
  seed(home, 'base');
  const client = await connect(t, home);
  const { tools } = await client.listTools();
  const ajv = new Ajv({ strict: true, allowUnionTypes: true });
  const statsSchema = ajv.compile(tools.find((x) => x.name === 'get_transcript_stats').outputSchema);

  const ten = noHidden(await ok(client, 'get_recent_transcripts', recent(0)));
  assert.equal(ten.count, 10);
  const all = noHidden(await ok(client, 'get_recent_transcripts', recent(500)));
  assert.equal(all.count, 14);
  const ids = all.transcripts.map((x) => x.id);
  assert.deepEqual(ids, [...ids].sort((a, b) => b - a), 'newest first');

  const voice = noHidden(await ok(client, 'get_recent_transcripts', recent(500, ' Voice ')));
  assert.ok(voice.count > 0);
  for (const x of voice.transcripts) assert.equal(x.source, 'voice');
  assert.equal(
    await fails(client, 'get_recent_transcripts', recent(5, 'phone')),
    'invalid source "phone": expected "voice", "text", "transcribe", or "quick_capture"',
  );
  assert.equal(noHidden(await ok(client, 'get_recent_transcripts', recent(500, '', 'journal'))).count, 0);

  assert.deepEqual(await ok(client, 'search_transcripts', { query: '', ...view }), { transcripts: [], count: 0 });
  for (const word of ['journal', 'secret', 'vault']) {
    assert.equal(noHidden(await ok(client, 'search_transcripts', { query: word, ...view })).count, 0, word);
  }
  const meeting = noHidden(await ok(client, 'search_transcripts', { query: "meet don't", ...view }));
  assert.equal(meeting.count, 0);
  assert.equal(noHidden(await ok(client, 'search_transcripts', { query: 'meet', ...view })).count, 1);

  assert.equal(
    await fails(client, 'get_transcripts_by_date', { range: '', ...view }),
    `invalid range "": expected 'today', 'this_week', or 'YYYY-MM-DD/YYYY-MM-DD'`,
  );
  assert.equal(noHidden(await ok(client, 'get_transcripts_by_date', { range: '2026-03-01/2026-03-02', ...view })).count, 14);
  assert.equal(noHidden(await ok(client, 'get_transcripts_by_date', { range: '2026-03-02/2026-03-02', ...view })).count, 3);

  // Every id that no list shows reads as missing, exactly like one that does not exist.
  const maxId = Math.max(...ids) + 2;
  let hidden = 0;
  for (let id = 1; id <= maxId; id++) {
    if (ids.includes(id)) {
      assert.equal((await ok(client, 'get_transcript_by_id', { id, ...view })).id, id);
    } else {
      hidden++;
      assert.equal(await fails(client, 'get_transcript_by_id', { id, ...view }), `transcript ${id} not found`);
    }
  }
  assert.equal(hidden, 3 + 1); // two journal entries, the vault member, and one past the end

  const odd = all.transcripts.find((x) => x.raw_text === 'odd characters');
  const detailed = await client.callTool({
    name: 'get_transcript_by_id',
    arguments: { id: odd.id, include_prompt: false, include_snapshot: true },
  });
  const text = detailed.content[0].text;
  assert.ok(text.includes('bad \\ufffd byte \\u003cb\\u003ebold\\u003c/b\\u003e line\\u2028separator'), text);
  assert.ok(!text.includes('prompt_used'));
  assert.equal(JSON.parse(text).mode_snapshot.ModeID, 'standard');

  const stats = await ok(client, 'get_transcript_stats', { range: '', mode: '', source: '' });
  assert.ok(statsSchema(stats), JSON.stringify(statsSchema.errors));
  assert.equal(stats.total_count, 14);
  assert.deepEqual(Object.keys(stats.modes).sort(), ['Notes', 'standard']);

  // Notes made private in config.yaml: gone from the next call.
  writeConfig(home, [
    'modes:',
    '    - id: standard',
    '      name: standard',
    '    - id: journal',
    '      name: Journal',
    '      private: true',
    '    - id: notes',
    '      name: Notes',
    '      private: true',
    '',
  ].join('\n'));
  const later = noHidden(await ok(client, 'get_recent_transcripts', recent(500)));
  assert.equal(later.count, 13);
  assert.ok(!later.transcripts.some((x) => x.mode_name === 'Notes'));
  assert.equal((await ok(client, 'get_transcript_stats', { range: '', mode: '', source: '' })).total_count, 13);

  // latest takes the newest visible entry, whatever id is given.
  const newest = later.transcripts[0].id;
  assert.deepEqual(await ok(client, 'delete_transcript', { id: 1, latest: true }), { deleted: true, id: newest });
  assert.equal(await fails(client, 'get_transcript_by_id', { id: newest, ...view }), `transcript ${newest} not found`);
  assert.equal(await fails(client, 'delete_transcript', { id: 0, latest: false }), 'id must be a positive integer, or set latest=true');
  await client.close();
});

test('stats of an empty history pass the schema, and an empty history has no latest', async (t) => {
  const home = tempHome(t);
  seed(home, 'empty');
  const client = await connect(t, home);
  const { tools } = await client.listTools();
  const ajv = new Ajv({ strict: true, allowUnionTypes: true });
  const statsSchema = ajv.compile(tools.find((x) => x.name === 'get_transcript_stats').outputSchema);
  const stats = await ok(client, 'get_transcript_stats', { range: 'this_week', mode: '', source: '' });
  assert.ok(statsSchema(stats), JSON.stringify(statsSchema.errors));
  assert.equal(stats.total_count, 0);
  assert.equal(stats.date_range, 'this_week');
  assert.equal(await fails(client, 'delete_transcript', { id: 0, latest: true }), 'history is empty');
  assert.deepEqual(await ok(client, 'get_recent_transcripts', recent(0)), { transcripts: [], count: 0 });
  await client.close();
});

test('history stays hidden while only the defaults load', async (t) => {
  const home = tempHome(t);
  seed(home, 'base');
  writeConfig(home, 'modes: [unclosed\n');
  rmSync(path.join(dataDir(home), 'config.last-good.yaml'), { force: true });
  const client = await connect(t, home);
  const text =
    'history is hidden while config.yaml is invalid and no last known good configuration was found; fix the file or run `talvor config repair`';
  assert.equal(await fails(client, 'get_recent_transcripts', recent(0)), text);
  assert.equal(await fails(client, 'search_transcripts', { query: 'note', ...view }), text);
  assert.equal(await fails(client, 'get_transcript_stats', { range: '', mode: '', source: '' }), text);
  assert.equal(await fails(client, 'get_transcript_by_id', { id: 1, ...view }), text);
  // A tool reading no history still answers.
  const modes = await client.callTool({ name: 'list_modes', arguments: {} });
  assert.equal(modes.isError, undefined);
  await client.close();
});
