import { describe, expect, it } from "vitest";
import { canSaveRule, emptyRuleForm, ruleConfigOf, ruleFormOf, type RuleForm } from "../settings/collections/rule_form";

const modes = [
  { id: "m-z", name: "Zeta" },
  { id: "m-a", name: "Alpha" },
];
const form = (over: Partial<RuleForm>): RuleForm => ({ ...emptyRuleForm, ...over });

describe("rule form", () => {
  it.each([
    [form({ type: "keyword_match", keywords: " todo, fix\nbug ,, ", match: "all" }), { keywords: ["todo", "fix", "bug"], match: "all", case_sensitive: false }],
    [form({ type: "regex_match", pattern: "  ^todo  ", caseSensitive: true }), { pattern: "^todo", case_sensitive: true }],
    [form({ type: "source_match", sources: ["voice", "quick_capture", "voice"] }), { sources: ["voice", "quick_capture"] }],
    [form({ type: "mode_match", modeIds: ["m-z", "m-a"] }), { mode_ids: ["m-a", "m-z"] }],
    [form({ type: "metadata_match", field: "language", operator: "contains", value: " de " }), { field: "language", contains: "de" }],
    [form({ type: "metadata_match", field: "source", operator: "in", value: "voice, text" }), { field: "source", in: ["voice", "text"] }],
  ])("%#: becomes its rule_config and reads back", (f, config) => {
    expect(ruleConfigOf(f, modes)).toEqual(config);
    const back = ruleFormOf(f.type, config, modes);
    expect(ruleConfigOf(back, modes)).toEqual(config);
  });

  it("reads single values and mode names back", () => {
    expect(ruleFormOf("source_match", { source: "text" }, modes).sources).toEqual(["text"]);
    expect(ruleFormOf("mode_match", { mode_id: "m-z" }, modes).modeIds).toEqual(["m-z"]);
    expect(ruleFormOf("mode_match", { mode_names: ["Alpha", "Gone"] }, modes).modeIds).toEqual(["m-a"]);
    expect(ruleFormOf("metadata_match", { field: "mode_id", equals: "x", in: [] }, modes)).toMatchObject({ operator: "equals", value: "x" });
  });

  it.each([
    [form({ type: "regex_match", pattern: "  " }), true, false],
    [form({ type: "regex_match", pattern: "a" }), true, true],
    [form({ type: "keyword_match", keywords: " , " }), true, false],
    [form({ type: "keyword_match", keywords: "a" }), false, false],
    [form({ type: "source_match", sources: [] }), true, false],
    [form({ type: "mode_match", modeIds: ["m-a"] }), true, true],
  ])("%#: can save", (f, selected, want) => {
    expect(canSaveRule(f, selected)).toBe(want);
  });
});
