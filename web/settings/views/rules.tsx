import { useState } from "preact/hooks";
import type { Json } from "../bridge";
import { isUpdate, slugify } from "./config_logic";
import { Card, FileButton, ReplacementEditor, Switch, Tabs, TextField, VocabularyInput, setField, useMessages, type ViewProps } from "./controls";

function counts(p: Json): string {
  const vocab = Array.isArray(p?.vocabulary) ? p.vocabulary.length : 0;
  const reps: Json[] = Array.isArray(p?.replacements) ? p.replacements : [];
  const disabled = reps.filter((r) => r?.disabled === true).length;
  return `${vocab} vocabulary · ${reps.length - disabled} active replacements · ${disabled} disabled`;
}

function RuleLists({ pkg }: { pkg: Json }) {
  const vocab: string[] = Array.isArray(pkg?.vocabulary) ? pkg.vocabulary : [];
  const reps: Json[] = Array.isArray(pkg?.replacements) ? pkg.replacements : [];
  return (
    <div class="rule-lists">
      <p>{vocab.join(", ")}</p>
      <ul>
        {reps.map((r, i) => (
          <li key={i} class={r?.disabled ? "muted" : ""}>
            {r?.from} → {r?.to}
          </li>
        ))}
      </ul>
    </div>
  );
}

function MyRules({ store }: ViewProps) {
  const cfg = store.state.config.value!;
  return (
    <>
      <Card title="Global Vocabulary Hints">
        <VocabularyInput label="Global Vocabulary Hints" value={cfg.vocabulary ?? []} onChange={(v) => setField(store, "vocabulary", v)} />
      </Card>
      <Card title="Global Replacements">
        <ReplacementEditor value={cfg.replacements ?? []} onChange={(v) => setField(store, "replacements", v)} />
      </Card>
      <p class="muted">
        Global rules take priority over community packages; enabled packages apply when no global replacement matches. A mode's vocabulary replaces the
        global list instead of merging with it.
      </p>
    </>
  );
}

function Community({ store, msg }: ViewProps & { msg: ReturnType<typeof useMessages> }) {
  const st = store.state;
  const preview = st.rulePackagePreview.value;
  const incoming: Json = preview?.package ?? preview ?? {};
  const [inspect, setInspect] = useState<string[]>([]);
  const packages = st.communityRulePackages.value;
  const note = st.communityAssetsStatus.value?.message;
  const run = async (step: () => Promise<Json>, success: string) => {
    msg.clear();
    const answer = await step();
    if (answer) msg.ok(success);
    else if (st.rulePackageError.value) msg.fail(st.rulePackageError.value);
  };
  return (
    <>
      {note && <p class="muted">{note}</p>}
      {preview && (
        <Card title={incoming.name || "Package"} testid="rule-package-preview">
          <p class="muted">
            {incoming.author} · {incoming.version} · {incoming.id}
          </p>
          <p>{incoming.description}</p>
          <p>{counts(incoming)}</p>
          <RuleLists pkg={incoming} />
          <p class="muted">{preview.action}</p>
          <div class="actions">
            <button
              type="button"
              class="button primary"
              disabled={st.rulePackageBusy.value}
              onClick={async () => {
                msg.clear();
                await store.installRulePackage();
                if (st.rulePackageError.value) msg.fail(st.rulePackageError.value);
                else msg.ok(`${incoming.name || incoming.id} installed.`);
              }}
            >
              {isUpdate(preview) ? "Update Package" : "Install Package"}
            </button>
            <button type="button" class="button" onClick={() => store.dismissRulePackagePreview()}>
              Cancel
            </button>
          </div>
        </Card>
      )}
      {packages.length === 0 && <p class="muted">No rule packages installed yet.</p>}
      {packages.map((p) => {
        const open = inspect.includes(p.id);
        return (
          <Card key={p.id} title={p.name || p.id} testid={`rule-package-${p.id}`}>
            <p class="muted">
              {p.version} · {p.enabled ? "Enabled" : "Disabled"} · {p.id} · {p.author}
            </p>
            <p>{p.description}</p>
            <p>{counts(p)}</p>
            <Switch
              label="Enabled"
              checked={p.enabled === true}
              disabled={st.rulePackageBusy.value}
              onChange={(v) => void run(() => store.toggleRulePackage(p.id, v), `${p.name || p.id} ${v ? "enabled" : "disabled"}.`)}
            />
            <button type="button" class="button" onClick={() => setInspect((l) => (l.includes(p.id) ? l.filter((x) => x !== p.id) : [...l, p.id]))}>
              {open ? "Hide Rules" : "Inspect Rules"}
            </button>
            <button type="button" class="button" disabled={st.rulePackageBusy.value} onClick={() => void run(() => store.deleteRulePackage(p.id), `${p.name || p.id} removed.`)}>
              Remove
            </button>
            {open && <RuleLists pkg={p} />}
          </Card>
        );
      })}
    </>
  );
}

function CreatePackage({ store, msg }: ViewProps & { msg: ReturnType<typeof useMessages> }) {
  const cfg = store.state.config.value!;
  const [f, setF] = useState({ name: "", id: "", author: "", version: "1.0.0", description: "" });
  const put = (k: keyof typeof f) => (v: string) => setF({ ...f, [k]: v });
  const id = f.id.trim() || slugify(f.name);
  const pkg = {
    id,
    name: f.name || "Untitled Package",
    author: f.author || "Unknown author",
    version: f.version,
    description: f.description,
    vocabulary: cfg.vocabulary ?? [],
    replacements: cfg.replacements ?? [],
  };
  return (
    <Card title="Create Package">
      <TextField label="Name" value={f.name} onChange={put("name")} />
      <TextField label="ID" value={f.id} placeholder={slugify(f.name)} onChange={put("id")} />
      <TextField label="Author" value={f.author} onChange={put("author")} />
      <TextField label="Version" value={f.version} onChange={put("version")} />
      <TextField label="Description" value={f.description} onChange={put("description")} />
      <pre class="snippet" data-testid="rule-package-live">
        {JSON.stringify(pkg, null, 2)}
      </pre>
      <button
        type="button"
        class="button primary"
        onClick={async () => {
          msg.clear();
          const answer = await store.exportRulePackage({ id, name: f.name, author: f.author, description: f.description, version: f.version });
          if (!answer) {
            msg.fail(store.state.rulePackageError.value);
            return;
          }
          if (answer.canceled) return;
          msg.ok(answer.path ? `Exported to ${answer.path}` : "Rule package exported.");
        }}
      >
        Export Rules Package
      </button>
    </Card>
  );
}

export function RulesView({ store }: ViewProps) {
  const [tab, setTab] = useState("My Rules");
  const msg = useMessages();
  if (!store.state.config.value) return null;
  return (
    <div class="view" data-view="rules">
      <div class="view-header">
        <Tabs tabs={["My Rules", "Community Rules", "Create Package"]} current={tab} onPick={setTab} />
        <FileButton
          label="Import Package"
          onText={(text) => {
            msg.clear();
            setTab("Community Rules");
            void store.previewRulePackageImport(text).then(() => {
              if (store.state.rulePackageError.value) msg.fail(store.state.rulePackageError.value);
            });
          }}
        />
      </div>
      {msg.slots}
      {tab === "My Rules" && <MyRules store={store} />}
      {tab === "Community Rules" && <Community store={store} msg={msg} />}
      {tab === "Create Package" && <CreatePackage store={store} msg={msg} />}
    </div>
  );
}
