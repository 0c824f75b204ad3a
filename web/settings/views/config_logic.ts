// Pure helpers of the configuration views: word lists, URL patterns, ids, import selection,
// dashboard figures and the language choices a model allows.

import type { Json } from "../bridge";

// Adds the pieces of `text` (split at commas and line breaks) to `list`: trimmed, empty ones
// dropped, duplicates dropped ignoring case with the first form kept.
export function addVocabulary(list: readonly string[], text: string): string[] {
  const out = [...list];
  const seen = new Set(out.map((w) => w.toLowerCase()));
  for (const piece of text.split(/[,\r\n]/)) {
    const word = piece.trim();
    if (!word || seen.has(word.toLowerCase())) continue;
    seen.add(word.toLowerCase());
    out.push(word);
  }
  return out;
}

export const vocabularyHighlightAbove = 150;

// The stored form of a URL rule's pattern: host in lower case and the path with repeated
// slashes collapsed and no trailing slash; text that is no URL is only tidied.
export function normalizeURLPattern(raw: string): string {
  const text = raw.trim();
  if (!text) return "";
  const withScheme = /^[a-z][a-z0-9+.-]*:\/\//i.test(text) ? text : `https://${text}`;
  try {
    const url = new URL(withScheme);
    if (!url.hostname) throw new Error("no host");
    let path = url.pathname.replace(/\/{2,}/g, "/").replace(/\/+$/, "");
    if (path === "/") path = "";
    return url.hostname.toLowerCase() + path;
  } catch {
    return text
      .toLowerCase()
      .replace(/^https?:\/\//, "")
      .replace(/\/+$/, "");
  }
}

// Lower case, every run of other characters than a-z and 0-9 turned into "-", no outer dashes.
export function slugify(name: string): string {
  return name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

// The slug of `name`, with "-2", "-3", … appended while it is taken.
export function uniqueId(name: string, taken: Iterable<string>, fallback = "custom-provider"): string {
  const used = new Set(taken);
  const base = slugify(name) || fallback;
  if (!used.has(base)) return base;
  for (let n = 2; ; n++) {
    const candidate = `${base}-${n}`;
    if (!used.has(candidate)) return candidate;
  }
}

// The identity of an import item: its id, else its name and position, else its position.
export function importItemKey(item: Json, index: number, idField: string): string {
  const id = item && typeof item[idField] === "string" ? item[idField] : "";
  if (id) return `id:${id}`;
  const name = item && typeof item.name === "string" ? item.name : "";
  if (name) return `name:${name}:${index}`;
  return `index:${index}`;
}

export function importItemKeys(items: readonly Json[] | undefined, idField: string): string[] {
  return (items ?? []).map((item, i) => importItemKey(item, i, idField));
}

export function selectImportItems(items: readonly Json[] | undefined, idField: string, selected: ReadonlySet<string>): Json[] {
  return (items ?? []).filter((item, i) => selected.has(importItemKey(item, i, idField)));
}

// Dashboard formats.
export function formatCount(n: number): string {
  return (Number.isFinite(n) ? n : 0).toLocaleString();
}

export function formatDuration(ms: number): string {
  const total = Math.round((Number.isFinite(ms) && ms > 0 ? ms : 0) / 1000);
  if (total < 60) return `${total}s`;
  if (total < 3600) return `${Math.floor(total / 60)}m ${total % 60}s`;
  return `${Math.floor(total / 3600)}h ${Math.floor((total % 3600) / 60)}m`;
}

export function formatWPM(wpm: number): string {
  if (!Number.isFinite(wpm) || wpm <= 0) return "0";
  return String(Math.round(wpm * 10) / 10);
}

export const modeColourCount = 6;

export function modeColourIndex(name: string): number {
  const text = name || "unknown";
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) >>> 0;
  return h % modeColourCount;
}

// A bar's width in percent: its share of the largest value, at least 10 (0 when either is 0).
export function barWidth(value: number, largest: number): number {
  if (!(value > 0) || !(largest > 0)) return 0;
  return Math.max(10, Math.round((value / largest) * 100));
}

// Turns a metric on or off; the last one on stays on.
export function toggleMetric(on: readonly string[], metric: string): string[] {
  if (!on.includes(metric)) return [...on, metric];
  if (on.length === 1) return [...on];
  return on.filter((m) => m !== metric);
}

// Language picker.
export interface LanguageOption {
  code: string;
  label: string;
  group: string;
  search: string[];
}

export function modelLanguages(model: Json): string[] {
  if (!model) return [];
  const listed = Array.isArray(model.allowed_languages) ? model.allowed_languages.map((l: unknown) => String(l).toLowerCase()) : [];
  if (listed.length > 0) return listed;
  return model.english_only ? ["en"] : [];
}

export function languageOptions(catalog: readonly Json[] | null, includeUseGlobal: boolean, allowed: readonly string[]): LanguageOption[] {
  const out: LanguageOption[] = [];
  if (includeUseGlobal) {
    out.push({
      code: "global",
      label: "Use Primary Language",
      group: "Mode Defaults",
      search: ["global", "inherit", "primary language", "default"],
    });
    out.push({ code: "detect", label: "Auto-detect", group: "Mode Defaults", search: [] });
  } else {
    out.push({ code: "auto", label: "Auto-detect", group: "Top Languages", search: [] });
  }
  const limit = allowed.length > 0 ? new Set(allowed) : null;
  const entries = (catalog ?? []).filter(
    (l) => l && typeof l.code === "string" && l.code !== "auto" && (!limit || limit.has(l.code.toLowerCase())),
  );
  // Grouped in the order the groups first appear in the catalog.
  const groups: string[] = [];
  for (const l of entries) if (!groups.includes(l.group ?? "")) groups.push(l.group ?? "");
  for (const g of groups) {
    for (const l of entries) {
      if ((l.group ?? "") !== g) continue;
      out.push({
        code: l.code,
        label: l.display_name || l.code,
        group: g || "Languages",
        search: Array.isArray(l.search_aliases) ? l.search_aliases.map(String) : [],
      });
    }
  }
  return out;
}

export function filterLanguageOptions(options: readonly LanguageOption[], query: string): LanguageOption[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...options];
  return options.filter(
    (o) => o.code.toLowerCase().includes(q) || o.label.toLowerCase().includes(q) || o.search.some((s) => s.toLowerCase().includes(q)),
  );
}

