// The History section: the recovery gate, the filtered and paged list, bulk actions, exports,
// the retention limit, and an entry's details with its stage view.

import { Fragment } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import * as bridge from "../bridge";
import { bridgeFetch, errorText, type Json } from "../bridge";
import { liveModes } from "../live_modes";
import type { SettingsStore } from "../store";
import { chipsAfterAssign, entryText, llmLabel, modeSourceLabel, packageVersion, ruleLine, sourceLabel, type HistoryEntry } from "./entry_text";
import { pageAfterDelete, pageButtons, rangeParam, setUnlimited, type RangeKind } from "./list_logic";
import { historyListLimitMs, LatestRequest, sidePanelLimitMs } from "./requests";
import { RowMenu } from "./row_menu";
import { StageView } from "./stage_view";

export const searchDelayMs = 300;
export const statusPollMs = 5000;
export const pageSizes = [10, 25, 50, 100];

interface Status {
  history_available: boolean;
  issue_message?: string;
  report_path?: string;
  db_path?: string;
  newest_id: number;
  total: number;
}

interface ListAnswer {
  entries: HistoryEntry[];
  total: number;
  pages: number;
  page: number;
  page_size: number;
  modes: string[] | null;
  collections?: { id: string; name: string }[];
}

const sources: [string, string][] = [
  ["", "All Sources"],
  ["voice", "Voice"],
  ["text", "Text"],
  ["transcribe", "Transcribe"],
  ["quick_capture", "Quick Capture"],
];
const ranges: [RangeKind, string][] = [
  ["", "All Dates"],
  ["today", "Today"],
  ["this_week", "This Week"],
  ["custom", "Custom Range"],
];

function Confirm(props: { title: string; onYes: () => void; onNo: () => void; yes?: string }) {
  return (
    <div class="dialog-backdrop" onClick={(e) => e.target === e.currentTarget && props.onNo()}>
      <div class="dialog" role="dialog" aria-modal="true" aria-label={props.title}>
        <h2>{props.title}</h2>
        <div class="dialog-actions">
          <button type="button" class="button" onClick={props.onNo}>Cancel</button>
          <button type="button" class="button primary" onClick={props.onYes}>{props.yes ?? "Delete"}</button>
        </div>
      </div>
    </div>
  );
}

