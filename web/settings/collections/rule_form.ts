// The rule editor's form and the `rule_config` it becomes, both ways.

export type RuleType = "keyword_match" | "regex_match" | "source_match" | "mode_match" | "metadata_match";

export interface RuleForm {
  type: RuleType;
  keywords: string;
  match: "any" | "all";
  caseSensitive: boolean;
  pattern: string;
  sources: string[];
  modeIds: string[];
  field: string;
  operator: "equals" | "contains" | "in";
  value: string;
}

export const emptyRuleForm: RuleForm = {
  type: "keyword_match",
  keywords: "",
  match: "any",
  caseSensitive: false,
  pattern: "",
  sources: [],
  modeIds: [],
  field: "source",
  operator: "equals",
  value: "",
};

const splitList = (text: string) =>
  text
    .split(/[,\n\r]+/)
    .map((s) => s.trim())
    .filter((s) => s !== "");

export function ruleConfigOf(form: RuleForm, modes: { id: string; name: string }[]): Record<string, unknown> {
  switch (form.type) {
    case "keyword_match":
      return { keywords: splitList(form.keywords), match: form.match, case_sensitive: form.caseSensitive };
    case "regex_match":
      return { pattern: form.pattern.trim(), case_sensitive: form.caseSensitive };
    case "source_match":
      return { sources: [...new Set(form.sources)] };
    case "mode_match": {
      const nameOf = (id: string) => modes.find((m) => m.id === id)?.name ?? id;
      return { mode_ids: [...new Set(form.modeIds)].sort((a, b) => nameOf(a).localeCompare(nameOf(b))) };
    }
    case "metadata_match":
      if (form.operator === "in") return { field: form.field, in: splitList(form.value) };
      return { field: form.field, [form.operator]: form.value.trim() };
  }
}

export function canSaveRule(form: RuleForm, collectionSelected: boolean): boolean {
  if (!collectionSelected) return false;
  switch (form.type) {
    case "regex_match":
      return form.pattern.trim() !== "";
    case "keyword_match":
      return splitList(form.keywords).length > 0;
    case "source_match":
      return form.sources.length > 0;
    case "mode_match":
      return form.modeIds.length > 0;
    case "metadata_match":
      return form.operator === "in" ? splitList(form.value).length > 0 : form.value.trim() !== "";
  }
}

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

export function ruleFormOf(type: string, config: Record<string, any>, modes: { id: string; name: string }[]): RuleForm {
  const form: RuleForm = { ...emptyRuleForm, type: type as RuleType, caseSensitive: config.case_sensitive === true };
  switch (type) {
    case "keyword_match":
      form.keywords = strings(config.keywords).join(", ");
      form.match = config.match === "all" ? "all" : "any";
      break;
    case "regex_match":
      form.pattern = typeof config.pattern === "string" ? config.pattern : "";
      break;
    case "source_match":
      form.sources = strings(config.sources).length ? strings(config.sources) : typeof config.source === "string" ? [config.source] : [];
      break;
    case "mode_match": {
      let ids = strings(config.mode_ids);
      if (!ids.length && typeof config.mode_id === "string" && config.mode_id) ids = [config.mode_id];
      if (!ids.length) {
        const names = strings(config.mode_names).length ? strings(config.mode_names) : typeof config.mode_name === "string" ? [config.mode_name] : [];
        ids = names.map((n) => modes.find((m) => m.name === n)?.id).filter((x): x is string => !!x);
      }
      form.modeIds = ids;
      break;
    }
    case "metadata_match":
      form.field = typeof config.field === "string" ? config.field : "source";
      if (typeof config.contains === "string" && config.contains) {
        form.operator = "contains";
        form.value = config.contains;
      } else if (strings(config.in).length) {
        form.operator = "in";
        form.value = strings(config.in).join(", ");
      } else {
        form.operator = "equals";
        form.value = typeof config.equals === "string" ? config.equals : "";
      }
      break;
  }
  return form;
}
