import { useEffect, useRef, useState } from "preact/hooks";
import { bridgeOpenAutomationSettings, errorText, type Json } from "../bridge";
import { languageLabel } from "../compatibility";
import type { SettingsStore } from "../store";
import { toPayload, type PageBinding, type PageMode } from "../working_copy";
import { isUpdate, modelLanguages, normalizeURLPattern, slugify } from "./config_logic";
import { Card, CopyButton, Dialog, FileButton, LanguagePicker, ReplacementEditor, Switch, Tabs, TextField, VocabularyInput, useMessages, type ViewProps } from "./controls";

type Messages = { ok: (t: string) => void; fail: (t: string) => void; clear: () => void };

let bindingSeq = 0;
function newBinding(app: Json, urlRule: boolean): PageBinding {
  bindingSeq += 1;
  return {
    bundle_id: app?.bundle_id ?? "",
    name: app?.name ?? "",
    path: app?.path ?? "",
    url_pattern: "",
    row_id: `new-binding-${bindingSeq}`,
    is_url_rule: urlRule,
  };
}

function emptyMode(): PageMode {
  return { id: "", name: "", language: "global", translate: false, prompt: "", vocabulary: [], replacements: [], apps: [], expanded: false, app_query: "", url_rule_query: "" };
}

function savedIdOf(m: PageMode): string {
  return m.id || slugify(m.name) || "generated-on-save";
}

function setModes(store: SettingsStore, modes: PageMode[]): void {
  store.state.config.value = { ...store.state.config.value!, modes };
}

// Applications that an app-only binding elsewhere already claims.
function claimedApps(store: SettingsStore, except: number): Set<string> {
  const out = new Set<string>();
  store.state.config.value!.modes.forEach((m, i) => {
    if (i === except) return;
    for (const b of m.apps) if (!b.is_url_rule && b.bundle_id) out.add(b.bundle_id);
  });
  for (const p of store.state.communityModePackages.value) {
    if (!p.enabled || p.shadowed) continue;
    const apps: Json[] = p.activation_override_apps?.length ? p.activation_override_apps : p.mode?.apps ?? [];
    for (const b of apps) if (!b.url_pattern && b.bundle_id) out.add(b.bundle_id);
  }
  return out;
}

function AppIcon({ store, path }: { store: SettingsStore; path: string }) {
  const url = store.installedAppIconURL(path, 64);
  const [broken, setBroken] = useState(false);
  if (!url || broken) return <span class="app-icon" />;
  return <img class="app-icon" src={url} alt="" onError={() => setBroken(true)} />;
}

