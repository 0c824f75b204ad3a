import { describe, expect, it } from "vitest";
import { checkCompatibility, languageLabel } from "../settings/compatibility";

const catalog = [
  { id: "base.en", english_only: true, allowed_languages: null, supports_translate: false },
  { id: "base", english_only: false, allowed_languages: null, supports_translate: true },
  { id: "de-only", english_only: false, allowed_languages: ["DE"], supports_translate: true },
  { id: "two", english_only: false, allowed_languages: ["de", "fr"], supports_translate: false },
];
const languages = [
  { code: "de", display_name: "German" },
  { code: "fr", display_name: "French" },
];

function payload(over: Record<string, unknown>) {
  return { model: "base.en", language: "de", modes: [], ...over };
}

describe("checkCompatibility", () => {
  it("English-only model with a German primary language", () => {
    const q = checkCompatibility(
      payload({
        modes: [
          { name: "Notes", language: "global", translate: true },
          { name: "", language: "fr", translate: false },
          { name: "Chat", language: "detect", translate: false },
        ],
      }),
      catalog,
      languages,
      "{}",
    )!;
    expect(q.title).toBe("Changing to English will update incompatible settings");
    expect(q.summary).toBe(
      "The selected model only supports English. Translate will be turned off where needed. " +
        "1 global setting and 2 mode changes will be updated before saving.",
    );
    expect(q.globalChanges).toEqual([{ key: "Primary Language", from: "German", to: "English" }]);
    expect(q.modeChanges).toEqual([
      { index: 0, name: "Notes", changes: [{ key: "Translate", from: "On", to: "Off" }] },
      { index: 1, name: "Mode 2", changes: [{ key: "Language", from: "French", to: "English" }] },
    ]);
    expect(q.payload.language).toBe("en");
    expect(q.payload.modes.map((m: { language: string; translate: boolean }) => [m.language, m.translate])).toEqual([
      ["global", false],
      ["en", false],
      ["detect", false],
    ]);
  });

  it("leaves the given payload untouched", () => {
    const p = payload({ modes: [{ name: "A", language: "fr", translate: true }] });
    checkCompatibility(p, catalog, languages, "{}");
    expect(p).toEqual(payload({ modes: [{ name: "A", language: "fr", translate: true }] }));
  });

  it.each([
    ["model not in the catalog", payload({ model: "unknown" })],
    ["any-language model", payload({ model: "base", modes: [{ language: "fr", translate: true }] })],
    ["English already", payload({ language: "en" })],
    ["auto language is allowed", payload({ language: "auto" })],
    ["empty language is allowed", payload({ language: "" })],
    ["scoped by allowed_languages in upper case", payload({ model: "de-only", language: "de" })],
    ["several allowed, one of them", payload({ model: "two", language: "fr" })],
  ])("no question: %s", (_name, p) => {
    expect(checkCompatibility(p, catalog, languages, "{}")).toBeNull();
  });

  it("several allowed languages: no scoped language, translation only", () => {
    const q = checkCompatibility(
      payload({ model: "two", language: "en", modes: [{ name: "A", language: "en", translate: true }] }),
      catalog,
      languages,
      "{}",
    )!;
    expect(q.title).toBe("Saving will update incompatible settings");
    expect(q.summary).toBe("Translate will be turned off where needed. 1 mode change will be updated before saving.");
    expect(q.payload.language).toBe("en");
  });

  it("a mode following an empty global language counts as auto", () => {
    const q = checkCompatibility(
      payload({ model: "de-only", language: "", modes: [{ name: "A", language: "global" }, { name: "B", language: "en" }] }),
      catalog,
      languages,
      "{}",
    )!;
    expect(q.globalChanges).toEqual([]);
    expect(q.modeChanges).toEqual([{ index: 1, name: "B", changes: [{ key: "Language", from: "English", to: "German" }] }]);
    expect(q.summary).toBe("The selected model only supports German. 1 mode change will be updated before saving.");
  });
});

describe("languageLabel", () => {
  it.each([
    ["global", true, "Use Primary Language"],
    ["", true, "Use Primary Language"],
    ["auto", true, "Use Primary Language"],
    ["detect", true, "Auto-detect"],
    ["auto", false, "Auto-detect"],
    ["", false, "Auto-detect"],
    ["en", false, "English"],
    ["de", false, "German"],
    ["xx", false, "xx"],
  ])("%s (mode %s)", (code, forMode, want) => {
    expect(languageLabel(code, [{ code: "de", display_name: "German" }], forMode)).toBe(want);
  });
});
