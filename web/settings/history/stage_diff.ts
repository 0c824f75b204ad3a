// The transcript stage view's model: which replacement rule made which characters, the token
// difference between two stages, the parts it shows and the summaries.

export interface ReplacementRule {
  from: string;
  to: string;
  disabled?: boolean;
}

export interface RuleMark {
  source: "global" | "mode";
  badge: "Global" | "Mode";
  title: string;
  from: string;
  to: string;
}

export type PartStatus = "unchanged" | "removed" | "replaced" | "added";

export interface Part {
  status: PartStatus;
  text: string;
  title?: string;
  badge?: string;
  rule?: RuleMark;
}

const wordChar = /[\p{L}\p{N}\p{M}]/u;
const letterOrDigit = /[\p{L}\p{N}]/u;
const space = /\s/u;

function kindOf(ch: string): number {
  if (space.test(ch)) return 0;
  if (wordChar.test(ch)) return 1;
  return 2;
}

// Runs of one kind: white space, word characters (letters or digits of any script), or others.
export function tokens(text: string): string[] {
  const out: string[] = [];
  let run = "";
  let kind = -1;
  for (const ch of text) {
    const k = kindOf(ch);
    if (run && k === kind) {
      run += ch;
    } else {
      if (run) out.push(run);
      run = ch;
      kind = k;
    }
  }
  if (run) out.push(run);
  return out;
}

// Re-applies the rules to the raw text, remembering for each produced character the rule that
// made it; null unless the result equals the stored replacement text.
export function attributeReplacements(
  raw: string,
  replaced: string,
  globalRules: ReplacementRule[] | null | undefined,
  modeRules: ReplacementRule[] | null | undefined,
): (RuleMark | null)[] | null {
  const rules: RuleMark[] = [];
  const add = (list: ReplacementRule[] | null | undefined, source: "global" | "mode") => {
    for (const r of list ?? []) {
      if (!r || !r.from || r.from.trim() === "") continue;
      const badge = source === "global" ? "Global" : "Mode";
      rules.push({ source, badge, title: `${badge} rule: ${r.from} -> ${r.to}`, from: r.from, to: r.to ?? "" });
    }
  };
  add(globalRules, "global");
  add(modeRules, "mode");
  const chars = Array.from(raw);
  const out: string[] = [];
  const marks: (RuleMark | null)[] = [];
  let i = 0;
  while (i < chars.length) {
    let matched: RuleMark | null = null;
    let length = 0;
    for (const rule of rules) {
      const from = Array.from(rule.from);
      if (i + from.length > chars.length) continue;
      const here = chars.slice(i, i + from.length).join("");
      if (here.toLowerCase() !== rule.from.toLowerCase()) continue;
      const before = i > 0 ? chars[i - 1] : "";
      const after = i + from.length < chars.length ? chars[i + from.length] : "";
      if ((before && letterOrDigit.test(before)) || (after && letterOrDigit.test(after))) continue;
      matched = rule;
      length = from.length;
      break;
    }
    if (matched) {
      for (const ch of Array.from(matched.to)) {
        out.push(ch);
        marks.push(matched);
      }
      i += length;
    } else {
      out.push(chars[i]);
      marks.push(null);
      i++;
    }
  }
  return out.join("") === replaced ? marks : null;
}

export type Op =
  | { type: "equal"; tokens: string[] }
  | { type: "delete"; tokens: string[] }
  | { type: "insert"; tokens: string[]; start: number }
  | { type: "replace"; removed: string[]; inserted: string[]; start: number };

