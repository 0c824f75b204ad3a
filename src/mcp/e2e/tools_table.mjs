// Every tool the server lists: its exact description and a set of arguments its schema accepts.
// Later tool groups add their rows here.
export const expectedTools = [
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
];
