import { describe, expect, it } from "vitest";
import { liveModes } from "../settings/live_modes";

describe("liveModes", () => {
  it("local modes first, then enabled community modes that no local mode shadows, each once", () => {
    const local = [
      { id: "standard", name: "Standard" },
      { id: "notes", name: "Notes" },
    ];
    const community = [
      { id: "pkg-a", enabled: true, shadowed: false, mode: { id: "legal", name: "Legal" } },
      { id: "pkg-b", enabled: false, shadowed: false, mode: { id: "medical", name: "Medical" } },
      { id: "pkg-c", enabled: true, shadowed: true, mode: { id: "notes", name: "Notes (community)" } },
      { id: "pkg-d", enabled: true, shadowed: false, mode: { id: "standard", name: "Another Standard" } },
      { id: "pkg-e", enabled: true, shadowed: false, mode: { name: "Poetry" } },
      { id: "pkg-f", enabled: true, shadowed: false, mode: { id: "legal", name: "Legal again" } },
      { id: "pkg-g", enabled: true, shadowed: false },
    ];
    expect(liveModes(local, community)).toEqual([
      { id: "standard", name: "Standard" },
      { id: "notes", name: "Notes" },
      { id: "legal", name: "Legal" },
      { id: "Poetry", name: "Poetry" },
    ]);
  });

  it("copes with missing lists (the service sends null for none)", () => {
    expect(liveModes(undefined, null as never)).toEqual([]);
  });
});
