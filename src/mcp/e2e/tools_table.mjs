// Every tool the server lists: its exact description and a set of arguments its schema accepts.
// `output: false` marks a tool without an output schema; `args` may be a function of the
// structured results of the rows before it, by tool name.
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
  { name: 'list_collections', description: 'List all history collections with item counts.', args: {} },
  {
    name: 'get_collection',
    description: 'Fetch one collection by id, including description and item count.',
    args: { id: 'projects' },
  },
  {
    name: 'create_collection',
    description: 'Create a user-defined history collection.',
    args: { name: 'Sweep', description: '', color: '', icon: '' },
  },
  { name: 'rename_collection', description: 'Rename a history collection.', args: { id: 'sweep', name: 'Sweep Two' } },
  {
    name: 'update_collection',
    description: 'Update collection metadata such as name, description, color, or icon.',
    args: { id: 'sweep', name: '', description: 'd', color: '', icon: '' },
  },
  {
    name: 'delete_collection',
    description: 'Delete a user-defined collection. Built-in collections cannot be deleted.',
    args: { id: 'sweep' },
  },
  {
    name: 'add_items_to_collection',
    description: 'Assign one or more history items to a collection.',
    args: { collection_id: 'projects', ids: [11] },
  },
  {
    name: 'remove_items_from_collection',
    description: 'Remove one or more history items from a collection.',
    args: { collection_id: 'projects', ids: [11] },
  },
  {
    name: 'get_history_collections',
    description: 'List collections currently assigned to one history item.',
    args: { id: 12 },
  },
  {
    name: 'get_collection_items',
    description: 'Return recent history items assigned to a collection.',
    args: { collection_id: 'projects', limit: 0, include_prompt: false, include_snapshot: false },
    output: false,
  },
  {
    name: 'review_inbox',
    description:
      'Review Inbox items with local collection suggestions and optional explicit AI suggestions. Read-only; use add_items_to_collection to apply.',
    args: { limit: 0, include_ai: true },
  },
  {
    name: 'search_collections',
    description: 'Search history items, optionally restricted to one collection.',
    args: { query: '', collection_id: '', limit: 0, include_prompt: false, include_snapshot: false },
    output: false,
  },
  {
    name: 'search_collection_items',
    description: 'Search history items inside one collection, or all history when collection_id is omitted.',
    args: { query: 'meeting', collection_id: 'projects', limit: 5, include_prompt: false, include_snapshot: false },
    output: false,
  },
  {
    name: 'get_related_history',
    description: 'Return locally ranked related history items for a transcript.',
    args: { id: 11, limit: 0 },
  },
  {
    name: 'suggest_collections',
    description: 'Suggest relevant collections for a transcript using local FTS similarity.',
    args: { id: 11, limit: 0 },
  },
  {
    name: 'suggest_collections_for_history',
    description: 'Suggest relevant collections for one history item using local FTS similarity.',
    args: { id: 11, limit: 0 },
  },
  {
    name: 'summarize_collection',
    description: 'Generate an on-demand MCP-visible local summary for a collection.',
    args: { collection_id: 'projects' },
  },
  {
    name: 'find_collection_overlap',
    description: 'Find collections that overlap with a collection by shared history items.',
    args: { collection_id: 'projects', limit: 0 },
  },
  {
    name: 'get_semantic_status',
    description: 'Return local semantic index status, including indexed and stale item counts.',
    args: {},
  },
  {
    name: 'rebuild_semantic_index',
    description: 'Rebuild the optional local semantic index and collection profiles.',
    args: { limit: 0 },
  },
  {
    name: 'semantic_search',
    description: 'Search history with the optional local semantic index plus FTS score blending.',
    args: { query: 'meeting', limit: 0 },
  },
  {
    name: 'get_semantic_related_history',
    description: 'Return related history using optional local semantic similarity, FTS, and metadata boosts.',
    args: { id: 11, limit: 0 },
  },
  {
    name: 'get_collection_semantic_profile',
    description: 'Return a collection semantic profile with top terms and timeline buckets.',
    args: { id: 'projects' },
  },
  {
    name: 'list_collection_rules',
    description: 'List deterministic local collection assignment rules.',
    args: { collection_id: '' },
  },
  {
    name: 'create_collection_rule',
    description: 'Create a deterministic local collection assignment rule.',
    args: { collection_id: 'projects', enabled: false, rule_type: 'keyword_match', rule_config: { keywords: ['meeting'] } },
  },
  {
    name: 'delete_collection_rule',
    description: 'Delete a deterministic collection assignment rule.',
    // The rule the row before made.
    args: (earlier) => ({ id: earlier.create_collection_rule?.id ?? 'rule_0000000000000000' }),
  },
  {
    name: 'preview_collection_rules',
    description: 'Preview deterministic collection rule matches for one history item without assigning collections.',
    args: { id: 11 },
  },
  {
    name: 'apply_collection_rules',
    description: 'Apply deterministic collection rules to one history item.',
    args: { id: 11 },
  },
  {
    name: 'get_transcript_stats',
    description:
      'Return aggregate statistics over transcription history: total count, total and average recording duration, breakdowns by language and mode, and per-mode quality signals (llm_change_rate, llm_skip_rate). Accepts optional range, mode, and source filters.',
    args: { range: '', mode: '', source: '' },
  },
];
