// The settings page's request layer: every request goes through bridgeFetch, and each service
// route the page calls has one operation here.

import { answerText, withToken } from "../shared/token_fetch";
import { settingsToken, settingsTokenHeader } from "./token";

export type Json = any; // eslint-disable-line @typescript-eslint/no-explicit-any

export function bridgeFetch(path: string, init: RequestInit = {}): Promise<Response> {
  return fetch(path, withToken(settingsTokenHeader, settingsToken, init));
}

export class BridgeError extends Error {
  constructor(
    message: string,
    readonly status = 0,
    readonly answer: Json = undefined,
  ) {
    super(message);
  }
}

type Method = "GET" | "POST" | "PATCH" | "DELETE";

function jsonInit(method: Method, body?: Json): RequestInit {
  if (body === undefined) return { method };
  return { method, headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) };
}

// Fails on a status outside 200-299 with the answer's text; else the parsed answer (204: null).
async function call(method: Method, path: string, body?: Json, signal?: AbortSignal): Promise<Json> {
  const res = await bridgeFetch(path, { ...jsonInit(method, body), signal });
  if (!res.ok) throw new BridgeError(await answerText(res), res.status);
  return parseAnswer(res);
}

// The "no check" reads: the answer is parsed whatever its status.
async function read(path: string): Promise<Json> {
  return parseAnswer(await bridgeFetch(path, { method: "GET" }));
}

async function parseAnswer(res: Response): Promise<Json> {
  const text = await res.text();
  if (text.trim() === "") return null;
  return JSON.parse(text);
}

const seg = encodeURIComponent;

function withLimit(path: string, limit: number): string {
  if (!limit) return path;
  return `${path}${path.includes("?") ? "&" : "?"}limit=${limit}`;
}

export const collectionsChangedEvent = "talvor:collections-changed";

function collectionsChanged(detail: Record<string, Json>): void {
  window.dispatchEvent(new CustomEvent(collectionsChangedEvent, { detail }));
}

// Configuration, preferences and clean-up.
export const bridgeGetConfig = () => read("/config");

// "" on success, else the failure's text; never throws.
export async function bridgeSaveConfig(config: Json): Promise<string> {
  try {
    const res = await bridgeFetch("/config", jsonInit("POST", config));
    if (res.ok) return "";
    return await answerText(res);
  } catch (e) {
    return errorText(e);
  }
}
export const bridgeSaveUIPreferences = (prefs: Json) => call("POST", "/ui/preferences", prefs);
export const bridgeSetCleanupEnabled = (enabled: boolean) => call("POST", "/llm/cleanup", { enabled });

// Portable settings and packages.
export const bridgeSaveConfigExport = () => call("POST", "/config/export/save", {});
export const bridgePreviewConfigImport = (content: string) => call("POST", "/config/import/preview", { content });
export const bridgeApplyConfigImport = (config: Json, sections: string[]) =>
  call("POST", "/config/import/apply", { config, sections });
export const bridgeSaveRulePackageExport = (p: { id: string; name: string; author: string; description: string; version: string }) =>
  call("POST", "/rule-packages/export/save", { id: p.id, name: p.name, author: p.author, description: p.description, version: p.version });
export const bridgePreviewRulePackageImport = (content: string) =>
  call("POST", "/rule-packages/import/preview", { content });
export const bridgeInstallRulePackage = (pkg: Json) => call("POST", "/rule-packages/install", { package: pkg });
export const bridgeToggleRulePackage = (id: string, enabled: boolean) =>
  call("POST", `/rule-packages/${seg(id)}/toggle`, { enabled });
export const bridgeDeleteRulePackage = (id: string) => call("DELETE", `/rule-packages/${seg(id)}`);
export const bridgeSaveModePackageExport = (p: {
  id: string; name: string; author: string; description: string; version: string; mode: Json;
}) =>
  call("POST", "/mode-packages/export/save", {
    id: p.id, name: p.name, author: p.author, description: p.description, version: p.version, mode: p.mode,
  });
export const bridgePreviewModePackageImport = (content: string, transferConflictingBindings: boolean) =>
  call("POST", "/mode-packages/import/preview", { content, transfer_conflicting_bindings: transferConflictingBindings });
export const bridgeInstallModePackage = (pkg: Json, transferConflictingBindings: boolean) =>
  call("POST", "/mode-packages/install", { package: pkg, transfer_conflicting_bindings: transferConflictingBindings });
export const bridgeToggleModePackage = (id: string, enabled: boolean) =>
  call("POST", `/mode-packages/${seg(id)}/toggle`, { enabled });
