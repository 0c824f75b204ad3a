// History list rules apart from the view: the date filter, paging after deletes, the retention
// limit's "Unlimited" switch.

export type RangeKind = "" | "today" | "this_week" | "custom";

export const bothDatesNeeded = "Choose both start and end dates.";
export const startAfterEnd = "Start date must be on or before end date.";

// The `range` parameter, or the message that stops the request.
export function rangeParam(kind: RangeKind, start: string, end: string): { range: string; error: string } {
  if (kind !== "custom") return { range: kind, error: "" };
  if (!start || !end) return { range: "", error: bothDatesNeeded };
  // Dates arrive as YYYY-MM-DD, which compare as text.
  if (start > end) return { range: "", error: startAfterEnd };
  return { range: `${start}/${end}`, error: "" };
}

// The page to show after deleting `deleted` of the `shown` entries of `page`.
export function pageAfterDelete(page: number, shown: number, deleted: number): number {
  return shown - deleted <= 0 && page > 1 ? page - 1 : page;
}

// The page buttons: every page within two of the current one.
export function pageButtons(page: number, pages: number): number[] {
  const out: number[] = [];
  for (let p = Math.max(1, page - 2); p <= Math.min(pages, page + 2); p++) out.push(p);
  return out;
}

export const defaultRetention = 500;

export function setUnlimited(
  on: boolean,
  limit: number,
  remembered: number,
): { limit: number; remembered: number } {
  if (on) return { limit: 0, remembered: limit > 0 ? limit : remembered };
  return { limit: remembered > 0 ? remembered : defaultRetention, remembered };
}