// The token difference from a to b, with runs of deletions followed by insertions as replacements.
// `start` is the first inserted token's index in b.
export function diffTokens(a: string[], b: string[]): Op[] {
  const n = a.length;
  const m = b.length;
  const dp: Uint32Array[] = Array.from({ length: n + 1 }, () => new Uint32Array(m + 1));
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      dp[i][j] = a[i] === b[j] ? dp[i + 1][j + 1] + 1 : Math.max(dp[i + 1][j], dp[i][j + 1]);
    }
  }
  type Step = { type: "equal" | "delete" | "insert"; token: string; j: number };
  const steps: Step[] = [];
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (a[i] === b[j]) {
      steps.push({ type: "equal", token: a[i], j });
      i++;
      j++;
    } else if (dp[i + 1][j] >= dp[i][j + 1]) {
      steps.push({ type: "delete", token: a[i], j });
      i++;
    } else {
      steps.push({ type: "insert", token: b[j], j });
      j++;
    }
  }
  for (; i < n; i++) steps.push({ type: "delete", token: a[i], j });
  for (; j < m; j++) steps.push({ type: "insert", token: b[j], j });

  const ops: Op[] = [];
  let k = 0;
  while (k < steps.length) {
    const type = steps[k].type;
    const run: Step[] = [];
    while (k < steps.length && steps[k].type === type) run.push(steps[k++]);
    if (type === "equal") {
      ops.push({ type: "equal", tokens: run.map((s) => s.token) });
    } else if (type === "insert") {
      ops.push({ type: "insert", tokens: run.map((s) => s.token), start: run[0].j });
    } else {
      const inserted: Step[] = [];
      while (k < steps.length && steps[k].type === "insert") inserted.push(steps[k++]);
      if (inserted.length > 0) {
        ops.push({ type: "replace", removed: run.map((s) => s.token), inserted: inserted.map((s) => s.token), start: inserted[0].j });
      } else {
        ops.push({ type: "delete", tokens: run.map((s) => s.token) });
      }
    }
  }
  return ops;
}

// The one rule that made every character of tokens [start, start+count) of the new text.
function singleRule(newTokens: string[], marks: (RuleMark | null)[] | null, start: number, count: number): RuleMark | undefined {
  if (!marks) return undefined;
  let offset = 0;
  for (let t = 0; t < start; t++) offset += Array.from(newTokens[t]).length;
  let length = 0;
  for (let t = start; t < start + count; t++) length += Array.from(newTokens[t]).length;
  const found = new Set<RuleMark | null>(marks.slice(offset, offset + length));
  if (found.size !== 1) return undefined;
  const [only] = found;
  return only ?? undefined;
}

function merge(parts: Part[]): Part[] {
  const out: Part[] = [];
  for (const p of parts) {
    const last = out[out.length - 1];
    if (last && last.status === p.status && last.title === p.title && last.badge === p.badge) {
      last.text += p.text;
    } else {
      out.push({ ...p });
    }
  }
  return out;
}

function ruleFields(rule: RuleMark | undefined): Pick<Part, "rule" | "badge" | "title"> {
  return rule ? { rule, badge: rule.badge, title: rule.title } : {};
}

export function replacementParts(raw: string, replaced: string, marks: (RuleMark | null)[] | null): Part[] {
  const newTokens = tokens(replaced);
  const parts: Part[] = [];
  for (const op of diffTokens(tokens(raw), newTokens)) {
    switch (op.type) {
      case "equal":
        parts.push({ status: "unchanged", text: op.tokens.join("") });
        break;
      case "delete":
        parts.push({ status: "removed", text: op.tokens.join(""), title: "Replacement change" });
        break;
      case "insert":
        parts.push({ status: "replaced", text: op.tokens.join(""), ...ruleFields(singleRule(newTokens, marks, op.start, op.tokens.length)) });
        break;
      case "replace": {
        const rule = singleRule(newTokens, marks, op.start, op.inserted.length);
        const fields = rule ? ruleFields(rule) : { title: "Replacement change" };
        parts.push({ status: "removed", text: op.removed.join(""), ...fields });
        parts.push({ status: "replaced", text: op.inserted.join(""), ...ruleFields(rule) });
        break;
      }
    }
  }
  return merge(parts);
}

export function finalParts(before: string, final: string): Part[] {
  const parts: Part[] = [];
  for (const op of diffTokens(tokens(before), tokens(final))) {
    switch (op.type) {
      case "equal":
        parts.push({ status: "unchanged", text: op.tokens.join("") });
        break;
      case "delete":
        parts.push({ status: "removed", text: op.tokens.join(""), title: "Removed during final cleanup" });
        break;
      case "insert":
        parts.push({ status: "added", text: op.tokens.join(""), title: "Added during final cleanup" });
        break;
      case "replace":
        parts.push({ status: "removed", text: op.removed.join(""), title: "Changed during final cleanup" });
        parts.push({ status: "replaced", text: op.inserted.join(""), title: "Changed during final cleanup" });
        break;
    }
  }
  return merge(parts);
}