export const bridgeUpdateModePackageActivation = (id: string, apps: Json) =>
  call("POST", `/mode-packages/${seg(id)}/activation`, { apps });
export const bridgeResetModePackageActivation = (id: string) => call("DELETE", `/mode-packages/${seg(id)}/activation`);
export const bridgeDeleteModePackage = (id: string) => call("DELETE", `/mode-packages/${seg(id)}`);

// Catalogs, application and desktop.
export const bridgeGetBuiltinModes = () => read("/builtin-modes");
export const bridgeGetModelCatalog = () => read("/models");
export const bridgeDeleteModel = (id: string) => call("DELETE", `/models/${seg(id)}`);
export const bridgeGetLanguageCatalog = () => read("/languages");
export const bridgeGetAppInfo = () => read("/app-info");
export const bridgeInstallCLIToPath = () => call("POST", "/cli/install-path");
export const bridgeOpenLogsFolder = () => call("POST", "/logs/open");
export const bridgeGetLaunchOnLogin = () => read("/launch-on-login");

export async function bridgeSetLaunchOnLogin(enabled: boolean): Promise<Json> {
  const res = await bridgeFetch("/launch-on-login", jsonInit("POST", { enabled }));
  const text = await res.text();
  let answer: Json = null;
  try {
    answer = text.trim() ? JSON.parse(text) : null;
  } catch {
    answer = null;
  }
  if (res.ok) return answer;
  const message =
    answer && typeof answer.message === "string" && answer.message
      ? answer.message
      : `Failed to ${enabled ? "enable" : "disable"} launch on login.`;
  throw new BridgeError(message, res.status, answer);
}
export const bridgeGetInstalledApps = () => read("/installed-apps");
export const bridgeOpenAutomationSettings = () => call("POST", "/automation/open");

export async function bridgeInstalledAppIconURL(path: string, size = 64): Promise<string> {
  if (!path) return "";
  const res = await bridgeFetch(`/installed-app-icon?path=${seg(path)}&size=${size}`, { method: "GET" });
  if (!res.ok) throw new BridgeError(await answerText(res), res.status);
  return URL.createObjectURL(await res.blob());
}
export const bridgeGetModeResolution = () => read("/mode-resolution");
export const bridgeConsumePendingNavigation = () => read("/navigation/consume");
export const bridgePickFolder = async (): Promise<string> => {
  const answer = await call("POST", "/pick-folder");
  return answer && typeof answer.path === "string" ? answer.path : "";
};

// "" on success, else the failure's text; never throws.
export async function bridgeSetHotkeyCapture(active: boolean): Promise<string> {
  try {
    const res = await bridgeFetch("/hotkey-capture", jsonInit("POST", { active }));
    if (res.ok) return "";
    return await answerText(res);
  } catch (e) {
    return errorText(e);
  }
}

// History.
export const bridgeGetHistoryUsage = (source = "") =>
  call("GET", source ? `/history/usage?source=${seg(source)}` : "/history/usage");
export const bridgeReprocessHistory = (id: number, options: Json) => call("POST", `/history/${id}/reprocess`, options);
export const bridgeDeleteHistoryEntry = (id: number) => call("DELETE", `/history/${id}`);
export const bridgeGetHistoryComparison = (id: number) => call("GET", `/history/${id}/compare`);
export const bridgeGetHistoryStatus = () => read("/history/status");
export const bridgeGetRelatedHistory = (id: number, limit = 5) => call("GET", withLimit(`/history/${id}/related`, limit));
export const bridgeGetCollectionSuggestions = (id: number, limit = 5) =>
  call("GET", withLimit(`/history/${id}/collection-suggestions`, limit));
export const bridgePreviewCollectionRules = (id: number) => call("POST", `/history/${id}/collection-rules/preview`);
export async function bridgeApplyCollectionRules(id: number): Promise<Json> {
  const answer = await call("POST", `/history/${id}/collection-rules/apply`);
  collectionsChanged({ action: "apply_rules", history_id: id });
  return answer;
}
export const bridgeSaveHistoryExport = (f: {
  q?: string; mode?: string; source?: string; collection_id?: string; range?: string; format?: string; schema?: string;
}) =>
  call("POST", "/history/export/save", {
    q: f.q ?? "",
    mode: f.mode ?? "",
    source: f.source ?? "",
    collection_id: f.collection_id ?? "",
    range: f.range ?? "",
    format: f.format || "csv",
    schema: f.schema || "human",
  });