// Bindings editor over a list: apps (app-only) and URL rules.
function Activation(props: { store: SettingsStore; apps: PageBinding[]; claimed: Set<string>; onChange: (apps: PageBinding[]) => void }) {
  const { store, apps } = props;
  const [query, setQuery] = useState("");
  const installed: Json[] = store.state.installedApps.value ?? [];
  const own = new Set(apps.filter((b) => !b.is_url_rule).map((b) => b.bundle_id));
  const q = query.trim().toLowerCase();
  const offered = installed.filter(
    (a) =>
      !own.has(a.bundle_id) &&
      !props.claimed.has(a.bundle_id) &&
      (!q || [a.name, a.bundle_id, a.path].some((x) => String(x ?? "").toLowerCase().includes(q))),
  );
  const put = (row: string, change: Json) => props.onChange(apps.map((b) => (b.row_id === row ? { ...b, ...change } : b)));
  return (
    <div class="activation">
      <h3>Activate when using</h3>
      <input type="search" aria-label="Search applications" placeholder="Search applications" value={query} onInput={(e) => setQuery((e.target as HTMLInputElement).value)} />
      <p class="muted">App-only rules are broad. Each app can belong to only one app-only mode.</p>
      {q && (
        <ul class="app-results">
          {offered.slice(0, 20).map((a) => (
            <li key={a.bundle_id}>
              <button
                type="button"
                class="button"
                onClick={() => {
                  props.onChange([...apps, newBinding(a, false)]);
                  setQuery("");
                }}
              >
                <AppIcon store={store} path={a.path ?? ""} />
                {a.name || a.bundle_id}
              </button>
            </li>
          ))}
        </ul>
      )}
      <ul class="bindings">
        {apps
          .filter((b) => !b.is_url_rule)
          .map((b) => (
            <li key={b.row_id} data-binding={b.bundle_id}>
              <AppIcon store={store} path={b.path ?? ""} />
              {b.name || b.bundle_id}
              <button type="button" class="button" onClick={() => props.onChange(apps.filter((x) => x.row_id !== b.row_id))}>
                Remove
              </button>
            </li>
          ))}
      </ul>
      <h3>Browser URL rules</h3>
      {apps
        .filter((b) => b.is_url_rule)
        .map((b) => (
          <div key={b.row_id} class="url-rule">
            <select aria-label="Browser" value={b.bundle_id} onChange={(e) => {
              const a = installed.find((x) => x.bundle_id === (e.target as HTMLSelectElement).value);
              put(b.row_id, { bundle_id: a?.bundle_id ?? "", name: a?.name ?? "", path: a?.path ?? "" });
            }}>
              <option value="">Choose a browser</option>
              {!installed.some((a) => a.bundle_id === b.bundle_id) && b.bundle_id && <option value={b.bundle_id}>{b.name || b.bundle_id}</option>}
              {installed.map((a) => (
                <option key={a.bundle_id} value={a.bundle_id}>
                  {a.name || a.bundle_id}
                </option>
              ))}
            </select>
            <input
              type="text"
              aria-label="URL pattern"
              placeholder="example.com/path"
              value={b.url_pattern ?? ""}
              onInput={(e) => put(b.row_id, { url_pattern: (e.target as HTMLInputElement).value })}
              onBlur={(e) => put(b.row_id, { url_pattern: normalizeURLPattern((e.target as HTMLInputElement).value) })}
            />
            <button type="button" class="button" onClick={() => props.onChange(apps.filter((x) => x.row_id !== b.row_id))}>
              Remove
            </button>
          </div>
        ))}
      <button type="button" class="button" onClick={() => props.onChange([...apps, newBinding(null, true)])}>
        Add URL rule
      </button>
    </div>
  );
}

function ModeEditor(props: { store: SettingsStore; index: number; isNew: boolean; onClose: () => void }) {
  const { store, index } = props;
  const st = store.state;
  const snapshot = useRef<PageMode>(st.config.value!.modes[index]);
  const [tab, setTab] = useState("Details");
  const mode = st.config.value!.modes[index];
  if (!mode) return null;
  const model = (st.modelCatalog.value ?? []).find((m) => m.id === st.config.value!.model);
  const canTranslate = model ? model.supports_translate !== false : true;
  const put = (change: Partial<PageMode>) => setModes(store, st.config.value!.modes.map((m, i) => (i === index ? { ...m, ...change } : m)));
  const cancel = () => {
    const modes = st.config.value!.modes;
    setModes(store, props.isNew ? modes.filter((_, i) => i !== index) : modes.map((m, i) => (i === index ? snapshot.current : m)));
    props.onClose();
  };
  return (
    <Dialog title={`${props.isNew ? "Create " : "Edit "}${mode.name || "Untitled Mode"}`} onClose={cancel} wide>
      <Tabs tabs={["Details", "Rules", "Activation"]} current={tab} onPick={setTab} />
      {tab === "Details" && (
        <>
          <TextField label="Name" value={mode.name} onChange={(v) => put({ name: v })} />
          <div class="row">
            <span class="row-label">Language</span>
            <LanguagePicker label="Mode language" value={mode.language} catalog={st.languageCatalog.value} allowed={modelLanguages(model)} includeUseGlobal onChange={(c) => put({ language: c })} />
          </div>
          <Switch label="Translate" checked={mode.translate} disabled={!canTranslate && !mode.translate} onChange={(v) => (!v || canTranslate) && put({ translate: v })} />
          <Switch label="Private" checked={mode.private === true} onChange={(v) => put({ private: v })} />
          <p class="muted">Private modes are hidden from MCP tools.</p>
        </>
      )}
      {tab === "Rules" && (
        <>
          <label class="row">
            <span class="row-label">LLM prompt</span>
            <textarea aria-label="LLM prompt" value={mode.prompt ?? ""} onInput={(e) => put({ prompt: (e.target as HTMLTextAreaElement).value })} />
          </label>
          <p class="muted">Vocabulary hints of a mode override the global list.</p>
          <VocabularyInput label="Mode vocabulary" value={mode.vocabulary ?? []} onChange={(v) => put({ vocabulary: v })} />
          <p class="muted">Mode replacements run after the global ones and before the LLM clean-up.</p>
          <ReplacementEditor value={mode.replacements ?? []} onChange={(v) => put({ replacements: v })} />
        </>
      )}
      {tab === "Activation" && <Activation store={store} apps={mode.apps} claimed={claimedApps(store, index)} onChange={(apps) => put({ apps })} />}
      <div class="dialog-actions">
        <button
          type="button"
          class="button"
          onClick={() => {
            setModes(store, st.config.value!.modes.filter((_, i) => i !== index));
            props.onClose();
          }}
        >
          Remove Mode
        </button>
        <button type="button" class="button" onClick={cancel}>
          Cancel
        </button>
        <button
          type="button"
          class="button primary"
          onClick={async () => {
            await store.save();
            if (!st.pendingSaveConfirmation.value && st.saveStatus.value !== "error") props.onClose();
          }}
        >
          Save
        </button>
      </div>
    </Dialog>
  );
}

