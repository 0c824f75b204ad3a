import { describe, expect, it } from "vitest";
import {
  attributeReplacements,
  buildStages,
  compactAvailable,
  compactParts,
  finalParts,
  finalSummary,
  replacementParts,
  replacementSummary,
  tokens,
  type Part,
} from "../settings/history/stage_diff";

describe("tokens", () => {
  it.each([
    ["Latin", "Hello, world!", ["Hello", ",", " ", "world", "!"]],
    ["Cyrillic", "Привет мир 42", ["Привет", " ", "мир", " ", "42"]],
    ["Arabic with marks", "مَرْحَبًا يا عالم؟", ["مَرْحَبًا", " ", "يا", " ", "عالم", "؟"]],
    ["mixed runs", "a1 \t\n-- b", ["a1", " \t\n", "--", " ", "b"]],
    ["empty", "", []],
  ])("%s", (_name, text, want) => {
    expect(tokens(text)).toEqual(want);
  });
});

describe("replacement stage", () => {
  const global = [{ from: "wrld", to: "world" }];

  it("the two-word example", () => {
    const marks = attributeReplacements("hello wrld", "hello world", global, []);
    const parts = replacementParts("hello wrld", "hello world", marks);
    const title = "Global rule: wrld -> world";
    expect(parts.map(({ status, text, badge, title }) => ({ status, text, badge, title }))).toEqual([
      { status: "unchanged", text: "hello ", badge: undefined, title: undefined },
      { status: "removed", text: "wrld", badge: "Global", title },
      { status: "replaced", text: "world", badge: "Global", title },
    ]);
    expect(replacementSummary(parts)).toBe("2 replacement edits from 1 active rule");
  });

  it.each([
    ["each rule marks what it made", "Teh cat", "the dog", [{ from: "teh", to: "the" }], [{ from: "cat", to: "dog" }], "GGG-MMM"],
    ["a match inside a word does not count", "tehx teh", "tehx the", [{ from: "teh", to: "the" }], [], "-----GGG"],
    ["global rules come first", "teh", "the", [{ from: "teh", to: "the" }], [{ from: "teh", to: "THE" }], "GGG"],
    ["so a mode rule for the same word is not what made the text", "teh", "THE", [{ from: "teh", to: "the" }], [{ from: "teh", to: "THE" }], null],
    ["blank rules are skipped", "a b", "a b", [{ from: " ", to: "_" }], [], "---"],
  ])("attribution: %s", (_name, raw, replaced, globals, modes, want) => {
    const marks = attributeReplacements(raw, replaced, globals, modes);
    expect(marks && marks.map((m) => (m ? m.badge[0] : "-")).join("")).toBe(want);
  });

  it("attributes nothing when re-applying the rules does not give the stored text", () => {
    const marks = attributeReplacements("hello wrld", "hello world!", global, []);
    expect(marks).toBeNull();
    const parts = replacementParts("hello wrld", "hello world!", marks);
    expect(parts.some((p) => p.badge)).toBe(false);
    expect(replacementSummary(parts)).toBe("2 replacement edits");
  });

  it("skips blank rules and counts distinct rules", () => {
    const marks = attributeReplacements(
      "one two three",
      "1 2 three",
      [{ from: " ", to: "_" }, { from: "one", to: "1" }],
      [{ from: "two", to: "2" }],
    );
    const parts = replacementParts("one two three", "1 2 three", marks);
    expect(replacementSummary(parts)).toBe("4 replacement edits from 2 active rules");
    expect(parts.filter((p) => p.status === "replaced").map((p) => p.badge)).toEqual(["Global", "Mode"]);
  });

  it("no change: no edits", () => {
    expect(replacementSummary(replacementParts("same", "same", null))).toBe("No replacement edits");
  });
});