// Collections and their rules.
export const bridgeListCollections = () => call("GET", "/collections");
export async function bridgeCreateCollection(input: Json): Promise<Json> {
  const answer = await call("POST", "/collections", input);
  collectionsChanged({ action: "create", collection_id: answer?.id ?? "" });
  return answer;
}
export async function bridgeUpdateCollection(id: string, changes: Json): Promise<Json> {
  const answer = await call("PATCH", `/collections/${seg(id)}`, changes);
  collectionsChanged({ action: "update", collection_id: id });
  return answer;
}
export async function bridgeDeleteCollection(id: string): Promise<Json> {
  const answer = await call("DELETE", `/collections/${seg(id)}`);
  collectionsChanged({ action: "delete", collection_id: id });
  return answer;
}
export async function bridgeAddItemsToCollection(id: string, ids: number[]): Promise<Json> {
  const answer = await call("POST", `/collections/${seg(id)}/items`, { ids });
  collectionsChanged({ action: "add_items", collection_id: id, ids });
  return answer;
}
export async function bridgeRemoveItemsFromCollection(id: string, ids: number[]): Promise<Json> {
  const answer = await call("DELETE", `/collections/${seg(id)}/items`, { ids });
  collectionsChanged({ action: "remove_items", collection_id: id, ids });
  return answer;
}
export async function bridgeGetCollectionSummary(id: string): Promise<Json> {
  try {
    return await call("GET", `/collections/${seg(id)}/summary`);
  } catch (e) {
    if (e instanceof BridgeError && e.status === 404) return null;
    throw e;
  }
}
export const bridgeGenerateCollectionSummary = (id: string) => call("POST", `/collections/${seg(id)}/summary`);
export const bridgeSaveCollectionsExport = (scope = "all", collectionId = "") =>
  call("POST", "/collections/export/save", { scope: scope || "all", collection_id: collectionId });
export const bridgeReviewInbox = (limit = 10, includeAI = false) =>
  call("POST", "/collections/inbox/review", { limit, include_ai: includeAI });
export const bridgeGetRelatedCollections = (id: string, limit = 5) =>
  call("GET", withLimit(`/collections/${seg(id)}/related`, limit));
export const bridgeListCollectionRules = (collectionId = "") =>
  call("GET", collectionId ? `/collection-rules?collection_id=${seg(collectionId)}` : "/collection-rules");
export async function bridgeCreateCollectionRule(input: Json): Promise<Json> {
  const answer = await call("POST", "/collection-rules", input);
  collectionsChanged({ action: "create_rule", collection_id: input?.collection_id ?? answer?.collection_id ?? "" });
  return answer;
}
export async function bridgeUpdateCollectionRule(id: string, changes: Json): Promise<Json> {
  const answer = await call("PATCH", `/collection-rules/${seg(id)}`, changes);
  collectionsChanged({ action: "update_rule", collection_id: answer?.collection_id ?? changes?.collection_id ?? "" });
  return answer;
}
export async function bridgeDeleteCollectionRule(id: string): Promise<Json> {
  const answer = await call("DELETE", `/collection-rules/${seg(id)}`);
  collectionsChanged({ action: "delete_rule", rule_id: id });
  return answer;
}

// Semantic index.
// null when the collection has no profile yet (404).
export async function bridgeGetCollectionSemanticProfile(id: string): Promise<Json> {
  try {
    return await call("GET", `/collections/${seg(id)}/semantic-profile`);
  } catch (e) {
    if (e instanceof BridgeError && e.status === 404) return null;
    throw e;
  }
}
export const bridgeGetSemanticStatus = () => call("GET", "/semantic/status");
export const bridgeRebuildSemanticIndex = (limit = 0) => call("POST", withLimit("/semantic/rebuild", limit));
export const bridgeSemanticSearch = (q: string, limit = 10) => call("GET", withLimit(`/semantic/search?q=${seg(q)}`, limit));
export const bridgeGetSemanticRelatedHistory = (id: number, limit = 5) =>
  call("GET", withLimit(`/history/${id}/semantic-related`, limit));

// LLM providers.
export const bridgeDiagnoseOllama = (host: string, model: string, timeoutSeconds: number) =>
  call("POST", "/llm/ollama/diagnose", { host, model, timeout_seconds: timeoutSeconds });
export const bridgeRefreshLLMModels = (backend: string) => call("POST", "/llm/models/refresh", { backend });

// Watched folders.
export const bridgeGetWatchFolderStatus = () => read("/watch-folders/status");
export const bridgeReplayWatchFolder = (id: string, options: Json) => call("POST", `/watch-folders/${seg(id)}/replay`, options);
export const bridgeGetWatchFolderReplayJob = (jobId: string) => call("GET", `/watch-folders/replay/${seg(jobId)}`);

export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  return String(e);
}