function BuiltinsDialog({ store, onClose }: { store: SettingsStore; onClose: () => void }) {
  const builtins: Json[] = store.state.builtinModes.value ?? [];
  const local = new Set(store.state.config.value!.modes.map((m) => m.name));
  const importable = builtins.filter((m) => !local.has(m.name)).map((m) => m.name as string);
  const [picked, setPicked] = useState<Set<string>>(() => new Set(importable));
  return (
    <Dialog title="Import Built-in Modes" onClose={onClose} wide>
      <button type="button" class="button" onClick={() => setPicked(new Set(importable))}>
        Select all importable
      </button>
      <button type="button" class="button" onClick={() => setPicked(new Set())}>
        Clear selection
      </button>
      <ul>
        {builtins.map((m) => {
          const present = local.has(m.name);
          return (
            <li key={m.name}>
              <label class="check">
                <input
                  type="checkbox"
                  aria-label={m.name}
                  disabled={present}
                  checked={present || picked.has(m.name)}
                  onChange={(e) => {
                    const next = new Set(picked);
                    if ((e.target as HTMLInputElement).checked) next.add(m.name);
                    else next.delete(m.name);
                    setPicked(next);
                  }}
                />
                {m.name} {present && <span class="badge">Imported</span>}
              </label>
            </li>
          );
        })}
      </ul>
      <div class="dialog-actions">
        <button type="button" class="button" onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          class="button primary"
          onClick={() => {
            const now = new Set(store.state.config.value!.modes.map((m) => m.name));
            const added = builtins
              .filter((m) => picked.has(m.name) && !now.has(m.name))
              .map((m): PageMode => ({ ...emptyMode(), ...structuredClone(m), apps: (m.apps ?? []).map((b: Json) => ({ ...newBinding(b, !!b.url_pattern), url_pattern: b.url_pattern ?? "" })) }));
            setModes(store, [...store.state.config.value!.modes, ...added]);
            onClose();
          }}
        >
          Import
        </button>
      </div>
    </Dialog>
  );
}

function LiveResolution({ store }: ViewProps) {
  const r = store.state.modeResolution.value;
  const [error, setError] = useState("");
  useEffect(() => {
    void store.loadModeResolution();
    const t = setInterval(() => void store.loadModeResolution(), 1500);
    return () => clearInterval(t);
  }, []);
  if (!r) return null;
  const app: Json = r.current_app ?? {};
  const sources: Record<string, string> = { auto: "Auto", override: "Override", manual: "Manual" };
  return (
    <Card title="Live mode resolution" testid="live-resolution">
      <dl class="facts">
        <div class="fact">
          <dt>Current app</dt>
          <dd>
            {app.name || app.bundle_id || "None"}
            {app.browser_url && <span class="muted"> {app.browser_url}</span>}
          </dd>
        </div>
        <div class="fact"><dt>Source</dt><dd>{sources[r.source_kind] ?? r.source_kind}</dd></div>
        <div class="fact"><dt>Effective mode</dt><dd>{r.effective_mode?.name || "—"}</dd></div>
        <div class="fact"><dt>Persistence</dt><dd>{r.persistence_available ? "Tray action available" : "Not available"}</dd></div>
      </dl>
      {app.browser_permission_required && (
        <>
          <p>Talvor needs Automation permission to control that browser and read the active tab URL for URL-based mode matching.</p>
          <button type="button" class="button" onClick={() => bridgeOpenAutomationSettings().catch((e) => setError(errorText(e)))}>
            Open Automation Settings
          </button>
        </>
      )}
      {!app.browser_permission_required && app.browser_supported && !app.browser_url && (
        <p class="muted">{app.browser_error || "No active tab URL is currently available for this browser."}</p>
      )}
      {r.compatibility_adjusted && <p class="muted">The effective mode was adjusted to what the current model supports.</p>}
      {error && <p class="error-text">{error}</p>}
    </Card>
  );
}

