import { useState } from "preact/hooks";
import { bridgeDiagnoseOllama, bridgeRefreshLLMModels, errorText, type Json } from "../bridge";
import type { SettingsStore } from "../store";
import { uniqueId } from "./config_logic";
import { Card, Dialog, NumberField, Row, Select, Switch, TextField, setField, type ViewProps } from "./controls";

const engines: [string, string][] = [
  ["none", "None"],
  ["claude", "Claude API"],
  ["openai", "OpenAI GPT"],
  ["grok", "Grok"],
  ["ollama", "Ollama"],
  ["custom", "Custom"],
];

const hosted: Record<string, { env: string; model: string; maxTokens: number }> = {
  claude: { env: "ANTHROPIC_API_KEY", model: "claude-3-5-haiku-latest", maxTokens: 32000 },
  openai: { env: "OPENAI_API_KEY", model: "gpt-4o-mini", maxTokens: 128000 },
  grok: { env: "XAI_API_KEY", model: "grok-3-mini", maxTokens: 128000 },
};

export function credentialLabel(status: string): string {
  if (status === "configured") return "Keychain";
  if (status === "configured_via_environment") return "Environment";
  return "Not Set";
}

// An API key field: a key held in the Keychain locks it until it is cleared.
function KeyField(props: { value: string; status: string; onChange: (key: string) => void; onClear: () => void; env?: string }) {
  const locked = props.status === "configured";
  return (
    <>
      <Row label="API Key" hint={credentialLabel(props.status)}>
        <input type="password" aria-label="API Key" value={props.value} disabled={locked} placeholder={locked ? "Stored in Keychain" : ""} onInput={(e) => props.onChange((e.target as HTMLInputElement).value)} />
        {locked && (
          <button type="button" class="button" onClick={props.onClear}>
            Clear Stored Key
          </button>
        )}
      </Row>
      {props.env && <p class="muted">The key can also come from the environment variable {props.env}.</p>}
    </>
  );
}

function HostedPanel({ store, name }: ViewProps & { name: string }) {
  const cfg = store.state.config.value!;
  const h = hosted[name];
  const c = (k: string) => `${name}_${k}`;
  return (
    <>
      <KeyField
        value={cfg[c("api_key")] ?? ""}
        status={cfg[c("credential_status")] ?? "not_configured"}
        env={h.env}
        onChange={(key) => store.state.config.value = { ...store.state.config.value!, [c("api_key")]: key, [c("api_key_clear")]: false }}
        onClear={() =>
          (store.state.config.value = { ...store.state.config.value!, [c("api_key")]: "", [c("credential_status")]: "not_configured", [c("api_key_clear")]: true })
        }
      />
      <TextField label="Model" value={cfg[c("model")] ?? ""} placeholder={h.model} onChange={(v) => setField(store, c("model"), v)} />
      <NumberField label="Timeout" hint="seconds" min={5} max={120} value={cfg[c("timeout_seconds")]} onChange={(v) => setField(store, c("timeout_seconds"), v)} />
      <NumberField label="Max Output Tokens" min={256} max={h.maxTokens} value={cfg[c("max_output_tokens")]} onChange={(v) => setField(store, c("max_output_tokens"), v)} />
    </>
  );
}