describe("final stage", () => {
  it.each([
    ["capitalization", "hello there my friend", "Hello there my friend", "2 cleanup edits, mostly capitalization"],
    ["punctuation by insertion", "hello there my friend", "hello there, my friend.", "2 cleanup edits, mostly punctuation"],
    ["punctuation by replacement", "well - fine then you", "well, fine then you", "2 cleanup edits, mostly punctuation"],
    ["wording", "i think it is good today", "i believe it is good today", "2 cleanup edits, mostly wording"],
    ["an insertion holding a word is wording", "so we go there now", "so we go there now. ok", "1 cleanup edits, mostly wording"],
    ["tie between punctuation and wording", "alpha beta gamma delta", "alpha beta, gamma delta epsilon", "2 cleanup edits, mostly punctuation"],
    ["tie between capitalization and wording", "alpha beta gamma delta", "Alpha beta gamma delta epsilon", "3 cleanup edits, mostly capitalization"],
    ["none", "same text", "same text", "No cleanup edits"],
  ])("%s", (_name, before, final, want) => {
    expect(finalSummary(before, final, finalParts(before, final))).toBe(want);
  });

  it("is a significant rewrite when at most 0.3 of the longer text is kept", () => {
    // Kept: "abc" (3 visible characters) of 10 in the longer text: exactly 0.3.
    const before = "abc defghij";
    const after = "abc zzzzzzz";
    expect(finalSummary(before, after, finalParts(before, after))).toBe("Significant rewrite applied");
    const more = "abcd efghij";
    const moreAfter = "abcd zzzzzz";
    expect(finalSummary(more, moreAfter, finalParts(more, moreAfter))).toBe("2 cleanup edits, mostly wording");
  });

  it("titles its parts", () => {
    const parts = finalParts("um so we go", "So we go now");
    expect(parts.map((p) => [p.status, p.text, p.title])).toEqual([
      ["removed", "um so", "Changed during final cleanup"],
      ["replaced", "So", "Changed during final cleanup"],
      ["unchanged", " we go", undefined],
      ["added", " now", "Added during final cleanup"],
    ]);
  });
});

describe("compact form", () => {
  function alternating(changedCount: number, total: number): Part[] {
    const parts: Part[] = [];
    for (let i = 0; parts.length < total; i++) {
      parts.push(i % 2 === 0 && parts.filter((p) => p.status !== "unchanged").length < changedCount
        ? { status: "added", text: `+${i}`, title: "Added during final cleanup" }
        : { status: "unchanged", text: `u${i}` });
    }
    return parts;
  }

  it.each([
    [8, 16, true],
    [7, 16, false],
    [8, 15, false],
  ])("%d changed of %d parts: %s", (c, total, want) => {
    expect(compactAvailable(alternating(c, total))).toBe(want);
  });

  it("replaces each run of unchanged parts with one ellipsis", () => {
    const parts: Part[] = [
      { status: "unchanged", text: "a" },
      { status: "unchanged", text: "b" },
      { status: "added", text: "c" },
      { status: "unchanged", text: "d" },
    ];
    expect(compactParts(parts).map((p) => p.text)).toEqual(["…", "c", "…"]);
  });
});

describe("stages", () => {
  it.each([
    ["all three", { raw_text: "hello wrld", replacement_text: "hello world", processed_text: "Hello world." }, ["raw", "replacements", "final"]],
    ["no replacement change", { raw_text: "hi", replacement_text: "", processed_text: "Hi." }, ["raw", "final"]],
    ["final equals replacements", { raw_text: "a", replacement_text: "b", processed_text: "" }, ["raw", "replacements"]],
    ["raw only", { raw_text: "same", replacement_text: "same", processed_text: "same" }, ["raw"]],
  ])("%s", (_name, entry, keys) => {
    expect(buildStages(entry).map((s) => s.key)).toEqual(keys);
  });

  it("the final stage compares with the replacement text when replacements changed it", () => {
    const stages = buildStages({
      raw_text: "hello wrld",
      replacement_text: "hello world",
      processed_text: "hello world.",
      global_replacements: [{ from: "wrld", to: "world" }],
    });
    expect(stages[1].summary).toBe("2 replacement edits from 1 active rule");
    expect(stages[2].parts!.map((p) => [p.status, p.text])).toEqual([
      ["unchanged", "hello world"],
      ["added", "."],
    ]);
  });
});
