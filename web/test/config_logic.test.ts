import { describe, expect, it } from "vitest";
import {
  addVocabulary,
  approximateSize,
  barWidth,
  filterCommands,
  filterLanguageOptions,
  formatDuration,
  formatWPM,
  importItemKeys,
  languageOptions,
  modeColourIndex,
  modelLanguages,
  normalizeURLPattern,
  selectImportItems,
  slugify,
  toggleMetric,
  uniqueId,
} from "../settings/views/config_logic";

describe("vocabulary", () => {
  it("splits pasted text at commas and line breaks, dropping case-insensitive duplicates", () => {
    expect(addVocabulary([], "a, B\nb,c")).toEqual(["a", "B", "c"]);
  });
  it("keeps the existing first form and drops empty pieces", () => {
    expect(addVocabulary(["Kubernetes"], " kubernetes ,, \r\n Helm ,")).toEqual(["Kubernetes", "Helm"]);
  });
});

describe("URL pattern", () => {
  it.each([
    ["HTTPS://Example.COM//Docs//Page/", "example.com/Docs/Page"],
    ["GitHub.com/org/", "github.com/org"],
    ["https://mail.google.com/", "mail.google.com"],
    ["http://host.test/", "host.test"],
    ["localhost:8080//a", "localhost/a"],
    ["Not A URL/", "not a url"],
    ["HTTP://[bad/", "[bad"],
    ["", ""],
  ])("%j -> %j", (raw, want) => {
    expect(normalizeURLPattern(raw)).toBe(want);
  });
});

describe("ids", () => {
  it.each([
    ["My Package!", "my-package"],
    ["  --Ünïcode  Mode--  ", "n-code-mode"],
    ["Email 2.0", "email-2-0"],
    ["", ""],
  ])("slug of %j", (name, want) => {
    expect(slugify(name)).toBe(want);
  });

  it("appends -2, -3 while the id is taken", () => {
    expect(uniqueId("Local LLM", [])).toBe("local-llm");
    expect(uniqueId("Local LLM", ["local-llm"])).toBe("local-llm-2");
    expect(uniqueId("Local LLM", ["local-llm", "local-llm-2"])).toBe("local-llm-3");
    expect(uniqueId("!!!", ["custom-provider"])).toBe("custom-provider-2");
  });
});

describe("import item identity", () => {
  const providers = [{ provider_id: "a", name: "Same" }, { name: "Same" }, { name: "Same" }, {}, {}];
  it("uses the id, else name and position, else position", () => {
    expect(importItemKeys(providers, "provider_id")).toEqual(["id:a", "name:Same:1", "name:Same:2", "index:3", "index:4"]);
  });
  it("selects by identity, so equal names stay apart", () => {
    const keys = importItemKeys(providers, "provider_id");
    const picked = selectImportItems(providers, "provider_id", new Set([keys[0], keys[2], keys[4]]));
    expect(picked).toEqual([providers[0], providers[2], providers[4]]);
    expect(picked[1]).toBe(providers[2]);
  });
});

describe("dashboard formats", () => {
  it.each([
    [0, "0s"],
    [499, "0s"],
    [45_000, "45s"],
    [59_600, "1m 0s"],
    [200_000, "3m 20s"],
    [3_900_000, "1h 5m"],
    [-5, "0s"],
  ])("duration %d ms", (ms, want) => {
    expect(formatDuration(ms)).toBe(want);
  });
  it.each([
    [0, "0"],
    [-3, "0"],
    [42, "42"],
    [42.25, "42.3"],
    [41.04, "41"],
  ])("wpm %d", (v, want) => {
    expect(formatWPM(v)).toBe(want);
  });
  it("colour hash: h = h*31 + code over unsigned 32 bits, modulo 6", () => {
    // "ab": 97*31+98 = 3105 -> 3105 % 6 = 3.
    expect(modeColourIndex("ab")).toBe(3);
    // A long name overflows 32 bits: computed with BigInt as the reference.
    const name = "Very Long Mode Name For Overflow";
    let h = 0n;
    for (const ch of name) h = (h * 31n + BigInt(ch.charCodeAt(0))) % 2n ** 32n;
    expect(modeColourIndex(name)).toBe(Number(h % 6n));
    expect(modeColourIndex("")).toBe(modeColourIndex("unknown"));
  });
  it.each([
    [0, 100, 0],
    [5, 0, 0],
    [1, 100, 10],
    [50, 100, 50],
    [100, 100, 100],
    [2, 3, 67],
  ])("bar of %d against %d is %d%%", (v, max, want) => {
    expect(barWidth(v, max)).toBe(want);
  });
  it("the last metric on stays on", () => {
    expect(toggleMetric(["count"], "count")).toEqual(["count"]);
    expect(toggleMetric(["count", "total_words"], "count")).toEqual(["total_words"]);
    expect(toggleMetric(["count"], "avg_wpm")).toEqual(["count", "avg_wpm"]);
  });
});