function MyModes({ store, onEdit }: ViewProps & { onEdit: (i: number, isNew: boolean) => void }) {
  const st = store.state;
  const cfg = st.config.value!;
  const [builtins, setBuiltins] = useState(false);
  const model = (st.modelCatalog.value ?? []).find((m) => m.id === cfg.model);
  const allowed = modelLanguages(model);
  return (
    <>
      <div class="actions">
        <button
          type="button"
          class="button primary"
          onClick={() => {
            setModes(store, [...cfg.modes, emptyMode()]);
            onEdit(cfg.modes.length, true);
          }}
        >
          Add Mode
        </button>
        <button
          type="button"
          class="button"
          onClick={async () => {
            await store.loadBuiltinModes();
            setBuiltins(true);
          }}
        >
          Load built-ins
        </button>
      </div>
      {(model?.supports_translate === false || allowed.length === 1) && (
        <p class="muted">
          {allowed.length === 1 ? `The current model supports ${languageLabel(allowed[0], st.languageCatalog.value)} only; modes can use that language or the primary language.` : ""}
          {model?.supports_translate === false ? " The current model cannot translate, so Translate stays off." : ""}
        </p>
      )}
      {cfg.modes.length === 0 && <p class="muted">No modes configured. Add one above or load the built-in set.</p>}
      <div class="mode-cards">
        {cfg.modes.map((m, i) => (
          <Card key={i} title={m.name || "Untitled Mode"} testid={`mode-card-${i}`}>
            <p class="muted">
              {languageLabel(m.language, st.languageCatalog.value, true)} · {m.translate ? "Translate On" : "Translate Off"}
              {m.prompt ? " · Prompt" : ""}
              {m.private ? " · Private" : ""}
            </p>
            <p>
              <code>{savedIdOf(m)}</code> {m.id && <CopyButton text={m.id} label="Copy ID" copiedLabel="Copied" />}
            </p>
            <p class="muted">
              {(m.vocabulary ?? []).length} vocabulary · {(m.replacements ?? []).length} replacement rules · {m.apps.filter((b) => !b.is_url_rule).length} app bindings ·{" "}
              {m.apps.filter((b) => b.is_url_rule).length} URL rules
            </p>
            <button type="button" class="button" onClick={() => onEdit(i, false)}>
              View Details
            </button>
            <button type="button" class="button" onClick={() => setModes(store, cfg.modes.filter((_, j) => j !== i))}>
              Remove
            </button>
          </Card>
        ))}
      </div>
      <LiveResolution store={store} />
      {builtins && <BuiltinsDialog store={store} onClose={() => setBuiltins(false)} />}
    </>
  );
}

function PackageActivation({ store, pkg, msg, onClose }: { store: SettingsStore; pkg: Json; msg: Messages; onClose: () => void }) {
  const source: Json[] = pkg.activation_override_apps?.length ? pkg.activation_override_apps : pkg.mode?.apps ?? [];
  const [apps, setApps] = useState<PageBinding[]>(() => source.map((b) => ({ ...newBinding(b, !!b.url_pattern), url_pattern: b.url_pattern ?? "" })));
  const name = pkg.name || pkg.id;
  return (
    <Dialog title={`Activation: ${name}`} onClose={onClose} wide>
      <Activation store={store} apps={apps} claimed={new Set()} onChange={setApps} />
      <div class="dialog-actions">
        <button
          type="button"
          class="button"
          onClick={async () => {
            msg.clear();
            if (await store.resetModePackageActivation(pkg.id)) {
              msg.ok(`${name} activation reset to package defaults.`);
              onClose();
            } else msg.fail(store.state.modePackageError.value);
          }}
        >
          Reset to Package
        </button>
        <button
          type="button"
          class="button primary"
          onClick={async () => {
            msg.clear();
            const list = apps
              .filter((b) => b.bundle_id && (!b.is_url_rule || b.url_pattern))
              .map((b) => ({ bundle_id: b.bundle_id, name: b.name || undefined, path: b.path || undefined, url_pattern: b.is_url_rule ? b.url_pattern : undefined }));
            if (await store.updateModePackageActivation(pkg.id, list)) {
              msg.ok(`${name} activation updated.`);
              onClose();
            } else msg.fail(store.state.modePackageError.value);
          }}
        >
          Done
        </button>
      </div>
    </Dialog>
  );
}

