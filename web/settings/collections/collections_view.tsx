// The Collections section: the collections with their items, summary, rules and exports, and the
// inbox review.

import { useEffect, useRef, useState } from "preact/hooks";
import * as bridge from "../bridge";
import { bridgeFetch, collectionsChangedEvent, errorText, type Json } from "../bridge";
import { entryText, type HistoryEntry } from "../history/entry_text";
import { LatestRequest, sidePanelLimitMs } from "../history/requests";
import { StageView } from "../history/stage_view";
import { liveModes } from "../live_modes";
import type { SettingsStore } from "../store";
import { canSaveRule, emptyRuleForm, ruleConfigOf, ruleFormOf, type RuleForm, type RuleType } from "./rule_form";
import { parseRuleConfig, ruleSummary, shownSuggestions, suggestionPercent, type RuleRecord } from "./rule_summary";
import { profileTerms, recentTimeline, type RelatedCollection, type SemanticProfile } from "./side_panels";

export const itemSearchDelayMs = 250;

interface Collection {
  id: string;
  name: string;
  description?: string;
  color?: string;
  icon?: string;
  is_builtin?: boolean;
  is_private?: boolean;
  count?: number;
}

export function CollectionsView({ store, shown }: { store: SettingsStore; shown: boolean }) {
  const [collections, setCollections] = useState<Collection[]>([]);
  const [selectedId, setSelectedId] = useState("");
  const [items, setItems] = useState<HistoryEntry[]>([]);
  const [rules, setRules] = useState<RuleRecord[]>([]);
  const [summary, setSummary] = useState<Json>(null);
  const [related, setRelated] = useState<RelatedCollection[]>([]);
  const [profile, setProfile] = useState<SemanticProfile | null>(null);
  const [message, setMessage] = useState("");
  const [query, setQuery] = useState("");
  const [newName, setNewName] = useState("");
  const [edit, setEdit] = useState<{ name: string; description: string; is_private: boolean } | null>(null);
  const [review, setReview] = useState<Json[] | null>(null);
  const [reviewAIError, setReviewAIError] = useState("");
  const [openItem, setOpenItem] = useState<HistoryEntry | null>(null);
  const [ruleEditor, setRuleEditor] = useState<{ id: string; enabled: boolean; form: RuleForm } | null>(null);
  const stale = useRef(false);
  const shownRef = useRef(shown);
  shownRef.current = shown;
  const summaryRequest = useRef(new LatestRequest(sidePanelLimitMs));
  const relatedRequest = useRef(new LatestRequest(sidePanelLimitMs));
  const profileRequest = useRef(new LatestRequest(sidePanelLimitMs));
  const selected = collections.find((c) => c.id === selectedId);
  const aiDisabled = store.state.llmBackend.value === "none";
  const modeName = (id: string) => (store.state.config.value?.modes ?? []).find((m: Json) => m.id === id)?.name ?? id;

  const fail = (e: unknown, fixed: string) => setMessage(errorText(e) || fixed);

  const loadList = async (prefer?: string): Promise<Collection[]> => {
    try {
      const answer = await bridge.bridgeListCollections();
      const list: Collection[] = answer?.collections ?? [];
      setCollections(list);
      const keep = prefer ?? selectedIdRef.current;
      const pick = list.find((c) => c.id === keep) ?? list.find((c) => c.id === "inbox") ?? list[0];
      setSelectedId(pick?.id ?? "");
      return list;
    } catch (e) {
      fail(e, "Collections failed to load.");
      return [];
    }
  };
  const selectedIdRef = useRef("");
  selectedIdRef.current = selectedId;

  const loadItems = async (id: string, q: string) => {
    const params = new URLSearchParams({ page: "1", page_size: "50" });
    if (q) params.set("q", q);
    try {
      const res = await bridgeFetch(`/collections/${encodeURIComponent(id)}/items?${params}`);
      if (!res.ok) throw new Error((await res.text()).replace(/\n$/, ""));
      setItems((await res.json()).entries ?? []);
    } catch (e) {
      fail(e, "Collection items failed to load.");
    }
  };
  const loadRules = async (id: string) => {
    try {
      setRules((await bridge.bridgeListCollectionRules(id))?.rules ?? []);
    } catch (e) {
      fail(e, "Collection rules failed to load.");
    }
  };
  const loadSummary = async (id: string) => {
    try {
      const s = await summaryRequest.current.run(() => bridge.bridgeGetCollectionSummary(id));
      if (s !== undefined) setSummary(s);
    } catch (e) {
      fail(e, "Collection summary failed to load.");
    }
  };
  const loadRelated = async (id: string) => {
    try {
      const r = await relatedRequest.current.run(() => bridge.bridgeGetRelatedCollections(id, 5));
      if (r !== undefined) setRelated((r?.related_collections ?? []).slice(0, 5));
    } catch (e) {
      setRelated([]);
      fail(e, "Related collections failed to load.");
    }
  };
  const loadProfile = async (id: string) => {
    try {
      const p = await profileRequest.current.run(() => bridge.bridgeGetCollectionSemanticProfile(id));
      if (p !== undefined) setProfile(p);
    } catch (e) {
      setProfile(null);
      fail(e, "Semantic profile failed to load.");
    }
  };
  const loadSidePanels = (id: string) => {
    void loadSummary(id);
    void loadRelated(id);
    void loadProfile(id);
  };
  const loadSelected = (id: string) => {
    if (!id) return;
    void loadItems(id, query);
    void loadRules(id);
    loadSidePanels(id);
  };
  const reloadAll = async () => {
    stale.current = false;
    await loadList();
    loadSelected(selectedIdRef.current);
  };

  useEffect(() => {
    void loadList();
    const onChange = () => {
      stale.current = true;
      if (shownRef.current) void reloadAll();
    };
    window.addEventListener(collectionsChangedEvent, onChange);
    return () => {
      window.removeEventListener(collectionsChangedEvent, onChange);
      summaryRequest.current.cancel();
      relatedRequest.current.cancel();
      profileRequest.current.cancel();
    };
  }, []);

  // Showing the view again: everything when something changed meanwhile, else the list.
  const wasShown = useRef(shown);
  useEffect(() => {
    if (shown && !wasShown.current) {
      if (stale.current) void reloadAll();
      else void loadList();
    }
    wasShown.current = shown;
  }, [shown]);

  useEffect(() => {
    setEdit(null);
    setRuleEditor(null);
    setReview(null);
    setReviewAIError("");
    setSummary(null);
    setRelated([]);
    setProfile(null);
    loadSelected(selectedId);
  }, [selectedId]);

  useEffect(() => {
    if (!selectedId) return;
    const t = setTimeout(() => void loadItems(selectedId, query), itemSearchDelayMs);
    return () => clearTimeout(t);
  }, [query]);

  const create = async () => {
    const name = newName.trim();
    if (!name) return;
    try {
      const made = await bridge.bridgeCreateCollection({ name });
      setNewName("");
      await loadList(made?.id);
    } catch (e) {
      fail(e, "Collection creation failed.");
    }
  };
  const saveEdit = async () => {
    if (!selected || !edit) return;
    try {
      const updated = await bridge.bridgeUpdateCollection(selected.id, {
        name: edit.name.trim(),
        description: edit.description.trim(),
        color: selected.color ?? "",
        icon: selected.icon ?? "",
        is_private: edit.is_private,
      });
      setCollections((list) => list.map((c) => (c.id === selected.id ? { ...c, ...(updated ?? {}), name: edit.name.trim() } : c)));
      setEdit(null);
    } catch (e) {
      fail(e, "Collection update failed.");
    }
  };
  const remove = async () => {
    if (!selected) return;
    try {
      await bridge.bridgeDeleteCollection(selected.id);
      await loadList("");
    } catch (e) {
      fail(e, "Collection deletion failed.");
    }
  };
  const generateSummary = async () => {
    if (!selected) return;
    try {
      setSummary(await bridge.bridgeGenerateCollectionSummary(selected.id));
    } catch (e) {
      fail(e, "Collection summary failed.");
    }
  };
  const rebuild = async () => {
    try {
      await bridge.bridgeRebuildSemanticIndex();
      if (selectedIdRef.current) loadSidePanels(selectedIdRef.current);
    } catch (e) {
      fail(e, "Semantic index rebuild failed.");
    }
  };
  const exportCollections = async (scope: "collection" | "all") => {
    try {
      await bridge.bridgeSaveCollectionsExport(scope, scope === "collection" ? selectedId : "");
    } catch (e) {
      fail(e, "Collections export failed.");
    }
  };
  const runReview = async (includeAI: boolean) => {
    setReviewAIError("");
    try {
      const answer = await bridge.bridgeReviewInbox(10, includeAI);
      setReview(answer?.items ?? []);
      if (includeAI && answer?.ai?.error) setReviewAIError(answer.ai.error);
    } catch (e) {
      fail(e, "Inbox review failed.");
    }
  };
  const move = async (item: Json, collectionId: string) => {
    try {
      await bridge.bridgeAddItemsToCollection(collectionId, [item.entry.id]);
      setReview((r) => (r ?? []).filter((x) => x !== item));
      await reloadAll();
    } catch (e) {
      fail(e, "Move failed.");
    }
  };
  const toggleRule = async (r: RuleRecord) => {
    try {
      await bridge.bridgeUpdateCollectionRule(r.id, {
        collection_id: r.collection_id,
        enabled: !r.enabled,
        rule_type: r.rule_type,
        rule_config: parseRuleConfig(r.rule_config),
      });
      await loadRules(selectedId);
    } catch (e) {
      fail(e, "Collection rule update failed.");
    }
  };
  const modeChoices = liveModes(store.state.config.value?.modes, store.state.communityModePackages.value);
  const saveRule = async () => {
    if (!ruleEditor || !selectedId) return;
    const body = {
      collection_id: selectedId,
      enabled: ruleEditor.enabled,
      rule_type: ruleEditor.form.type,
      rule_config: ruleConfigOf(ruleEditor.form, modeChoices),
    };
    try {
      if (ruleEditor.id) await bridge.bridgeUpdateCollectionRule(ruleEditor.id, body);
      else await bridge.bridgeCreateCollectionRule(body);
      setRuleEditor(null);
      await loadRules(selectedId);
    } catch (e) {
      fail(e, "Collection rule save failed.");
    }
  };
  const deleteRule = async (r: RuleRecord) => {
    try {
      await bridge.bridgeDeleteCollectionRule(r.id);
      await loadRules(selectedId);
    } catch (e) {
      fail(e, "Collection rule deletion failed.");
    }
  };

  return (
    <div class="view collections" data-view="collections">
      {message && <p class="view-message" role="alert">{message}</p>}
      <div class="collections-layout">
        <aside class="collection-list">
          <ul>
            {collections.map((c) => (
              <li key={c.id}>
                <button class={`nav-item${c.id === selectedId ? " active" : ""}`} data-collection={c.id} onClick={() => setSelectedId(c.id)}>
                  {c.name} <span class="muted">{c.count ?? 0}</span>
                </button>
              </li>
            ))}
          </ul>
          <div class="row">
            <input aria-label="New collection name" value={newName} onInput={(e) => setNewName((e.target as HTMLInputElement).value)} />
            <button class="button small" onClick={() => void create()}>New collection</button>
          </div>
          <div class="row">
            <button class="button small" disabled={!selected} onClick={() => void exportCollections("collection")}>Export this collection</button>
            <button class="button small" onClick={() => void exportCollections("all")}>Export all collections</button>
          </div>
        </aside>
        {selected && (
          <section class="collection-main">
            {edit ? (
              <div class="folder-editor">
                <label>Name <input aria-label="Collection name" value={edit.name} onInput={(e) => setEdit({ ...edit, name: (e.target as HTMLInputElement).value })} /></label>
                <label>Description <input aria-label="Collection description" value={edit.description} onInput={(e) => setEdit({ ...edit, description: (e.target as HTMLInputElement).value })} /></label>
                <label><input type="checkbox" checked={edit.is_private} onChange={() => setEdit({ ...edit, is_private: !edit.is_private })} /> Private (hidden from MCP tools)</label>
                <div class="row">
                  <button
                    class="button primary"
                    disabled={!edit.name.trim() || (edit.name === selected.name && edit.description === (selected.description ?? "") && edit.is_private === !!selected.is_private)}
                    onClick={() => void saveEdit()}
                  >
                    Save
                  </button>
                  <button class="button" onClick={() => setEdit(null)}>Cancel</button>
                </div>
              </div>
            ) : (
              <div class="row">
                <h2>{selected.name}</h2>
                {selected.is_private && <span class="chip">Private</span>}
                <button class="button small" onClick={() => setEdit({ name: selected.name, description: selected.description ?? "", is_private: !!selected.is_private })}>Edit</button>
                {!selected.is_builtin && <button class="button small" onClick={() => void remove()}>Delete</button>}
              </div>
            )}
            {selected.description && !edit && <p class="muted">{selected.description}</p>}
            <div class="card">
              <h3>Summary</h3>
              <p class="collection-summary">{summary?.summary ?? "No summary yet."}</p>
              <button class="button small" onClick={() => void generateSummary()}>Generate summary</button>
            </div>
            <div class="card related-collections">
              <h3>Related Collections</h3>
              {related.length === 0 ? (
                <p class="muted">No related collections.</p>
              ) : (
                <ul>
                  {related.map((r) => (
                    <li key={r.collection.id}>
                      <button class="link" data-related={r.collection.id} onClick={() => setSelectedId(r.collection.id)}>{r.collection.name}</button>{" "}
                      <span class="muted">{r.shared_items} of {r.total_items} shared</span>
                    </li>
                  ))}
                </ul>
              )}
            </div>
            <div class="card semantic-profile">
              <h3>Semantic Profile</h3>
              {profileTerms(profile).length === 0 ? (
                <p class="muted">No semantic profile yet.</p>
              ) : (
                <div class="row">
                  {profileTerms(profile).map((t) => <span class="chip" key={t}>{t}</span>)}
                </div>
              )}
              {recentTimeline(profile).length > 0 && (
                <ul class="timeline">
                  {recentTimeline(profile).map((b) => (
                    <li key={b.month}>{b.month}: {b.count} {b.count === 1 ? "item" : "items"}</li>
                  ))}
                </ul>
              )}
              <button class="button small" onClick={() => void rebuild()}>Rebuild</button>
            </div>
            {selected.id === "inbox" && (
              <div class="card inbox-review">
                <h3>Review Inbox</h3>
                <div class="row">
                  <button class="button small" onClick={() => void runReview(false)}>Review locally</button>
                  <button class="button small" disabled={aiDisabled} onClick={() => void runReview(true)}>Review with AI</button>
                  {aiDisabled && <span class="muted">Configure an LLM cleanup engine to enable AI review.</span>}
                </div>
                {reviewAIError && <p class="field-error">{reviewAIError}</p>}
                {(review ?? []).map((item, i) => (
                  <div class="review-item" key={item.entry?.id ?? i}>
                    <div class="entry-text">{entryText(item.entry ?? {})}</div>
                    {(item.ai_suggestions ?? []).some((s: Json) => s.no_match) && <div class="muted">AI found no matching collection.</div>}
                    <div class="row">
                      {shownSuggestions(item.ai_suggestions, item.local_suggestions).map((s, j) => (
                        <button class="button small" key={j} onClick={() => void move(item, s.collection?.id ?? s.collection_id ?? "")}>
                          {s.collection?.name ?? s.collection_id} · {s.reason || "Suggested collection"} · {suggestionPercent(s)}%
                        </button>
                      ))}
                      <button class="button small" onClick={() => setReview((r) => (r ?? []).filter((x) => x !== item))}>Skip</button>
                    </div>
                  </div>
                ))}
              </div>
            )}
            <div class="card">
              <h3>Automatic rules</h3>
              <ul class="rules">
                {rules.map((r) => (
                  <li key={r.id} data-rule={r.id}>
                    <label>
                      <input type="checkbox" checked={r.enabled} onChange={() => void toggleRule(r)} /> {ruleSummary(r, modeName)}
                    </label>
                    <button
                      class="button small"
                      onClick={() => setRuleEditor({ id: r.id, enabled: r.enabled, form: ruleFormOf(r.rule_type, parseRuleConfig(r.rule_config), modeChoices) })}
                    >
                      Edit
                    </button>
                    <button class="button small" onClick={() => void deleteRule(r)}>Delete</button>
                  </li>
                ))}
              </ul>
              {ruleEditor ? (
                <RuleEditor
                  form={ruleEditor.form}
                  modes={modeChoices}
                  onChange={(form) => setRuleEditor({ ...ruleEditor, form })}
                  canSave={canSaveRule(ruleEditor.form, !!selectedId)}
                  onSave={() => void saveRule()}
                  onCancel={() => setRuleEditor(null)}
                />
              ) : (
                <button class="button small" onClick={() => setRuleEditor({ id: "", enabled: true, form: { ...emptyRuleForm } })}>Add rule</button>
              )}
            </div>
            <input type="search" aria-label="Search collection" placeholder="Search this collection" value={query} onInput={(e) => setQuery((e.target as HTMLInputElement).value)} />
            <ul class="items">
              {items.map((e) => (
                <li key={e.id}>
                  <button class="link" onClick={() => setOpenItem(e)}>{entryText(e)}</button>
                </li>
              ))}
            </ul>
          </section>
        )}
      </div>
      {openItem && (
        <div class="dialog-backdrop" onClick={(ev) => ev.target === ev.currentTarget && setOpenItem(null)}>
          <div class="dialog wide" role="dialog" aria-modal="true" aria-label={`Entry ${openItem.id}`}>
            <div class="dialog-head">
              <h2>Entry #{openItem.id}</h2>
              <button class="button small" onClick={() => setOpenItem(null)}>Close</button>
            </div>
            <StageView entry={openItem} />
          </div>
        </div>
      )}
    </div>
  );
}