describe("language picker", () => {
  const catalog = [
    { code: "auto", display_name: "Automatic", group: "Top Languages" },
    { code: "en", display_name: "English", group: "Top Languages", search_aliases: ["eng"] },
    { code: "de", display_name: "German", group: "Top Languages", search_aliases: ["deutsch"] },
    { code: "sw", display_name: "Swahili", group: "More Languages", search_aliases: null },
    { code: "fr", display_name: "French", group: "Top Languages" },
  ];

  it("mode picker: the two mode defaults first, catalog groups in order, catalog auto left out", () => {
    const codes = languageOptions(catalog, true, []).map((o) => `${o.group}/${o.code}`);
    expect(codes).toEqual([
      "Mode Defaults/global",
      "Mode Defaults/detect",
      "Top Languages/en",
      "Top Languages/de",
      "Top Languages/fr",
      "More Languages/sw",
    ]);
  });

  it("global picker offers auto in Top Languages", () => {
    const first = languageOptions(catalog, false, [])[0];
    expect(first).toMatchObject({ code: "auto", label: "Auto-detect", group: "Top Languages" });
  });

  it("an English-only model offers only English besides the automatic choices", () => {
    const allowed = modelLanguages({ id: "base.en", english_only: true, allowed_languages: null });
    expect(allowed).toEqual(["en"]);
    expect(languageOptions(catalog, true, allowed).map((o) => o.code)).toEqual(["global", "detect", "en"]);
    expect(languageOptions(catalog, false, allowed).map((o) => o.code)).toEqual(["auto", "en"]);
  });

  it("filters by code, name and aliases", () => {
    const options = languageOptions(catalog, true, []);
    expect(filterLanguageOptions(options, "deutsch").map((o) => o.code)).toEqual(["de"]);
    expect(filterLanguageOptions(options, "inherit").map((o) => o.code)).toEqual(["global"]);
    expect(filterLanguageOptions(options, "SW").map((o) => o.code)).toEqual(["sw"]);
    expect(filterLanguageOptions(options, "zzz")).toEqual([]);
  });
});

describe("model sizes", () => {
  const MB = 1024 * 1024;
  it.each([
    [142 * MB, "~142 MB"],
    [1536 * MB, "~1.5 GB"],
    [12 * 1024 * MB, "~12 GB"],
  ])("%d bytes", (b, want) => {
    expect(approximateSize(b)).toBe(want);
  });
});

describe("command filter", () => {
  const cats = [
    { title: "Core", description: "Start and stop", commands: [{ name: "talvor status", description: "Show state" }, { name: "talvor toggle", description: "Toggle recording" }] },
    { title: "Packages", description: "Rule and mode packages", commands: [{ name: "talvor packages list", description: "List" }] },
  ];
  it("keeps a matching category whole, else only matching commands, and drops empty ones", () => {
    expect(filterCommands(cats, "packages").map((c) => [c.title, c.commands.length])).toEqual([["Packages", 1]]);
    expect(filterCommands(cats, "recording").map((c) => c.commands.map((x) => x.name))).toEqual([["talvor toggle"]]);
    expect(filterCommands(cats, "start").map((c) => c.commands.length)).toEqual([2]);
    expect(filterCommands(cats, "nothing here")).toEqual([]);
  });
});
