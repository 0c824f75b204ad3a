// Before a save: settings the selected model cannot honour (languages it does not know,
// translation it cannot do) are listed and patched, and the user confirms the changes.

import type { Json } from "./bridge";

export interface Change {
  key: string;
  from: string;
  to: string;
}

export interface ModeChanges {
  index: number;
  name: string;
  changes: Change[];
}

export interface SaveConfirmation {
  title: string;
  summary: string;
  globalChanges: Change[];
  modeChanges: ModeChanges[];
  payload: Json;
  workingCopyJSON: string;
}

export interface LanguageEntry {
  code: string;
  display_name?: string;
}

export function languageLabel(code: string, catalog: LanguageEntry[] | null, forMode = false): string {
  const c = (code ?? "").toLowerCase();
  if (forMode && (c === "global" || c === "" || c === "auto")) return "Use Primary Language";
  if (c === "detect" || c === "auto" || c === "") return "Auto-detect";
  if (c === "en") return "English";
  const entry = catalog?.find((l) => l.code?.toLowerCase() === c);
  return entry?.display_name || code;
}

function plural(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

// The question to ask, or null when the payload fits the model (or the model is unknown).
export function checkCompatibility(
  payload: Json,
  modelCatalog: Json[] | null,
  languageCatalog: LanguageEntry[] | null,
  workingCopyJSON: string,
): SaveConfirmation | null {
  const model = Array.isArray(modelCatalog) ? modelCatalog.find((m) => m && m.id === payload.model) : undefined;
  if (!model) return null;

  const listed: string[] = Array.isArray(model.allowed_languages)
    ? model.allowed_languages.map((l: string) => String(l).toLowerCase())
    : [];
  const allowed = listed.length > 0 ? listed : model.english_only ? ["en"] : [];
  const scoped = allowed.length === 1 ? allowed[0] : "";
  const isAllowed = (lang: string) => {
    const l = (lang ?? "").toLowerCase();
    return allowed.length === 0 || l === "" || l === "auto" || allowed.includes(l);
  };
  const translateSupported = model.supports_translate === true;

  const patched: Json = { ...payload, modes: (payload.modes ?? []).map((m: Json) => ({ ...m })) };
  const globalChanges: Change[] = [];
  if (scoped && !isAllowed(patched.language)) {
    globalChanges.push({
      key: "Primary Language",
      from: languageLabel(patched.language, languageCatalog),
      to: languageLabel(scoped, languageCatalog),
    });
    patched.language = scoped;
  }

  const modeChanges: ModeChanges[] = [];
  patched.modes.forEach((mode: Json, i: number) => {
    const changes: Change[] = [];
    if (!translateSupported && mode.translate) {
      mode.translate = false;
      changes.push({ key: "Translate", from: "On", to: "Off" });
    }
    if (scoped) {
      const own = (mode.language ?? "").toLowerCase();
      const effective =
        own === "global" || own === "" || own === "auto" ? patched.language || "auto" : own === "detect" ? "auto" : own;
      if (!isAllowed(effective)) {
        changes.push({
          key: "Language",
          from: languageLabel(mode.language, languageCatalog, true),
          to: languageLabel(scoped, languageCatalog, true),
        });
        mode.language = scoped;
      }
    }
    if (changes.length > 0) modeChanges.push({ index: i, name: mode.name || `Mode ${i + 1}`, changes });
  });

  const modeChangeCount = modeChanges.reduce((n, m) => n + m.changes.length, 0);
  if (globalChanges.length === 0 && modeChangeCount === 0) return null;

  const scopedLabel = scoped ? languageLabel(scoped, languageCatalog) : "";
  const sentences: string[] = [];
  if (scoped) sentences.push(`The selected model only supports ${scopedLabel}.`);
  if (!translateSupported) sentences.push("Translate will be turned off where needed.");
  const counts: string[] = [];
  if (globalChanges.length > 0) counts.push(plural(globalChanges.length, "global setting", "global settings"));
  if (modeChangeCount > 0) counts.push(plural(modeChangeCount, "mode change", "mode changes"));
  sentences.push(`${counts.join(" and ")} will be updated before saving.`);

  return {
    title: scoped ? `Changing to ${scopedLabel} will update incompatible settings` : "Saving will update incompatible settings",
    summary: sentences.slice(0, 3).join(" "),
    globalChanges,
    modeChanges,
    payload: patched,
    workingCopyJSON,
  };
}