function OllamaPanel({ store }: ViewProps) {
  const cfg = store.state.config.value!;
  const [result, setResult] = useState<Json>(null);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const check = async () => {
    setBusy(true);
    setError("");
    setResult(null);
    try {
      setResult(await bridgeDiagnoseOllama(cfg.ollama_host ?? "", cfg.ollama_model ?? "", Number(cfg.ollama_timeout_seconds) || 0));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <TextField label="Model" value={cfg.ollama_model ?? ""} placeholder="llama3.2" onChange={(v) => setField(store, "ollama_model", v)} />
      <p class="muted">Must be pulled locally.</p>
      <TextField label="Host" value={cfg.ollama_host ?? ""} placeholder="http://localhost:11434" onChange={(v) => setField(store, "ollama_host", v)} />
      <NumberField label="Timeout" hint="seconds" min={5} max={300} value={cfg.ollama_timeout_seconds} onChange={(v) => setField(store, "ollama_timeout_seconds", v)} />
      <button type="button" class="button" disabled={busy} onClick={() => void check()}>
        Ollama compatibility check
      </button>
      {error && <p class="error-text" role="alert">{error}</p>}
      {result && (
        <dl class="facts" data-testid="ollama-result">
          <div class="fact"><dt>Host</dt><dd>{result.host}</dd></div>
          <div class="fact"><dt>Model</dt><dd>{result.model}</dd></div>
          <div class="fact"><dt>Stage</dt><dd>{result.failure_stage || "ok"}</dd></div>
          <div class="fact"><dt>Latency</dt><dd>{result.latency_ms ? `${result.latency_ms} ms` : "—"}</dd></div>
          <div class="fact"><dt>Installed models</dt><dd>{(result.available_models ?? []).join(", ")}</dd></div>
          {result.message && <div class="fact"><dt>Message</dt><dd>{result.message}</dd></div>}
        </dl>
      )}
    </>
  );
}

function customId(backend: string): string {
  return backend.startsWith("custom:") ? backend.slice("custom:".length) : "";
}

function ProviderModels({ store }: ViewProps) {
  const backend = store.state.llmBackend.value;
  const [answer, setAnswer] = useState<Json>(null);
  const [error, setError] = useState("");
  const refresh = async () => {
    setError("");
    try {
      setAnswer(await bridgeRefreshLLMModels(backend));
    } catch (e) {
      setError(errorText(e));
    }
  };
  const pick = (modelId: string) => {
    const id = customId(backend);
    const cfg = store.state.config.value!;
    if (id) {
      setField(store, "custom_llm_providers", cfg.custom_llm_providers.map((p: Json) => (p.provider_id === id ? { ...p, selected_model: modelId } : p)));
    } else {
      setField(store, `${backend}_model`, modelId);
    }
  };
  const models: Json[] = answer?.status === "success" && Array.isArray(answer.models) ? answer.models : [];
  return (
    <Card title="Provider models" testid="provider-models">
      <button type="button" class="button" onClick={() => void refresh()}>
        Refresh Models
      </button>
      {error && <p class="error-text" role="alert">{error}</p>}
      {answer && <p data-testid="provider-models-status">{answer.status === "success" ? `${models.length} models found` : answer.message}</p>}
      {answer?.credential_required && <p class="error-text">API key required.</p>}
      <ul>
        {models.map((m) => (
          <li key={m.model_id}>
            <button type="button" class="button" onClick={() => pick(m.model_id)}>
              {m.display_name || m.model_id}
            </button>
          </li>
        ))}
      </ul>
    </Card>
  );
}

export function newProvider(existing: Json[]): Json {
  const name = `Custom Provider ${existing.length + 1}`;
  return {
    name,
    provider_id: uniqueId(name, existing.map((p) => p.provider_id).filter(Boolean)),
    protocol: "openai_compatible",
    base_url: "",
    model_endpoint_path: "/v1/models",
    chat_endpoint_path: "/v1/chat/completions",
    auth_mode: "bearer",
    api_key: "",
    credential_status: "not_configured",
    selected_model: "",
    timeout_seconds: 15,
    max_output_tokens: 8192,
  };
}

function isLocalHost(host: string): boolean {
  const h = host.toLowerCase().replace(/^\[|\]$/g, "");
  return h === "localhost" || h === "127.0.0.1" || h === "::1" || h.endsWith(".localhost");
}

export function providerWarnings(p: Json): string[] {
  const out: string[] = [];
  let url: URL | null = null;
  try {
    url = new URL(String(p.base_url ?? ""));
  } catch {
    out.push("The base URL is not a valid URL.");
  }
  if (url && url.protocol !== "https:" && !isLocalHost(url.hostname)) out.push("This remote provider does not use HTTPS: prompts and transcripts travel unencrypted.");
  if (p.auth_mode === "none") out.push("This provider uses no authentication.");
  return out;
}

function ProviderManager({ store, onClose }: { store: SettingsStore; onClose: () => void }) {
  const st = store.state;
  const providers: Json[] = st.config.value!.custom_llm_providers;
  const selectedId = customId(st.llmBackend.value);
  const [current, setCurrent] = useState(() => Math.max(0, providers.findIndex((p) => p.provider_id === selectedId)));
  const setProviders = (list: Json[]) => setField(store, "custom_llm_providers", list);
  const select = (i: number) => {
    let list = providers;
    if (!list[i].provider_id) {
      // The id is given once, from the name it has now, and stays when the name changes.
      const id = uniqueId(list[i].name ?? "", list.map((p) => p.provider_id).filter(Boolean));
      list = list.map((p, j) => (j === i ? { ...p, provider_id: id } : p));
      setProviders(list);
    }
    setCurrent(i);
    st.llmBackend.value = `custom:${list[i].provider_id}`;
  };
  const p = providers[current];
  const put = (change: Json) => setProviders(providers.map((x, j) => (j === current ? { ...x, ...change } : x)));
  return (
    <Dialog title="Custom Providers" onClose={onClose} wide>
      <div class="provider-list">
        {providers.map((x, i) => (
          <button key={i} type="button" class={`button${i === current ? " active" : ""}`} onClick={() => select(i)}>
            {x.name || x.provider_id || "Custom Provider"}
          </button>
        ))}
        <button
          type="button"
          class="button"
          onClick={() => {
            const fresh = newProvider(providers);
            setProviders([...providers, fresh]);
            setCurrent(providers.length);
            st.llmBackend.value = `custom:${fresh.provider_id}`;
          }}
        >
          New Provider
        </button>
      </div>
      {p && (
        <div class="provider-form" data-testid="provider-form">
          <TextField label="Name" value={p.name ?? ""} onChange={(v) => put({ name: v })} />
          <TextField label="Provider ID" value={p.provider_id ?? ""} disabled onChange={() => undefined} />
          <Select label="Protocol" value={p.protocol} options={[["openai_compatible", "OpenAI compatible"], ["anthropic_compatible", "Anthropic compatible"], ["ollama_compatible", "Ollama compatible"]]} onChange={(v) => put({ protocol: v })} />
          <TextField label="Base URL" value={p.base_url ?? ""} placeholder="https://api.example.com" onChange={(v) => put({ base_url: v })} />
          <Select label="Authentication" value={p.auth_mode} options={[["bearer", "Bearer token"], ["api_key_header", "API key header"], ["none", "No authentication"]]} onChange={(v) => put({ auth_mode: v })} />
          <TextField label="Model Endpoint" value={p.model_endpoint_path ?? ""} onChange={(v) => put({ model_endpoint_path: v })} />
          <TextField label="Chat Endpoint" value={p.chat_endpoint_path ?? ""} onChange={(v) => put({ chat_endpoint_path: v })} />
          {p.auth_mode !== "none" && (
            <KeyField
              value={p.api_key ?? ""}
              status={p.credential_status ?? "not_configured"}
              onChange={(key) => put({ api_key: key, api_key_clear: false })}
              onClear={() => put({ api_key: "", credential_status: "not_configured", api_key_clear: true })}
            />
          )}
          <TextField label="Selected Model" value={p.selected_model ?? ""} onChange={(v) => put({ selected_model: v })} />
          <NumberField label="Timeout" hint="seconds" min={5} max={300} value={p.timeout_seconds} onChange={(v) => put({ timeout_seconds: v })} />
          <NumberField label="Max Output Tokens" min={256} max={128000} value={p.max_output_tokens} onChange={(v) => put({ max_output_tokens: v })} />
          {providerWarnings(p).map((w) => (
            <p key={w} class="warning">
              {w}
            </p>
          ))}
          <button
            type="button"
            class="button"
            onClick={() => {
              if (st.llmBackend.value === `custom:${p.provider_id}`) st.llmBackend.value = "none";
              setProviders(providers.filter((_, j) => j !== current));
              setCurrent(0);
            }}
          >
            Remove
          </button>
        </div>
      )}
      <div class="dialog-actions">
        <button type="button" class="button primary" onClick={onClose}>
          Done
        </button>
      </div>
    </Dialog>
  );
}

export function LLMView({ store }: ViewProps) {
  const st = store.state;
  const [managing, setManaging] = useState(false);
  const cfg = st.config.value;
  if (!cfg) return null;
  const backend = st.llmBackend.value;
  const engine = backend.startsWith("custom:") ? "custom" : backend;
  const custom = cfg.custom_llm_providers.find((p: Json) => p.provider_id === customId(backend));
  return (
    <div class="view" data-view="llm">
      {st.importBanner.value && (
        <div class="banner" role="status">
          <span>{st.importBanner.value}</span>
          <button type="button" class="button" onClick={() => store.clearImportBanner()}>
            Dismiss
          </button>
        </div>
      )}
      <Card title="Global Cleanup">
        <Switch label="Global Cleanup" checked={st.cleanupEnabled.value} disabled={st.cleanupToggleBusy.value} onChange={(v) => void store.setCleanupEnabled(v)} />
        {st.cleanupToggleError.value && <p class="error-text">{st.cleanupToggleError.value}</p>}
      </Card>
      <Card title="LLM Cleanup Engine">
        <div class="segmented" role="radiogroup" aria-label="LLM Cleanup Engine">
          {engines.map(([key, label]) => (
            <button
              key={key}
              type="button"
              role="radio"
              aria-checked={engine === key}
              class={`button${engine === key ? " active" : ""}`}
              onClick={() => {
                if (key !== "custom") {
                  st.llmBackend.value = key;
                  return;
                }
                const first = cfg.custom_llm_providers.find((p: Json) => p.provider_id);
                if (engine !== "custom") st.llmBackend.value = first ? `custom:${first.provider_id}` : "custom:";
                setManaging(true);
              }}
            >
              {label}
            </button>
          ))}
        </div>
        {engine === "none" && <p class="muted">Transcripts are pasted as they are.</p>}
        {hosted[engine] && <HostedPanel store={store} name={engine} />}
        {engine === "ollama" && <OllamaPanel store={store} />}
        {engine === "custom" && (
          <div>
            <p>Using {custom?.name || custom?.provider_id || "Custom Provider"}</p>
            <button type="button" class="button" onClick={() => setManaging(true)}>
              Manage Provider
            </button>
          </div>
        )}
      </Card>
      {engine !== "none" && <ProviderModels store={store} />}
      <Card title="Global Prompt Override">
        <textarea aria-label="Global Prompt Override" value={cfg.prompt ?? ""} placeholder="Empty uses the built-in clean-up prompt." onInput={(e) => setField(store, "prompt", (e.target as HTMLTextAreaElement).value)} />
      </Card>
      {managing && <ProviderManager store={store} onClose={() => setManaging(false)} />}
    </div>
  );
}