const changed = (parts: Part[]) => parts.filter((p) => p.status !== "unchanged");

export function replacementSummary(parts: Part[]): string {
  const edits = changed(parts);
  if (edits.length === 0) return "No replacement edits";
  const rules = new Set(edits.map((p) => p.rule).filter((r): r is RuleMark => !!r));
  if (rules.size === 0) return `${edits.length} replacement edits`;
  return `${edits.length} replacement edits from ${rules.size} active ${rules.size === 1 ? "rule" : "rules"}`;
}

function visibleLength(text: string): number {
  let n = 0;
  for (const ch of text) if (!space.test(ch)) n++;
  return n;
}

type ChangeKind = "punctuation" | "capitalization" | "wording";

function kindOfOp(op: Op): ChangeKind | null {
  if (op.type === "equal") return null;
  if (op.type === "insert" || op.type === "delete") {
    return letterOrDigit.test(op.tokens.join("")) ? "wording" : "punctuation";
  }
  const squash = (s: string) => s.toLowerCase().replace(/\s+/gu, " ").trim();
  const a = squash(op.removed.join(""));
  const b = squash(op.inserted.join(""));
  if (a === b) return "capitalization";
  const bare = (s: string) => s.replace(/[^\p{L}\p{N}\s]/gu, "").replace(/\s+/gu, " ").trim();
  if (bare(a) === bare(b)) return "punctuation";
  return "wording";
}

export function finalSummary(before: string, final: string, parts: Part[]): string {
  const edits = changed(parts);
  if (edits.length === 0) return "No cleanup edits";
  const kept = parts.filter((p) => p.status === "unchanged").reduce((n, p) => n + visibleLength(p.text), 0);
  const longer = Math.max(visibleLength(before), visibleLength(final), 1);
  if (kept <= 0.3 * longer) return "Significant rewrite applied";
  const counts: Record<ChangeKind, number> = { punctuation: 0, capitalization: 0, wording: 0 };
  for (const op of diffTokens(tokens(before), tokens(final))) {
    const k = kindOfOp(op);
    if (k) counts[k]++;
  }
  let mostly: ChangeKind = "punctuation";
  for (const k of ["capitalization", "wording"] as const) if (counts[k] > counts[mostly]) mostly = k;
  return `${edits.length} cleanup edits, mostly ${mostly}`;
}

export const compactMinChanged = 8;
export const compactMinParts = 16;

export function compactAvailable(parts: Part[]): boolean {
  return changed(parts).length >= compactMinChanged && parts.length >= compactMinParts;
}

// Every run of unchanged parts becomes one "…".
export function compactParts(parts: Part[]): Part[] {
  const out: Part[] = [];
  for (const p of parts) {
    if (p.status !== "unchanged") {
      out.push(p);
    } else if (out[out.length - 1]?.title !== "Unchanged text hidden") {
      out.push({ status: "unchanged", text: "…", title: "Unchanged text hidden" });
    }
  }
  return out;
}

export interface Stage {
  key: "raw" | "replacements" | "final";
  title: string;
  text: string;
  parts: Part[] | null; // null: shown plain
  summary: string;
  compactable: boolean;
}

export interface StageEntry {
  raw_text?: string;
  replacement_text?: string;
  processed_text?: string;
  global_replacements?: ReplacementRule[] | null;
  mode_replacements?: ReplacementRule[] | null;
}

export function buildStages(entry: StageEntry): Stage[] {
  const raw = entry.raw_text ?? "";
  const replaced = entry.replacement_text || raw;
  const final = entry.processed_text || replaced;
  const stages: Stage[] = [{ key: "raw", title: "Raw Transcript", text: raw, parts: null, summary: "", compactable: false }];
  let before = raw;
  if (replaced !== raw) {
    const marks = attributeReplacements(raw, replaced, entry.global_replacements, entry.mode_replacements);
    const parts = replacementParts(raw, replaced, marks);
    stages.push({ key: "replacements", title: "After Replacements", text: replaced, parts, summary: replacementSummary(parts), compactable: false });
    before = replaced;
  }
  if (final !== before) {
    const parts = finalParts(before, final);
    stages.push({ key: "final", title: "Final Output", text: final, parts, summary: finalSummary(before, final, parts), compactable: compactAvailable(parts) });
  }
  return stages;
}