export function HistoryView({ store }: { store: SettingsStore }) {
  const [status, setStatus] = useState<Status | null>(null);
  const [list, setList] = useState<ListAnswer | null>(null);
  const [modes, setModes] = useState<string[]>([]);
  const [collections, setCollections] = useState<{ id: string; name: string }[]>([]);
  const [query, setQuery] = useState("");
  const [appliedQuery, setAppliedQuery] = useState("");
  const [mode, setMode] = useState("");
  const [source, setSource] = useState("");
  const [rangeKind, setRangeKind] = useState<RangeKind>("");
  const [start, setStart] = useState("");
  const [end, setEnd] = useState("");
  const [page, setPage] = useState(1);
  const [pageSize, setPageSize] = useState(25);
  const [selected, setSelected] = useState<number[]>([]);
  const [message, setMessage] = useState("");
  const [newCount, setNewCount] = useState<number | null>(null);
  const [confirm, setConfirm] = useState<null | { title: string; run: () => Promise<void> }>(null);
  const [detail, setDetail] = useState<HistoryEntry | null>(null);
  const [detailStart, setDetailStart] = useState<DetailStart>("");
  const baseline = useRef<{ newest: number; total: number } | null>(null);
  const listRequest = useRef(new LatestRequest(historyListLimitMs));
  const remembered = useRef(0);

  const range = rangeParam(rangeKind, start, end);

  const loadStatus = async (): Promise<Status | null> => {
    try {
      return (await bridge.bridgeGetHistoryStatus()) as Status;
    } catch (e) {
      console.error("history status failed", e);
      return null;
    }
  };

  const loadList = async (opts: { page?: number } = {}) => {
    if (range.error) return;
    const params = new URLSearchParams();
    params.set("page", String(opts.page ?? page));
    params.set("page_size", String(pageSize));
    if (appliedQuery) params.set("q", appliedQuery);
    if (mode) params.set("mode", mode);
    if (source) params.set("source", source);
    if (range.range) params.set("range", range.range);
    try {
      const answer = await listRequest.current.run(async (signal) => {
        const res = await bridgeFetch(`/history?${params}`, { signal });
        if (!res.ok) throw new Error((await res.text()).replace(/\n$/, ""));
        return (await res.json()) as ListAnswer;
      });
      if (!answer) return;
      setList(answer);
      if (Array.isArray(answer.modes)) setModes(answer.modes);
      setCollections(answer.collections ?? []);
      setSelected([]);
      const s = await loadStatus();
      if (s) baseline.current = { newest: s.newest_id, total: s.total };
      setNewCount(null);
    } catch (e) {
      console.error("history load failed", e);
    }
  };

  const start_ = async () => {
    const s = await loadStatus();
    setStatus(s);
    if (s?.history_available) await loadList();
  };

  useEffect(() => {
    void start_();
    const timer = setInterval(async () => {
      const s = await loadStatus();
      if (!s) return;
      if (!s.history_available) {
        setStatus(s);
        setList(null);
        return;
      }
      const b = baseline.current;
      if (b && (s.newest_id > b.newest || s.total > b.total)) setNewCount(s.total > b.total ? s.total - b.total : 0);
    }, statusPollMs);
    return () => {
      clearInterval(timer);
      listRequest.current.cancel();
    };
  }, []);

  // The search applies 300 ms after the last key.
  useEffect(() => {
    if (query === appliedQuery) return;
    const timer = setTimeout(() => {
      setAppliedQuery(query);
      setPage(1);
    }, searchDelayMs);
    return () => clearTimeout(timer);
  }, [query]);

  const firstRender = useRef(true);
  useEffect(() => {
    if (firstRender.current) {
      firstRender.current = false;
      return;
    }
    if (status?.history_available) void loadList();
  }, [appliedQuery, mode, source, range.range, range.error, page, pageSize]);

  const filter = (set: () => void) => {
    set();
    setPage(1);
  };

  if (status && !status.history_available) {
    const copy = (text: string | undefined) => void navigator.clipboard?.writeText(text ?? "");
    return (
      <div class="view history" data-view="history">
        <div class="recovery">
          <h2>History needs recovery</h2>
          <p>{status.issue_message || "Talvor could not open the history database."}</p>
          <div class="row">
            <button class="button" onClick={() => copy(status.report_path)}>Copy report path</button>
            <button class="button" onClick={() => copy(status.db_path)}>Copy DB path</button>
            <button class="button" onClick={() => void start_()}>Retry</button>
          </div>
        </div>
      </div>
    );
  }

  const entries = list?.entries ?? [];
  const cfg = store.state.config.value;
  const limit = Number(cfg?.max_history_entries ?? 0);
  const setLimit = (n: number) => {
    if (!cfg) return;
    store.state.config.value = { ...cfg, max_history_entries: Math.max(0, Math.min(100000, Math.trunc(n) || 0)) };
  };
  const active: string[] = [];
  if (appliedQuery) active.push(`Search: ${appliedQuery}`);
  if (mode) active.push(`Mode: ${mode}`);
  if (source) active.push(`Source: ${sourceLabel(source)}`);
  if (range.range) active.push(`Date: ${ranges.find(([k]) => k === rangeKind)?.[1] ?? range.range}${rangeKind === "custom" ? ` ${range.range}` : ""}`);

  const deleteSelected = async () => {
    const ids = [...selected];
    const results = await Promise.allSettled(ids.map((id) => bridge.bridgeDeleteHistoryEntry(id)));
    const failed = results.find((r) => r.status === "rejected") as PromiseRejectedResult | undefined;
    if (failed) setMessage(errorText(failed.reason));
    const next = pageAfterDelete(page, entries.length, ids.length);
    if (next !== page) setPage(next);
    else await loadList();
  };
  const deleteOne = async (id: number) => {
    try {
      await bridge.bridgeDeleteHistoryEntry(id);
    } catch (e) {
      setMessage(errorText(e));
    }
    const next = pageAfterDelete(page, entries.length, 1);
    if (next !== page) setPage(next);
    else await loadList();
  };
  const openDetail = (e: HistoryEntry, start: DetailStart) => {
    setDetailStart(start);
    setDetail(e);
  };
  const assignSelected = async (collectionId: string) => {
    if (!collectionId) return;
    try {
      await bridge.bridgeAddItemsToCollection(collectionId, selected);
      await loadList();
    } catch (e) {
      setMessage(errorText(e) || "Collection assignment failed.");
    }
  };
  const exportHistory = async (format: "csv" | "json", schema: "human" | "full") => {
    if (range.error) return;
    try {
      await bridge.bridgeSaveHistoryExport({ q: appliedQuery, mode, source, range: range.range, format, schema });
    } catch (e) {
      setMessage(errorText(e));
    }
  };
  const clearHistory = async () => {
    const res = await bridgeFetch("/history", { method: "DELETE" });
    if (!res.ok) setMessage((await res.text()).replace(/\n$/, ""));
    setPage(1);
    await loadList({ page: 1 });
  };

  return (
    <div class="view history" data-view="history">
      {message && <p class="view-message" role="alert">{message}</p>}
      {newCount !== null && (
        <div class="new-entries">
          <span>New history entries are available{newCount > 0 ? ` (${newCount})` : ""}</span>
          <button
            class="button"
            onClick={() => {
              const y = document.querySelector(".content")?.scrollTop ?? 0;
              void loadList().then(() => {
                const c = document.querySelector(".content");
                if (c) c.scrollTop = y;
              });
            }}
          >
            Reload history
          </button>
        </div>
      )}
      <div class="filters">
        <input type="search" placeholder="Search history" aria-label="Search history" value={query} onInput={(e) => setQuery((e.target as HTMLInputElement).value)} />
        <select aria-label="Mode" value={mode} onChange={(e) => filter(() => setMode((e.target as HTMLSelectElement).value))}>
          <option value="">All Modes</option>
          {modes.map((m) => <option key={m} value={m}>{m}</option>)}
        </select>
        <select aria-label="Source" value={source} onChange={(e) => filter(() => setSource((e.target as HTMLSelectElement).value))}>
          {sources.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
        </select>
        <select aria-label="Date" value={rangeKind} onChange={(e) => filter(() => setRangeKind((e.target as HTMLSelectElement).value as RangeKind))}>
          {ranges.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
        </select>
        {rangeKind === "custom" && (
          <>
            <input type="date" aria-label="Start date" value={start} onInput={(e) => filter(() => setStart((e.target as HTMLInputElement).value))} />
            <input type="date" aria-label="End date" value={end} onInput={(e) => filter(() => setEnd((e.target as HTMLInputElement).value))} />
          </>
        )}
      </div>
      {range.error && <p class="field-error">{range.error}</p>}
      {active.length > 0 && (
        <div class="filtered-view">
          <strong>Filtered view</strong>
          {active.map((a) => <span class="chip" key={a}>{a}</span>)}
          <button
            class="button small"
            onClick={() => {
              setQuery("");
              setAppliedQuery("");
              setMode("");
              setSource("");
              setRangeKind("");
              setStart("");
              setEnd("");
              setPage(1);
            }}
          >
            Clear filters
          </button>
        </div>
      )}
      <div class="toolbar">
        <button class="button" disabled={!!range.error} onClick={() => void exportHistory("csv", "human")}>Export human CSV</button>
        <button class="button" disabled={!!range.error} onClick={() => void exportHistory("json", "human")}>Export human JSON</button>
        <button class="button" disabled={!!range.error} onClick={() => void exportHistory("json", "full")}>Export full JSON</button>
        <button class="button" onClick={() => setConfirm({ title: "Clear History?", run: clearHistory })}>Clear History</button>
      </div>
      {selected.length > 0 && (
        <div class="bulk">
          <span>{selected.length} selected</span>
          <select aria-label="Assign to collection" value="" onChange={(e) => void assignSelected((e.target as HTMLSelectElement).value)}>
            <option value="">Assign to collection…</option>
            {collections.map((c) => <option key={c.id} value={c.id}>{c.name}</option>)}
          </select>
          <button class="button" onClick={() => setConfirm({ title: "Delete Selected Transcripts?", run: deleteSelected })}>Delete</button>
          <button class="button" onClick={() => setSelected([])}>Clear selection</button>
        </div>
      )}
      <table class="history-table">
        <thead>
          <tr>
            <th>
              <input
                type="checkbox"
                aria-label="Select page"
                checked={entries.length > 0 && entries.every((e) => selected.includes(e.id))}
                onChange={(e) => setSelected((e.target as HTMLInputElement).checked ? entries.map((x) => x.id) : [])}
              />
            </th>
            <th>Time</th>
            <th>Mode</th>
            <th>Source</th>
            <th>Content</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {entries.map((e) => (
            <tr key={e.id} data-entry={e.id}>
              <td>
                <input
                  type="checkbox"
                  aria-label={`Select entry ${e.id}`}
                  checked={selected.includes(e.id)}
                  onChange={(ev) =>
                    setSelected((s) => ((ev.target as HTMLInputElement).checked ? [...s, e.id] : s.filter((id) => id !== e.id)))
                  }
                />
              </td>
              <td>{new Date(e.timestamp).toLocaleString()}</td>
              <td>{e.mode_name}</td>
              <td>{sourceLabel(e.source)}</td>
              <td class="content-cell">
                {(e.collections?.length ?? 0) > 0 && <span class="chip">Tagged</span>}
                {e.reprocessed_from_entry_id ? <span class="chip">Reprocessed</span> : null}
                <span class="entry-text">{entryText(e)}</span>
                {e.processed_text && e.raw_text && e.processed_text !== e.raw_text && <span class="chip muted">Raw differs</span>}
              </td>
              <td>
                <button class="button small" onClick={() => openDetail(e, "")}>View</button>
                <RowMenu
                  label={`More actions for entry ${e.id}`}
                  items={[
                    ["Copy", () => void navigator.clipboard?.writeText(entryText(e))],
                    ["Reprocess", () => openDetail(e, "reprocess")],
                    ...((e.reprocessed_from_entry_id ?? 0) > 0 ? [["Compare", () => openDetail(e, "compare")] as [string, () => void]] : []),
                    ["Delete", () => setConfirm({ title: "Delete Transcript?", run: () => deleteOne(e.id) })],
                  ]}
                />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <div class="pager">
        <select aria-label="Page size" value={String(pageSize)} onChange={(e) => filter(() => setPageSize(Number((e.target as HTMLSelectElement).value)))}>
          {pageSizes.map((n) => <option key={n} value={String(n)}>{n}</option>)}
        </select>
        {pageButtons(list?.page ?? page, list?.pages ?? 1).map((p) => (
          <button key={p} class={`button small${p === (list?.page ?? page) ? " primary" : ""}`} onClick={() => setPage(p)}>
            {p}
          </button>
        ))}
        <span class="muted">{list ? `${list.total} entries` : ""}</span>
      </div>
      <div class="retention">
        <label>
          Keep at most{" "}
          <input
            type="number"
            min={0}
            max={100000}
            aria-label="History limit"
            value={limit}
            disabled={limit === 0}
            onInput={(e) => setLimit(Number((e.target as HTMLInputElement).value))}
          />{" "}
          entries
        </label>
        <label>
          <input
            type="checkbox"
            checked={limit === 0}
            onChange={(e) => {
              const next = setUnlimited((e.target as HTMLInputElement).checked, limit, remembered.current);
              remembered.current = next.remembered;
              setLimit(next.limit);
            }}
          />{" "}
          Unlimited
        </label>
        <p class="muted">{limit === 0 ? "All history entries are kept." : `The oldest entries are pruned beyond ${limit}.`}</p>
      </div>
      {detail && (
        <EntryDetail
          entry={detail}
          start={detailStart}
          liveModes={liveModes(cfg?.modes, store.state.communityModePackages.value)}
          collections={collections}
          onClose={() => {
            setDetail(null);
            setDetailStart("");
          }}
          onChanged={(e) => {
            setDetail(e);
            void loadList();
          }}
          onDeleted={() => {
            setDetail(null);
            void loadList();
          }}
        />
      )}
      {confirm && (
        <Confirm
          title={confirm.title}
          yes={confirm.title === "Clear History?" ? "Clear" : "Delete"}
          onNo={() => setConfirm(null)}
          onYes={() => {
            const run = confirm.run;
            setConfirm(null);
            void run();
          }}
        />
      )}
    </div>
  );
}

function EntrySide({ title, e }: { title: string; e: HistoryEntry }) {
  return (
    <div class="compare-side">
      <h3>{title}</h3>
      <dl class="facts">
        <dt>Raw</dt><dd>{e.raw_text}</dd>
        <dt>Replacements</dt><dd>{e.replacement_text}</dd>
        <dt>Processed</dt><dd>{e.processed_text}</dd>
        <dt>Language</dt><dd>{e.language || "—"}</dd>
        <dt>LLM</dt><dd>{llmLabel(e)}</dd>
        <dt>Mode</dt><dd>{e.mode_name} ({e.mode_id})</dd>
      </dl>
    </div>
  );
}

type DetailStart = "" | "reprocess" | "compare";

function EntryDetail(props: {
  entry: HistoryEntry;
  start: DetailStart;
  liveModes: { id: string; name: string }[];
  collections: { id: string; name: string }[];
  onClose: () => void;
  onChanged: (e: HistoryEntry) => void;
  onDeleted: () => void;
}) {
  const e = props.entry;
  const [tab, setTab] = useState<"details" | "related" | "collections">("details");
  const [related, setRelated] = useState<Json[]>([]);
  const [suggestions, setSuggestions] = useState<Json[]>([]);
  const [chips, setChips] = useState(e.collections ?? []);
  const [message, setMessage] = useState("");
  const [newName, setNewName] = useState("");
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [note, setNote] = useState("");
  const [reprocessing, setReprocessing] = useState(props.start === "reprocess");
  const [options, setOptions] = useState({ mode_source: "original", mode_ref: "", replacement_source: "original", llm_mode: "original" });
  const [comparison, setComparison] = useState<{ entry: HistoryEntry; base_entry: HistoryEntry } | null>(null);
  const relatedRequest = useRef(new LatestRequest(sidePanelLimitMs));
  const suggestionRequest = useRef(new LatestRequest(sidePanelLimitMs));

  const loadRelated = () => {
    void relatedRequest.current
      .run(() => bridge.bridgeGetRelatedHistory(e.id, 5))
      .then((v) => v !== undefined && setRelated(Array.isArray(v) ? v : (v?.items ?? [])))
      .catch((err) => {
        console.error("related history load failed", err);
        setRelated([]);
      });
    void suggestionRequest.current
      .run(() => bridge.bridgeGetCollectionSuggestions(e.id, 5))
      .then((v) => v !== undefined && setSuggestions(Array.isArray(v) ? v : (v?.suggestions ?? [])))
      .catch((err) => {
        console.error("collection suggestions load failed", err);
        setSuggestions([]);
      });
  };
  useEffect(() => {
    if (props.start === "compare") void compare();
  }, []);
  useEffect(() => {
    setChips(e.collections ?? []);
    loadRelated();
    return () => {
      relatedRequest.current.cancel();
      suggestionRequest.current.cancel();
    };
  }, [e.id]);

  const assign = async (c: { id: string; name: string }) => {
    try {
      await bridge.bridgeAddItemsToCollection(c.id, [e.id]);
      const next = chipsAfterAssign(chips, c);
      setChips(next);
      props.onChanged({ ...e, collections: next });
      loadRelated();
    } catch (err) {
      setMessage(errorText(err) || "Collection assignment failed.");
    }
  };
  const remove = async (c: { id: string; name: string }) => {
    try {
      await bridge.bridgeRemoveItemsFromCollection(c.id, [e.id]);
      const next = chips.filter((x) => x.id !== c.id);
      setChips(next);
      props.onChanged({ ...e, collections: next });
    } catch (err) {
      setMessage(errorText(err) || "Collection update failed.");
    }
  };
  const create = async () => {
    const name = newName.trim();
    if (!name) return;
    try {
      const made = await bridge.bridgeCreateCollection({ name });
      setNewName("");
      await assign({ id: made.id, name: made.name ?? name });
    } catch (err) {
      setMessage(errorText(err) || "Collection creation failed.");
    }
  };
  const reprocess = async () => {
    setMessage("");
    try {
      const body = { ...options, mode_ref: options.mode_source === "explicit" ? options.mode_ref || e.mode_id || e.mode_name || "" : "" };
      const answer = await bridge.bridgeReprocessHistory(e.id, body);
      setReprocessing(false);
      setNote(answer?.created_from_id ? `Created a new history entry from #${answer.created_from_id}.` : "Created a new history entry.");
      if (answer?.entry) props.onChanged(answer.entry);
    } catch (err) {
      setMessage(errorText(err) || "Reprocess failed.");
    }
  };
  const compare = async () => {
    setMessage("");
    try {
      setComparison(await bridge.bridgeGetHistoryComparison(e.id));
    } catch (err) {
      setMessage(errorText(err) || "Comparison failed.");
    }
  };
  const reasonOf = (item: Json) =>
    item.reason || (Array.isArray(item.match_terms) && item.match_terms.length ? `Related Words: ${item.match_terms.slice(0, 4).join(", ")}` : "Similar Content");

  return (
    <div class="dialog-backdrop" onClick={(ev) => ev.target === ev.currentTarget && props.onClose()}>
      <div class="dialog wide" role="dialog" aria-modal="true" aria-label={`Entry ${e.id}`}>
        <div class="dialog-head">
          <h2>Entry #{e.id}</h2>
          <button class="button small" onClick={props.onClose}>Close</button>
        </div>
        <div class="tabs" role="tablist">
          {(
            [
              ["details", "Details"],
              ["related", "Related History"],
              ["collections", "Collections"],
            ] as const
          ).map(([k, l]) => (
            <button key={k} role="tab" aria-selected={tab === k} class={`tab${tab === k ? " active" : ""}`} onClick={() => setTab(k)}>
              {l}
            </button>
          ))}
        </div>
        {message && <p class="view-message" role="alert">{message}</p>}
        {note && <p class="view-note">{note}</p>}
        {tab === "details" && comparison && (
          <div>
            <div class="compare">
              <EntrySide title="Current Entry" e={comparison.entry} />
              <EntrySide title="Parent Entry" e={comparison.base_entry} />
            </div>
            <div class="row">
              <button class="button" onClick={() => setComparison(null)}>Back to details</button>
            </div>
          </div>
        )}
        {tab === "details" && !comparison && (
          <div>
            <StageView entry={e} />
            <dl class="facts">
              <dt>Language</dt><dd>{e.language || "—"}</dd>
              <dt>LLM</dt><dd>{llmLabel(e)}</dd>
              <dt>Mode</dt><dd>{e.mode_name} ({e.mode_id})</dd>
              <dt>Mode source</dt><dd>{modeSourceLabel(e.mode_source_kind)}</dd>
              {e.community_mode_package && (
                <>
                  <dt>Community mode package</dt>
                  <dd>{e.community_mode_package.name} {packageVersion(e.community_mode_package.version)}</dd>
                </>
              )}
              {(e.community_rule_packages ?? []).map((p) => (
                <Fragment key={p.id}>
                  <dt>Rule package</dt>
                  <dd>{p.name} {packageVersion(p.version)}</dd>
                </Fragment>
              ))}
              {e.prompt_used && (<><dt>Prompt used</dt><dd>{e.prompt_used}</dd></>)}
            </dl>
            <div class="detail-block" data-block="mode-snapshot">
              <h3>Mode Snapshot</h3>
              <dl class="facts">
                <dt>Stable id</dt><dd>{e.mode_id || "—"}</dd>
                <dt>Translate</dt><dd>{e.mode_translate ? "On" : "Off"}</dd>
                <dt>Vocabulary</dt><dd>{(e.mode_vocabulary ?? []).length ? (e.mode_vocabulary ?? []).join(", ") : "None"}</dd>
                <dt>Mode prompt</dt><dd>{e.mode_prompt || "None"}</dd>
              </dl>
            </div>
            <div class="detail-block" data-block="processing">
              <h3>Processing</h3>
              <dl class="facts">
                <dt>Source</dt><dd>{sourceLabel(e.source)}</dd>
                <dt>Recorded</dt><dd>{new Date(e.timestamp).toLocaleString()}</dd>
                <dt>Duration</dt><dd>{e.duration_ms ? `${(e.duration_ms / 1000).toFixed(1)} s` : "—"}</dd>
                <dt>Processing version</dt><dd>{e.processing_version || 1}</dd>
                {(e.reprocessed_from_entry_id ?? 0) > 0 && (<><dt>Reprocessed from</dt><dd>#{e.reprocessed_from_entry_id}</dd></>)}
              </dl>
            </div>
            <div class="detail-block" data-block="replacements">
              <h3>Replacement Rules</h3>
              {(
                [
                  ["Global rules", e.global_replacements],
                  ["Mode rules", e.mode_replacements],
                ] as const
              ).map(([label, rules]) => (
                <div key={label}>
                  <h4>{label}</h4>
                  {(rules ?? []).length === 0 ? <p class="muted">None</p> : <ul>{(rules ?? []).map((r, i) => <li key={i}>{ruleLine(r)}</li>)}</ul>}
                </div>
              ))}
            </div>
            <div class="row">
              <button class="button" onClick={() => void navigator.clipboard?.writeText(entryText(e))}>Copy</button>
              <button class="button" onClick={() => setReprocessing(!reprocessing)}>Run with another mode</button>
              {(e.reprocessed_from_entry_id ?? 0) > 0 && (
                <>
                  <button class="button" onClick={() => void compare()}>Compare</button>
                  <button
                    class="button"
                    onClick={async () => {
                      try {
                        const c = await bridge.bridgeGetHistoryComparison(e.id);
                        props.onChanged(c.base_entry);
                      } catch (err) {
                        setMessage(errorText(err) || "Comparison failed.");
                      }
                    }}
                  >
                    View parent
                  </button>
                </>
              )}
              <button class="button" onClick={() => setConfirmDelete(true)}>Delete</button>
            </div>
            {reprocessing && (
              <div class="reprocess">
                <label>
                  Mode{" "}
                  <select aria-label="Reprocess mode" value={options.mode_source} onChange={(ev) => setOptions({ ...options, mode_source: (ev.target as HTMLSelectElement).value })}>
                    <option value="original">Original mode snapshot</option>
                    <option value="current">Current matching mode</option>
                    <option value="explicit">Choose another live mode</option>
                  </select>
                </label>
                {options.mode_source === "explicit" && (
                  <select aria-label="Live mode" value={options.mode_ref || e.mode_id || ""} onChange={(ev) => setOptions({ ...options, mode_ref: (ev.target as HTMLSelectElement).value })}>
                    {props.liveModes.map((m) => <option key={m.id} value={m.id}>{m.name || m.id}</option>)}
                  </select>
                )}
                <label>
                  Replacements{" "}
                  <select aria-label="Replacements" value={options.replacement_source} onChange={(ev) => setOptions({ ...options, replacement_source: (ev.target as HTMLSelectElement).value })}>
                    <option value="original">Original</option>
                    <option value="current">Current</option>
                  </select>
                </label>
                <label>
                  LLM Cleanup{" "}
                  <select aria-label="LLM Cleanup" value={options.llm_mode} onChange={(ev) => setOptions({ ...options, llm_mode: (ev.target as HTMLSelectElement).value })}>
                    <option value="original">Original</option>
                    <option value="on">Force LLM on</option>
                    <option value="off">Run without LLM</option>
                  </select>
                </label>
                <button class="button primary" onClick={() => void reprocess()}>Run</button>
              </div>
            )}
          </div>
        )}
        {tab === "related" && (
          <ul class="related">
            {related.map((item, i) => (
              <li key={i}>
                <div class="entry-text">{entryText(item.entry ?? {})}</div>
                <div class="muted">{reasonOf(item)}</div>
                <div>
                  {item.same_mode_boost > 0 && <span class="chip">Same mode</span>}
                  {item.same_source_boost > 0 && <span class="chip">Same source</span>}
                  {item.recent_item_boost > 0 && <span class="chip">Recent</span>}
                  {item.shared_collection_boost > 0 && <span class="chip">Shared collection</span>}
                </div>
              </li>
            ))}
          </ul>
        )}
        {tab === "collections" && (
          <div>
            <div class="chips" data-testid="entry-collections">
              {chips.map((c) => (
                <span class="chip" key={c.id} data-collection={c.id}>
                  {c.name}
                  <button class="chip-remove" aria-label={`Remove from ${c.name}`} onClick={() => void remove(c)}>×</button>
                </span>
              ))}
            </div>
            <div class="row">
              {props.collections
                .filter((c) => !chips.some((x) => x.id === c.id))
                .map((c) => (
                  <button class="button small" key={c.id} onClick={() => void assign(c)}>
                    Add to {c.name}
                  </button>
                ))}
            </div>
            {suggestions.length > 0 && (
              <div class="muted">Suggested: {suggestions.map((s) => s.collection?.name ?? s.name).filter(Boolean).join(", ")}</div>
            )}
            <div class="row">
              <input aria-label="New collection" value={newName} onInput={(ev) => setNewName((ev.target as HTMLInputElement).value)} />
              <button class="button small" onClick={() => void create()}>New collection</button>
            </div>
          </div>
        )}
        {confirmDelete && (
          <Confirm
            title="Delete Transcript?"
            onNo={() => setConfirmDelete(false)}
            onYes={async () => {
              setConfirmDelete(false);
              try {
                await bridge.bridgeDeleteHistoryEntry(e.id);
                props.onDeleted();
              } catch (err) {
                setMessage(errorText(err));
              }
            }}
          />
        )}
      </div>
    </div>
  );
}
