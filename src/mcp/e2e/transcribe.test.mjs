// transcribe_file and reprocess_transcript of the real binary through the SDK client, on a HOME
// seeded by the fixture program with a stand-in model file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import Ajv from 'ajv';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { talvor, tempHome, serverEnv, seed, standInModel, wavBytes } from './helpers.mjs';

async function connect(t, home, extraEnv = {}) {
  const transport = new StdioClientTransport({
    command: talvor,
    args: ['mcp'],
    env: serverEnv(home, extraEnv),
    stderr: 'pipe',
  });
  const client = new Client({ name: 'e2e-transcribe', version: '0' });
  await client.connect(transport);
  t.after(() => transport._process?.kill('SIGKILL'));
  const { tools } = await client.listTools();
  const ajv = new Ajv({ strict: true, allowUnionTypes: true });
  const schema = ajv.compile(tools.find((x) => x.name === 'transcribe_file').outputSchema);
  return { client, schema };
}

// One transcribe_file call: never a failed call, its result valid against the output schema.
async function transcribe(client, schema, args) {
  const result = await client.callTool({
    name: 'transcribe_file',
    arguments: { file_path: '', mode: '', model: '', ...args },
  });
  assert.equal(result.isError, undefined, JSON.stringify(result));
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  assert.ok(schema(result.structuredContent), JSON.stringify(schema.errors));
  return result.structuredContent;
}

test('transcribe_file reports every failure in its result', async (t) => {
  const home = tempHome(t);
  seed(home, 'base');
  standInModel(home);
  const fifo = path.join(home, 'pipe');
  execFileSync('mkfifo', [fifo]);
  const missing = path.join(home, 'missing.wav');
  const clip = path.join(home, 'clip.wav');
  writeFileSync(clip, wavBytes(1));
  const { client, schema } = await connect(t, home);

  const cases = [
    [{ file_path: '  ' }, 'missing_file_path', 'file_path is required'],
    [{ file_path: missing }, 'file_unavailable', `stat ${missing}: no such file or directory`],
    [{ file_path: '/dev/stdin' }, 'file_unavailable', 'file_path "/dev/stdin" is not a regular file'],
    [{ file_path: fifo }, 'file_unavailable', `file_path "${fifo}" is not a regular file`],
    [{ file_path: clip, model: 'tiny-nope' }, 'invalid_model', /unknown model "tiny-nope"/],
    [{ file_path: clip, model: 'tiny' }, 'model_not_installed', /model "tiny" is not installed at /],
  ];
  for (const [args, code, error] of cases) {
    const r = await transcribe(client, schema, args);
    assert.equal(r.success, false);
    assert.equal(r.error_code, code, JSON.stringify(r));
    if (typeof error === 'string') assert.equal(r.error, error);
    else assert.match(r.error, error);
    if (code === 'model_not_installed') {
      assert.equal(r.model_used, 'tiny');
      assert.equal(r.used_override, true);
    } else {
      assert.deepEqual(Object.keys(r), ['success', 'error_code', 'error']);
    }
  }

  // The stand-in file reaches the build's own recogniser, which cannot load it.
  const stand = await transcribe(client, schema, { file_path: clip });
  assert.equal(stand.error_code, 'model_load_failed', JSON.stringify(stand));
  assert.equal(stand.used_override, undefined);
  assert.ok(stand.model_used);
  await client.close();
});

test('transcribe_file with the scripted recogniser stores a transcribe entry; reprocess makes a new one', async (t) => {
  const home = tempHome(t);
  seed(home, 'base');
  standInModel(home);
  const answers = path.join(home, 'answers.json');
  writeFileSync(answers, JSON.stringify({ answers: [{ segments: [{ t0: 0, t1: 100, text: ' hello from the file' }] }] }));
  const clip = path.join(home, 'clip.wav');
  writeFileSync(clip, wavBytes(1));
  const { client, schema } = await connect(t, home, { TALVOR_TEST_RECOGNISER: answers });

  const r = await transcribe(client, schema, { file_path: clip, mode: 'Notes' });
  assert.equal(r.success, true, JSON.stringify(r));
  assert.equal(r.mode_used, 'Notes');
  assert.match(r.text, /hello from the file/i);

  const view = { include_prompt: false, include_snapshot: false };
  const newest = await client.callTool({
    name: 'get_recent_transcripts',
    arguments: { n: 1, mode: '', source: '', ...view },
  });
  const list = JSON.parse(newest.content[0].text);
  assert.equal(list.count, 1);
  assert.equal(list.transcripts[0].source, 'transcribe');
  assert.equal(list.transcripts[0].processed_text, r.text);
  assert.equal(list.transcripts[0].duration_ms, 1000);

  const again = await client.callTool({
    name: 'reprocess_transcript',
    arguments: {
      id: 0,
      latest: true,
      mode_name: '',
      mode_source: '',
      replacement_source: '',
      llm_mode: '',
      skip_llm: true,
      ...view,
    },
  });
  assert.equal(again.isError, undefined, JSON.stringify(again));
  const made = JSON.parse(again.content[0].text);
  assert.ok(made.id > list.transcripts[0].id);
  assert.equal(made.source, 'transcribe');
  assert.equal(made.raw_text, list.transcripts[0].raw_text);
  await client.close();
});
