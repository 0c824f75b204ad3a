// The collection, rule and semantic tools of the real binary through the SDK client, on the
// seeded fixture: a public "Projects" collection with a visible and a Journal member and a rule,
// a private "Vault" collection with a rule, inbox items and a built semantic index.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { talvor, tempHome, serverEnv, seed } from './helpers.mjs';

const view = { include_prompt: false, include_snapshot: false };
const kTypedNote = 11;
const kJournalOne = 14;
const kVaultMember = 17;

async function connect(t, home) {
  const transport = new StdioClientTransport({ command: talvor, args: ['mcp'], env: serverEnv(home), stderr: 'pipe' });
  const client = new Client({ name: 'e2e-collections', version: '0' });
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

test('collection tools show visible collections and counts only', async (t) => {
  const home = tempHome(t);
  seed(home, 'base');
  const client = await connect(t, home);

  const list = await ok(client, 'list_collections', {});
  assert.deepEqual(list.collections.map((c) => c.id), ['inbox', 'projects']);
  assert.equal(list.collections[1].count, 1);
  assert.ok(list.collections.every((c) => c.is_private === false));

  const all = await ok(client, 'search_collection_items', { query: '', collection_id: '   ', limit: 0, ...view });
  assert.equal(all.count, 14);
  const limited = await ok(client, 'search_collections', { query: 'filler', collection_id: '', limit: 0, ...view });
  assert.equal(limited.count, 10);
  assert.ok(!all.transcripts.some((x) => [kJournalOne, kVaultMember].includes(x.id)));

  const updated = await ok(client, 'update_collection', { id: 'projects', name: '  ', description: '', color: 'red', icon: '' });
  assert.equal(updated.name, 'Projects');
  assert.equal(updated.description, undefined);
  assert.equal(updated.color, 'red');
  assert.equal(await fails(client, 'rename_collection', { id: 'projects', name: '' }), 'collection name is required');
  assert.equal(await fails(client, 'delete_collection', { id: 'inbox' }), 'built-in collection "inbox" cannot be deleted');
  assert.equal(await fails(client, 'delete_collection', { id: 'vault' }), 'collection "vault" not found');

  assert.deepEqual(await ok(client, 'get_history_collections', { id: kJournalOne }), {
    collections: [],
    count: 0,
    history_id: kJournalOne,
  });
  assert.equal(
    await fails(client, 'add_items_to_collection', { collection_id: 'projects', ids: [kTypedNote, kJournalOne] }),
    `transcript ${kJournalOne} not found`,
  );
  const items = await ok(client, 'get_collection_items', { collection_id: 'projects', limit: 0, ...view });
  assert.equal(items.count, 1);

  // The Projects rule files typed text; the Vault rule is neither listed nor applied.
  const rules = await ok(client, 'list_collection_rules', { collection_id: '' });
  assert.deepEqual(rules.rules.map((r) => r.collection_id), ['projects']);
  assert.equal(rules.rules[0].collection.count, 1);
  assert.equal(typeof rules.rules[0].rule_config, 'string');
  const first = await ok(client, 'apply_collection_rules', { id: kTypedNote });
  assert.equal(first.changed, 1);
  assert.deepEqual(first.matches.map((m) => m.collection.id), ['projects']);
  assert.equal((await ok(client, 'apply_collection_rules', { id: kTypedNote })).changed, 0);
  const filed = await ok(client, 'get_history_collections', { id: kTypedNote });
  assert.deepEqual(filed.collections.map((c) => c.id), ['projects']);
  assert.equal(
    await fails(client, 'create_collection_rule', {
      collection_id: 'projects',
      enabled: true,
      rule_type: 'mode_match',
      rule_config: { mode_name: 'Journal' },
    }),
    'collection rule references hidden data',
  );

  const review = await ok(client, 'review_inbox', { limit: 100, include_ai: true });
  assert.ok(review.count <= 25);
  assert.deepEqual(review.items.map((x) => x.entry.ID).sort((a, b) => a - b), [13]);
  assert.deepEqual(review.ai, { requested: true, available: false, error: 'No LLM provider is configured.' });
  assert.ok(Array.isArray(review.items[0].local_suggestions));
  const plain = await ok(client, 'review_inbox', { limit: 0, include_ai: false });
  assert.deepEqual(plain.ai, { requested: false, available: false });

  const summary = await ok(client, 'summarize_collection', { collection_id: 'projects' });
  assert.equal(summary.source_provider, 'talvor-mcp-visible');
  assert.match(summary.summary, /^Projects contains 2 items\./);
  assert.ok(!summary.summary.includes('journal'), summary.summary);

  const rebuilt = await ok(client, 'rebuild_semantic_index', { limit: 0 });
  assert.equal(rebuilt.status.history_items, 14);
  assert.equal(rebuilt.indexed_items, rebuilt.status.indexed_items);
  assert.ok(rebuilt.indexed_items <= 14);

  for (const name of ['get_related_history', 'get_semantic_related_history']) {
    const related = await ok(client, name, { id: kTypedNote, limit: Number.MAX_SAFE_INTEGER });
    assert.equal(related.count, related.items.length);
    assert.ok(!related.items.some((x) => [kJournalOne, kVaultMember].includes(x.entry.id)));
  }
  const found = await ok(client, 'semantic_search', { query: 'journal secret', limit: 0 });
  assert.ok(!found.items.some((x) => [kJournalOne, 15, kVaultMember].includes(x.entry.id)), JSON.stringify(found));
  await client.close();
});