function CommunityModes({ store, msg, onEdit }: ViewProps & { msg: Messages; onEdit: (i: number, isNew: boolean) => void }) {
  const st = store.state;
  const preview = st.modePackagePreview.value;
  const pkg: Json = preview?.package ?? {};
  const conflicts: Json[] = preview?.binding_conflicts ?? [];
  const [activation, setActivation] = useState<Json>(null);
  const run = async (step: () => Promise<Json>, ok: string) => {
    msg.clear();
    if (await step()) {
      if (ok) msg.ok(ok);
    } else msg.fail(st.modePackageError.value);
  };
  return (
    <>
      {preview && (
        <Card title={pkg.name || pkg.id || "Package"} testid="mode-package-preview">
          <p class="muted">
            {pkg.author} · {pkg.version} · {pkg.id}
          </p>
          <p>{pkg.description}</p>
          <p>
            {languageLabel(pkg.mode?.language ?? "", st.languageCatalog.value, true)} · {pkg.mode?.translate ? "Translate On" : "Translate Off"}
          </p>
          <ul>
            {(pkg.mode?.apps ?? []).map((b: Json, i: number) => (
              <li key={i}>
                {b.name || b.bundle_id}
                {b.url_pattern ? ` ${b.url_pattern}` : ""}
              </li>
            ))}
          </ul>
          <p class="muted">Imported modes are installed under a mode id derived from the package id.</p>
          {conflicts.length > 0 && (
            <div class="conflicts" data-testid="mode-conflicts">
              <p class="warning">Activation binding conflicts detected.</p>
              <ul>
                {conflicts.map((c, i) => (
                  <li key={i}>
                    {c.local_mode_name}: {c.binding?.name || c.binding?.bundle_id}
                    {c.conflict_kind === "url" && c.binding?.url_pattern ? ` ${c.binding.url_pattern}` : ""}
                  </li>
                ))}
              </ul>
            </div>
          )}
          {(conflicts.length > 0 || st.modePackageTransferConflictingBindings.value) && (
            <label class="check">
              <input
                type="checkbox"
                checked={st.modePackageTransferConflictingBindings.value}
                onChange={(e) => void store.setModePackageTransferConflictingBindings((e.target as HTMLInputElement).checked)}
              />
              Transfer conflicting local activation bindings to this community mode
            </label>
          )}
          <div class="actions">
            <button
              type="button"
              class="button primary"
              disabled={st.modePackageBusy.value}
              onClick={async () => {
                msg.clear();
                await store.installModePackage();
                if (st.modePackageError.value) msg.fail(st.modePackageError.value);
                else msg.ok("Mode package installed.");
              }}
            >
              {isUpdate(preview) ? "Update Package" : "Install Package"}
            </button>
            <button type="button" class="button" onClick={() => store.dismissModePackagePreview()}>
              Cancel
            </button>
          </div>
        </Card>
      )}
      {st.communityModePackages.value.length === 0 && <p class="muted">No mode packages installed yet.</p>}
      {st.communityModePackages.value.map((p) => (
        <Card key={p.id} title={p.name || p.id} testid={`mode-package-${p.id}`}>
          <p class="muted">
            {p.shadowed ? "Disabled by local mode" : p.enabled ? "Enabled" : "Disabled"} · {p.id} · {p.version}
          </p>
          <Switch label="Enabled" checked={p.enabled === true} disabled={st.modePackageBusy.value} onChange={(v) => void run(() => store.toggleModePackage(p.id, v), `${p.name || p.id} ${v ? "enabled" : "disabled"}.`)} />
          <button
            type="button"
            class="button"
            onClick={() => {
              const modes = st.config.value!.modes;
              const src: Json = p.mode ?? {};
              const apps: Json[] = src.apps ?? [];
              const copy: PageMode = {
                ...emptyMode(),
                ...structuredClone(src),
                id: "",
                apps: apps.map((b) => ({ ...newBinding(b, !!b.url_pattern), url_pattern: b.url_pattern ?? "" })),
              };
              setModes(store, [...modes, copy]);
              onEdit(modes.length, true);
            }}
          >
            Duplicate to My Modes
          </button>
          <button type="button" class="button" onClick={() => setActivation(p)}>
            Edit Activation Rules
          </button>
          <button type="button" class="button" disabled={st.modePackageBusy.value} onClick={() => void run(() => store.deleteModePackage(p.id), `${p.name || p.id} removed.`)}>
            Remove
          </button>
        </Card>
      ))}
      {activation && <PackageActivation store={store} pkg={activation} msg={msg} onClose={() => setActivation(null)} />}
    </>
  );
}