// "~420 MB", "~1.5 GB", "~12 GB".
export function approximateSize(bytes: number): string {
  const mb = bytes / (1024 * 1024);
  if (mb < 1024) return `~${Math.round(mb)} MB`;
  const gb = mb / 1024;
  if (gb < 10) return `~${gb.toFixed(1)} GB`;
  return `~${Math.round(gb)} GB`;
}

export const modelGroupLabels: Record<string, string> = {
  best_multilingual: "Best Multilingual",
  english_only: "English Only",
  additional_multilingual: "Other Multilingual",
  advanced: "Advanced",
};

export function modelGroupLabel(group: string): string {
  return modelGroupLabels[group] ?? "Models";
}

// Command catalogue filter: a category whose title or description matches stays whole.
export interface CommandEntry {
  name: string;
  description: string;
}
export interface CommandCategory {
  title: string;
  description: string;
  commands: CommandEntry[];
}

export function filterCommands(categories: readonly CommandCategory[], query: string): CommandCategory[] {
  const q = query.trim().toLowerCase();
  if (!q) return categories.map((c) => ({ ...c }));
  const out: CommandCategory[] = [];
  for (const c of categories) {
    if (c.title.toLowerCase().includes(q) || c.description.toLowerCase().includes(q)) {
      out.push({ ...c });
      continue;
    }
    const commands = c.commands.filter((cmd) => cmd.name.toLowerCase().includes(q) || cmd.description.toLowerCase().includes(q));
    if (commands.length > 0) out.push({ ...c, commands });
  }
  return out;
}

// Whether a package preview replaces an installed package. (Written so that the built page holds
// no text that reads like an HTML "action=" attribute.)
export function isUpdate(preview: Json): boolean {
  return String(preview?.action ?? "") === "update";
}
