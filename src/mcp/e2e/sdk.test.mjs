// The real binary driven by the MCP SDK's own client over its stdio transport.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import Ajv from 'ajv';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { talvor, tempHome, serverEnv, writeConfig, seed } from './helpers.mjs';
import { expectedTools } from './tools_table.mjs';

function modesYaml(notesPrivate) {
  return [
    'modes:',
    '    - id: standard',
    '      name: standard',
    '    - id: journal',
    '      name: Journal',
    '      private: true',
    '    - id: notes',
    '      name: Notes',
    '      prompt: Write it as notes.',
    `      private: ${notesPrivate}`,
    '',
  ].join('\n');
}

async function connect(t, home) {
  const transport = new StdioClientTransport({
    command: talvor,
    args: ['mcp'],
    env: serverEnv(home),
    stderr: 'pipe',
  });
  const client = new Client({ name: 'e2e', version: '0' });
  await client.connect(transport);
  // The transport keeps its child to itself; its exit status is what the test is after.
  const child = transport._process;
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  t.after(() => child.kill('SIGKILL'));
  return { client, exited };
}

// A row's arguments, given the structured results of the rows called before it.
function argsOf(row, earlier = {}) {
  return typeof row.args === 'function' ? row.args(earlier) : row.args;
}

function structured(result) {
  assert.equal(result.isError, undefined, JSON.stringify(result));
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  return result.structuredContent;
}

test('tools, schemas and the mode tools through the SDK client', async (t) => {
  const home = tempHome(t);
  // Entries for the history tools' rows to find; the modes are this test's own.
  seed(home, 'base');
  writeConfig(home, modesYaml(false));
  const { client, exited } = await connect(t, home);

  assert.deepEqual(client.getServerVersion(), { name: 'talvor', version: '1.0' });
  const { tools } = await client.listTools();

  // The table and the listing agree both ways, in order.
  assert.deepEqual(
    tools.map((tool) => [tool.name, tool.description]),
    expectedTools.map((e) => [e.name, e.description]),
  );

  const ajv = new Ajv({ strict: true, allowUnionTypes: true });
  const outputs = new Map();
  for (const tool of tools) {
    const input = ajv.compile(tool.inputSchema);
    const row = expectedTools.find((e) => e.name === tool.name);
    assert.ok(input(argsOf(row)), `${tool.name}: ${JSON.stringify(input.errors)}`);
    assert.ok(!input({ ...argsOf(row), unexpected: 1 }), `${tool.name} admits unknown properties`);
    if (tool.outputSchema) outputs.set(tool.name, ajv.compile(tool.outputSchema));
  }

  const earlier = {};
  for (const row of expectedTools) {
    const value = structured(await client.callTool({ name: row.name, arguments: argsOf(row, earlier) }));
    earlier[row.name] = value;
    const check = outputs.get(row.name);
    if (row.output === false) {
      assert.equal(check, undefined, `${row.name} publishes no output schema`);
      continue;
    }
    assert.ok(check, `${row.name} publishes an output schema`);
    assert.ok(check(value), `${row.name}: ${JSON.stringify(check.errors)}`);
  }

  const list = structured(await client.callTool({ name: 'list_modes', arguments: {} }));
  assert.deepEqual(
    list.modes.map((m) => [m.id, m.prompt_source]),
    [
      ['standard', 'default'],
      ['notes', 'mode'],
    ],
  );
  assert.equal(list.count, 2);
  assert.equal(list.modes[1].prompt, 'Write it as notes.');

  const found = structured(await client.callTool({ name: 'get_mode', arguments: { name: 'STANDARD' } }));
  assert.equal(found.id, 'standard');

  for (const name of ['get_mode', 'get_mode_prompt']) {
    const hidden = await client.callTool({ name, arguments: { name: 'Journal' } });
    assert.equal(hidden.isError, true);
    assert.deepEqual(hidden.content, [{ type: 'text', text: 'mode "Journal" not found' }]);
    assert.equal(hidden.structuredContent, undefined);
  }

  // Marked private while the server runs: gone from the next call.
  writeConfig(home, modesYaml(true));
  const after = structured(await client.callTool({ name: 'get_transcript_modes', arguments: {} }));
  assert.deepEqual(after.modes.map((m) => m.id), ['standard']);
  const notes = await client.callTool({ name: 'get_mode', arguments: { name: 'notes' } });
  assert.equal(notes.isError, true);

  // Arguments outside the schema are a protocol error.
  await assert.rejects(
    client.callTool({ name: 'get_mode', arguments: { name: 'standard', extra: true } }),
    (err) => err.code === -32602 && /validating "arguments"/.test(err.message),
  );

  await client.close();
  assert.deepEqual(await exited, { code: 0, signal: null });
});

test('every answer on an empty history matches its output schema', async (t) => {
  const home = tempHome(t);
  seed(home, 'empty');
  const { client, exited } = await connect(t, home);
  const { tools } = await client.listTools();
  const ajv = new Ajv({ strict: true, allowUnionTypes: true });
  const earlier = {};
  let answered = 0;
  for (const row of expectedTools) {
    const result = await client.callTool({ name: row.name, arguments: argsOf(row, earlier) });
    // Rows about seeded entries and collections fail here; failures carry no structured content.
    if (result.isError) {
      assert.equal(result.structuredContent, undefined, row.name);
      continue;
    }
    const value = structured(result);
    earlier[row.name] = value;
    const schema = tools.find((x) => x.name === row.name).outputSchema;
    if (schema) {
      const check = ajv.compile(schema);
      assert.ok(check(value), `${row.name}: ${JSON.stringify(check.errors)}`);
    }
    answered++;
  }
  assert.ok(answered >= 20, `only ${answered} tools answered on an empty history`);
  await client.close();
  assert.deepEqual(await exited, { code: 0, signal: null });
});