const ruleTypes: [RuleType, string][] = [
  ["keyword_match", "Keywords"],
  ["regex_match", "Regex"],
  ["source_match", "Source"],
  ["mode_match", "Mode"],
];
const ruleSources: [string, string][] = [
  ["voice", "Voice"],
  ["text", "Text"],
  ["transcribe", "Transcribe"],
  ["quick_capture", "Quick Capture"],
];
const metadataFields = ["source", "mode_id", "mode_name", "language", "ingestion.kind", "ingestion.source_media_path", "ingestion.watch_folder_id"];

function RuleEditor(props: {
  form: RuleForm;
  modes: { id: string; name: string }[];
  canSave: boolean;
  onChange: (f: RuleForm) => void;
  onSave: () => void;
  onCancel: () => void;
}) {
  const f = props.form;
  const set = (change: Partial<RuleForm>) => props.onChange({ ...f, ...change });
  const toggle = (list: string[], v: string) => (list.includes(v) ? list.filter((x) => x !== v) : [...list, v]);
  const types = f.type === "metadata_match" ? [...ruleTypes, ["metadata_match", "Metadata"] as [RuleType, string]] : ruleTypes;
  return (
    <div class="rule-editor folder-editor">
      <select aria-label="Rule type" value={f.type} onChange={(e) => set({ type: (e.target as HTMLSelectElement).value as RuleType })}>
        {types.map(([k, l]) => <option key={k} value={k}>{l}</option>)}
      </select>
      {f.type === "keyword_match" && (
        <>
          <textarea aria-label="Keywords" value={f.keywords} onInput={(e) => set({ keywords: (e.target as HTMLTextAreaElement).value })} />
          <select aria-label="Match" value={f.match} onChange={(e) => set({ match: (e.target as HTMLSelectElement).value as "any" | "all" })}>
            <option value="any">Any keyword</option>
            <option value="all">All keywords</option>
          </select>
        </>
      )}
      {f.type === "regex_match" && (
        <input aria-label="Pattern" value={f.pattern} onInput={(e) => set({ pattern: (e.target as HTMLInputElement).value })} />
      )}
      {(f.type === "keyword_match" || f.type === "regex_match") && (
        <label><input type="checkbox" checked={f.caseSensitive} onChange={() => set({ caseSensitive: !f.caseSensitive })} /> Case sensitive</label>
      )}
      {f.type === "source_match" &&
        ruleSources.map(([v, l]) => (
          <label key={v}><input type="checkbox" checked={f.sources.includes(v)} onChange={() => set({ sources: toggle(f.sources, v) })} /> {l}</label>
        ))}
      {f.type === "mode_match" &&
        [...props.modes].sort((a, b) => a.name.localeCompare(b.name)).map((m) => (
          <label key={m.id}><input type="checkbox" checked={f.modeIds.includes(m.id)} onChange={() => set({ modeIds: toggle(f.modeIds, m.id) })} /> {m.name}</label>
        ))}
      {f.type === "metadata_match" && (
        <>
          <select aria-label="Field" value={f.field} onChange={(e) => set({ field: (e.target as HTMLSelectElement).value })}>
            {metadataFields.map((x) => <option key={x} value={x}>{x}</option>)}
          </select>
          <select aria-label="Operator" value={f.operator} onChange={(e) => set({ operator: (e.target as HTMLSelectElement).value as RuleForm["operator"] })}>
            <option value="equals">is</option>
            <option value="contains">contains</option>
            <option value="in">is one of</option>
          </select>
          <input aria-label="Value" value={f.value} onInput={(e) => set({ value: (e.target as HTMLInputElement).value })} />
        </>
      )}
      <div class="row">
        <button class="button primary" disabled={!props.canSave} onClick={props.onSave}>Save rule</button>
        <button class="button" onClick={props.onCancel}>Cancel</button>
      </div>
    </div>
  );
}
