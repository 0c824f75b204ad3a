import { describe, expect, it } from "vitest";
import { bothDatesNeeded, pageAfterDelete, pageButtons, rangeParam, setUnlimited, startAfterEnd } from "../settings/history/list_logic";

describe("date filter", () => {
  it.each([
    ["", "", "", { range: "", error: "" }],
    ["today", "", "", { range: "today", error: "" }],
    ["this_week", "", "", { range: "this_week", error: "" }],
    ["custom", "2026-03-01", "", { range: "", error: bothDatesNeeded }],
    ["custom", "", "2026-03-01", { range: "", error: bothDatesNeeded }],
    ["custom", "2026-03-02", "2026-03-01", { range: "", error: startAfterEnd }],
    ["custom", "2026-03-01", "2026-03-01", { range: "2026-03-01/2026-03-01", error: "" }],
    ["custom", "2026-02-28", "2026-03-01", { range: "2026-02-28/2026-03-01", error: "" }],
  ] as const)("%s %s %s", (kind, start, end, want) => {
    expect(rangeParam(kind, start, end)).toEqual(want);
  });
});

describe("paging", () => {
  it("30 entries, page 2 of size 25: deleting its 5 shows page 1", () => {
    expect(pageAfterDelete(2, 5, 5)).toBe(1);
  });
  it.each([
    [2, 5, 4, 2],
    [1, 3, 3, 1],
    [3, 10, 10, 2],
  ])("page %d showing %d, %d deleted: page %d", (page, shown, deleted, want) => {
    expect(pageAfterDelete(page, shown, deleted)).toBe(want);
  });
  it.each([
    [1, 1, [1]],
    [1, 10, [1, 2, 3]],
    [5, 10, [3, 4, 5, 6, 7]],
    [10, 10, [8, 9, 10]],
  ])("buttons around page %d of %d", (page, pages, want) => {
    expect(pageButtons(page, pages)).toEqual(want);
  });
});

describe("Unlimited", () => {
  it("off restores the earlier limit, or 500 when there was none", () => {
    const on = setUnlimited(true, 2000, 0);
    expect(on).toEqual({ limit: 0, remembered: 2000 });
    expect(setUnlimited(false, on.limit, on.remembered).limit).toBe(2000);
    const fromNone = setUnlimited(true, 0, 0);
    expect(setUnlimited(false, fromNone.limit, fromNone.remembered).limit).toBe(500);
  });
});
