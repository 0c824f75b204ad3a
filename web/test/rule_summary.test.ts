import { describe, expect, it } from "vitest";
import { ruleSummary, shownSuggestions, suggestionPercent } from "../settings/collections/rule_summary";

const rule = (rule_type: string, config: unknown) => ({ id: "r", collection_id: "c", enabled: true, rule_type, rule_config: JSON.stringify(config) });

describe("rule summary", () => {
  it.each([
    [rule("source_match", { sources: ["voice", "quick_capture"] }), "Source is Voice, Quick Capture"],
    [rule("source_match", { source: "text" }), "Source is Text"],
    [rule("source_match", {}), "Source is not configured"],
    [rule("mode_match", { mode_ids: ["notes"] }), "Mode is Notes"],
    [rule("mode_match", { mode_names: ["Mail"] }), "Mode is Mail"],
    [rule("keyword_match", { keywords: ["a", "b"], match: "any" }), "Any keyword: a, b"],
    [rule("keyword_match", { keywords: ["a"], match: "all" }), "All keywords: a"],
    [rule("regex_match", { pattern: "^todo" }), "Regex: ^todo (case insensitive)"],
    [rule("regex_match", { pattern: "^todo", case_sensitive: true }), "Regex: ^todo"],
    [rule("regex_match", { pattern: "" }), "Regex: No pattern"],
    [rule("metadata_match", { field: "language", contains: "de" }), "language contains de"],
    [rule("metadata_match", { field: "source", in: ["voice", "text"] }), "source is one of voice, text"],
    [rule("metadata_match", { field: "mode_id", equals: "notes" }), "mode_id is notes"],
    [{ ...rule("keyword_match", {}), rule_config: "not json" }, "Any keyword: not configured"],
  ])("%o", (r, want) => {
    expect(ruleSummary(r, (id) => (id === "notes" ? "Notes" : id))).toBe(want);
  });
});

describe("inbox suggestions", () => {
  it("an AI no-match and two local suggestions show the two local ones", () => {
    const shown = shownSuggestions(
      [{ source: "ai", no_match: true }],
      [{ collection_id: "a", score: 0.42 }, { collection_id: "b", score: 0.3 }],
    );
    expect(shown.map((s) => s.collection_id)).toEqual(["a", "b"]);
    expect(suggestionPercent(shown[0])).toBe(42);
  });
  it("AI suggestions come first, three at most, confidence before score", () => {
    const shown = shownSuggestions(
      [{ collection_id: "x", confidence: 0.9, score: 0.1 }],
      [{ collection_id: "a" }, { collection_id: "b" }, { collection_id: "c" }],
    );
    expect(shown.map((s) => s.collection_id)).toEqual(["x", "a", "b"]);
    expect(suggestionPercent(shown[0])).toBe(90);
  });
});
