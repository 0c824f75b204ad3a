// Every tool the server lists: its exact description and a set of arguments its schema accepts.
// Later tool groups add their rows here; `output: false` marks a tool without an output schema.
export const expectedTools = [
  {
    name: 'get_recent_transcripts',
    description: 'Return the most recent transcriptions. Optionally filter by mode name and source.',
    args: { n: 3, mode: '', source: '', include_prompt: false, include_snapshot: false },
    output: false,
  },
  {
    name: 'search_transcripts',
    description: 'Full-text search across all transcriptions using FTS5.',
    args: { query: 'note', include_prompt: false, include_snapshot: false },
    output: false,
  },
  {
    name: 'get_transcripts_by_date',
    description:
      "Filter transcriptions by date. Accepts 'today', 'this_week', or an ISO date range like '2026-04-01/2026-04-05'.",
    args: { range: 'this_week', include_prompt: false, include_snapshot: false },
    output: false,
  },
  {
    name: 'list_modes',
    description: 'Return all currently available modes, including ids, names, and effective prompts.',
    args: {},
  },
  {
    name: 'get_transcript_modes',
    description: 'Return all currently available modes, including their effective prompts.',
    args: {},
  },
  {
    name: 'get_mode',
    description: 'Return the current effective prompt and metadata for a named mode.',
    args: { name: 'standard' },
  },
  {
    name: 'get_mode_prompt',
    description: 'Return the current effective prompt and metadata for a named mode.',
    args: { name: 'standard' },
  },
  {
    name: 'transcribe_file',
    description:
      'Transcribe a local audio or video file with the current default model or an optional one-off override.',
    args: { file_path: '   ', mode: '', model: '' },
  },
  {
    name: 'get_transcript_by_id',
    description: 'Fetch a single transcription by its numeric ID.',
    args: { id: 1, include_prompt: false, include_snapshot: false },
    output: false,
  },
  {
    name: 'delete_transcript',
    description:
      'Delete one saved transcript from local history. Deletion removes the history row, search index row, and unreferenced snapshots.',
    args: { id: 0, latest: true },
  },
  {
    name: 'reprocess_transcript',
    description:
      'Reprocess an existing transcript using original/current mode and replacement sources. Non-destructive: creates a new history entry and preserves the original unchanged.',
    args: {
      id: 0,
      latest: true,
      mode_name: '',
      mode_source: '',
      replacement_source: '',
      llm_mode: '',
      skip_llm: false,
      include_prompt: false,
      include_snapshot: false,
    },
    output: false,
  },
  {
    name: 'get_transcript_stats',
    description:
      'Return aggregate statistics over transcription history: total count, total and average recording duration, breakdowns by language and mode, and per-mode quality signals (llm_change_rate, llm_skip_rate). Accepts optional range, mode, and source filters.',
    args: { range: '', mode: '', source: '' },
  },
];
