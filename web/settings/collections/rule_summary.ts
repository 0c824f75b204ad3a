// The one-line summary of a collection rule.

import { sourceLabel } from "../history/entry_text";

export interface RuleRecord {
  id: string;
  collection_id: string;
  enabled: boolean;
  rule_type: string;
  rule_config: string;
}

export function parseRuleConfig(text: string | null | undefined): Record<string, any> {
  if (!text) return {};
  try {
    const v = JSON.parse(text);
    return v && typeof v === "object" && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

function list(values: unknown): string[] {
  if (Array.isArray(values)) return values.filter((v) => typeof v === "string" && v !== "");
  return typeof values === "string" && values ? [values] : [];
}

function joined(values: string[]): string {
  return values.length ? values.join(", ") : "not configured";
}

export function ruleSummary(rule: RuleRecord, modeName: (id: string) => string = (id) => id): string {
  const c = parseRuleConfig(rule.rule_config);
  switch (rule.rule_type) {
    case "source_match":
      return `Source is ${joined([...list(c.sources), ...list(c.source)].map(sourceLabel))}`;
    case "mode_match": {
      const ids = [...list(c.mode_ids), ...list(c.mode_id)];
      const names = ids.length ? ids.map(modeName) : [...list(c.mode_names), ...list(c.mode_name)];
      return `Mode is ${joined(names)}`;
    }
    case "keyword_match":
      return `${c.match === "all" ? "All keywords" : "Any keyword"}: ${joined(list(c.keywords))}`;
    case "regex_match": {
      const pattern = typeof c.pattern === "string" ? c.pattern : "";
      if (!pattern) return "Regex: No pattern";
      return `Regex: ${pattern}${c.case_sensitive ? "" : " (case insensitive)"}`;
    }
    case "metadata_match": {
      const field = typeof c.field === "string" && c.field ? c.field : "field";
      if (typeof c.contains === "string" && c.contains) return `${field} contains ${c.contains}`;
      if (list(c.in).length) return `${field} is one of ${list(c.in).join(", ")}`;
      if (typeof c.equals === "string" && c.equals) return `${field} is ${c.equals}`;
      return `${field} is not configured`;
    }
    default:
      return rule.rule_type;
  }
}

export interface Suggestion {
  source?: string;
  collection?: { id: string; name: string };
  collection_id?: string;
  no_match?: boolean;
  score?: number;
  confidence?: number;
  reason?: string;
}

// Up to three: the AI suggestions that found a collection, then the local ones.
export function shownSuggestions(ai: Suggestion[] | null | undefined, local: Suggestion[] | null | undefined): Suggestion[] {
  return [...(ai ?? []).filter((s) => !s.no_match), ...(local ?? [])].slice(0, 3);
}

export function suggestionPercent(s: Suggestion): number {
  return Math.round(((s.confidence || s.score) ?? 0) * 100);
}
