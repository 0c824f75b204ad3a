import { useEffect, useState } from "preact/hooks";
import { bridgeInstallCLIToPath, errorText } from "../bridge";
import { filterCommands, type CommandCategory } from "./config_logic";
import { Card, CopyButton, Tabs, type ViewProps } from "./controls";

const jsonSnippet = JSON.stringify({ mcpServers: { talvor: { command: "talvor", args: ["mcp"] } } }, null, 2);
const clients: { name: string; file: string; snippet: string }[] = [
  { name: "Claude Desktop", file: "~/Library/Application Support/Claude/claude_desktop_config.json", snippet: jsonSnippet },
  { name: "Claude Code", file: "", snippet: "claude mcp add --scope user talvor -- talvor mcp" },
  { name: "Cursor", file: "~/.cursor/mcp.json", snippet: jsonSnippet },
  { name: "Windsurf", file: "~/.codeium/windsurf/mcp_config.json", snippet: jsonSnippet },
  { name: "Codex", file: "~/.codex/config.toml", snippet: '[mcp_servers.talvor]\ncommand = "talvor"\nargs = ["mcp"]' },
];

const tools: [string, string][] = [
  ["search_transcripts", "Full-text search across transcriptions."],
  ["get_transcript_by_id", "One transcription by its id."],
  ["get_recent_transcripts", "The newest transcriptions."],
  ["get_transcripts_by_date", "Transcriptions within a date range."],
  ["get_transcript_stats", "Usage statistics."],
  ["get_transcript_modes", "Modes used by transcriptions."],
  ["delete_transcript", "Delete one transcription."],
  ["reprocess_transcript", "Run a transcription through a mode again."],
  ["transcribe_file", "Transcribe an audio or video file."],
  ["list_modes", "The configured modes."],
  ["get_mode", "One mode's settings."],
  ["get_mode_prompt", "The clean-up prompt of a mode."],
];

export const commandCatalogue: CommandCategory[] = [
  { title: "Core", description: "Status and configuration", commands: [
    { name: "talvor config", description: "Show or repair the configuration" },
    { name: "talvor cleanup", description: "Turn the LLM clean-up on or off" },
  ] },
  { title: "Transcripts", description: "Read and export history", commands: [
    { name: "talvor history", description: "List, search, show and export transcriptions" },
    { name: "talvor reprocess", description: "Run a stored transcription through a mode again" },
  ] },
  { title: "Live Dictation", description: "Transcribe audio from files", commands: [
    { name: "talvor transcribe", description: "Transcribe an audio or video file" },
    { name: "talvor process", description: "Clean up text with a mode" },
    { name: "talvor import-text", description: "Store text as a history entry" },
  ] },
  { title: "Semantic Knowledge", description: "Local semantic index", commands: [
    { name: "talvor semantic", description: "Status, rebuild or search the semantic index" },
  ] },
  { title: "Modes And Replacements", description: "Dictation modes and word replacements", commands: [
    { name: "talvor mode", description: "List, show and switch modes" },
    { name: "talvor replacement", description: "Manage global replacements" },
  ] },
  { title: "Watch Folders", description: "Transcribe files dropped into folders", commands: [
    { name: "talvor watch", description: "Watch folders and transcribe new files" },
  ] },
  { title: "Packages", description: "Community rule and mode packages", commands: [
    { name: "talvor rule-package", description: "Import, export and toggle rule packages" },
    { name: "talvor mode-package", description: "Import, export and toggle mode packages" },
  ] },
  { title: "Maintenance", description: "Models and the database", commands: [
    { name: "talvor model", description: "List and delete Whisper models" },
    { name: "talvor download-model", description: "Download a Whisper model" },
    { name: "talvor migrate", description: "Show and apply database migrations" },
  ] },
  { title: "MCP", description: "The server for AI assistants", commands: [
    { name: "talvor mcp", description: "Run the MCP server over standard input and output" },
  ] },
];

function McpPanel() {
  return (
    <>
      <Card title="Quick install">
        <pre class="snippet">talvor mcp --install all</pre>
        <CopyButton text="talvor mcp --install all" />
      </Card>
      {clients.map((c) => (
        <Card key={c.name} title={c.name}>
          {c.file && <p class="muted">{c.file}</p>}
          <pre class="snippet">{c.snippet}</pre>
          <CopyButton text={c.snippet} />
        </Card>
      ))}
      <Card title="Tools">
        <ul class="tool-list">
          {tools.map(([name, text]) => (
            <li key={name}>
              <code>{name}</code> <span class="muted">{text}</span>
            </li>
          ))}
        </ul>
        <p class="muted">Private modes and collections are hidden from MCP results.</p>
      </Card>
    </>
  );
}

function CliPanel({ store }: ViewProps) {
  const info = store.state.appInfo.value ?? {};
  const [query, setQuery] = useState("");
  const [adding, setAdding] = useState(false);
  const [message, setMessage] = useState("");
  const [error, setError] = useState("");
  const shown = filterCommands(commandCatalogue, query);
  const count = shown.reduce((n, c) => n + c.commands.length, 0);
  const add = async () => {
    setAdding(true);
    setMessage("");
    setError("");
    try {
      store.state.appInfo.value = await bridgeInstallCLIToPath();
      setMessage("CLI added to PATH.");
      await store.loadAppInfo();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setAdding(false);
    }
  };
  return (
    <>
      <Card title={info.cli_in_path ? "CLI is available in PATH" : "CLI is not in PATH yet"} testid="cli-panel">
        {info.can_add_cli_to_path && (
          <button type="button" class="button primary" disabled={adding} onClick={() => void add()}>
            {adding ? "Adding…" : "Add CLI to PATH"}
          </button>
        )}
        {message && <p role="status">{message}</p>}
        {error && (
          <p class="error-text" role="alert">
            {error}
          </p>
        )}
      </Card>
      <Card title="Commands">
        <input type="search" aria-label="Filter commands" placeholder="Filter commands" value={query} onInput={(e) => setQuery((e.target as HTMLInputElement).value)} />
        <p class="muted" data-testid="command-count">
          {count} commands
        </p>
        {count === 0 && (
          <div class="empty">
            <p>No matches</p>
            <p class="muted">Try "history", "mode" or "mcp".</p>
          </div>
        )}
        {shown.map((c) => (
          <div key={c.title} class="command-category">
            <h3>{c.title}</h3>
            <p class="muted">{c.description}</p>
            <ul>
              {c.commands.map((cmd) => (
                <li key={cmd.name}>
                  <code>{cmd.name}</code> <span class="muted">{cmd.description}</span>
                </li>
              ))}
            </ul>
          </div>
        ))}
      </Card>
    </>
  );
}

export function AdvancedView({ store }: ViewProps) {
  const [tab, setTab] = useState("MCP Server");
  useEffect(() => {
    void store.loadAppInfo();
  }, []);
  return (
    <div class="view" data-view="integrations">
      <Tabs tabs={["MCP Server", "CLI Tools"]} current={tab} onPick={setTab} />
      {tab === "MCP Server" ? <McpPanel /> : <CliPanel store={store} />}
    </div>
  );
}