function CreateModePackage({ store, msg }: ViewProps & { msg: Messages }) {
  const modes = store.state.config.value!.modes;
  const [pick, setPick] = useState(0);
  const [f, setF] = useState({ name: "", id: "", author: "", description: "", version: "1.0.0" });
  const put = (k: keyof typeof f) => (v: string) => setF({ ...f, [k]: v });
  if (modes.length === 0) return <p class="muted">Select a local mode to export.</p>;
  const mode = modes[Math.min(pick, modes.length - 1)];
  return (
    <Card title="Create Package">
      <label class="row">
        <span class="row-label">Mode</span>
        <select aria-label="Mode" value={String(pick)} onChange={(e) => setPick(Number((e.target as HTMLSelectElement).value))}>
          {modes.map((m, i) => (
            <option key={i} value={String(i)}>
              {m.name || "Untitled Mode"}
            </option>
          ))}
        </select>
      </label>
      <TextField label="Name" value={f.name} placeholder={mode.name} onChange={put("name")} />
      <TextField label="ID" value={f.id} placeholder="optional" onChange={put("id")} />
      <TextField label="Author" value={f.author} onChange={put("author")} />
      <TextField label="Description" value={f.description} onChange={put("description")} />
      <TextField label="Version" value={f.version} onChange={put("version")} />
      <button
        type="button"
        class="button primary"
        onClick={async () => {
          msg.clear();
          const cfg = store.state.config.value!;
          const wire = toPayload({ ...cfg, modes: [mode] }, store.state.llmBackend.value).modes[0];
          const answer = await store.exportModePackage({
            id: f.id.trim(),
            name: f.name || mode.name,
            author: f.author,
            description: f.description,
            version: f.version,
            mode: { ...wire, id: mode.id || slugify(mode.name) },
          });
          if (!answer) {
            msg.fail(store.state.modePackageError.value);
            return;
          }
          if (answer.canceled) return;
          msg.ok(answer.path ? `Exported to ${answer.path}` : "Mode package exported.");
        }}
      >
        Export Package
      </button>
    </Card>
  );
}

export function ModesView({ store }: ViewProps) {
  const [tab, setTab] = useState("My Modes");
  const msg = useMessages();
  const [editing, setEditing] = useState<{ index: number; isNew: boolean } | null>(null);
  if (!store.state.config.value) return null;
  const edit = (index: number, isNew: boolean) => {
    setTab("My Modes");
    setEditing({ index, isNew });
  };
  return (
    <div class="view" data-view="modes">
      <div class="view-header">
        <Tabs tabs={["My Modes", "Community Modes", "Create Package"]} current={tab} onPick={setTab} />
        <FileButton
          label="Import Package"
          onText={(text) => {
            msg.clear();
            setTab("Community Modes");
            void store.setModePackageTransferConflictingBindings(false).then(() => store.previewModePackageImport(text)).then(() => {
              if (store.state.modePackageError.value) msg.fail(store.state.modePackageError.value);
            });
          }}
        />
      </div>
      {msg.slots}
      {tab === "My Modes" && <MyModes store={store} onEdit={edit} />}
      {tab === "Community Modes" && <CommunityModes store={store} msg={msg} onEdit={edit} />}
      {tab === "Create Package" && <CreateModePackage store={store} msg={msg} />}
      {editing && <ModeEditor key={editing.index} store={store} index={editing.index} isNew={editing.isNew} onClose={() => setEditing(null)} />}
    </div>
  );
}
