// @vitest-environment happy-dom
import { render } from "preact";
import { afterEach, describe, expect, it } from "vitest";
import { StageView } from "../settings/history/stage_view";

let root: HTMLElement;
afterEach(() => {
  render(null, root);
  root.remove();
});

describe("StageView", () => {
  it("shows the stages with their parts, as text", () => {
    root = document.createElement("div");
    document.body.append(root);
    render(
      <StageView
        entry={{
          raw_text: "hello <b>wrld</b>",
          replacement_text: "hello <b>world</b>",
          processed_text: '<img src=x onerror="window.__ran=1"> hello',
          global_replacements: [{ from: "wrld", to: "world" }],
        }}
      />,
      root,
    );
    expect([...root.querySelectorAll(".stage h4")].map((h) => h.textContent)).toEqual([
      "Raw Transcript",
      "After Replacements",
      "Final Output",
    ]);
    expect(root.querySelector('[data-stage="replacements"] .stage-summary')!.textContent).toBe(
      "2 replacement edits from 1 active rule",
    );
    const replaced = root.querySelector('[data-stage="replacements"] .part-replaced')!;
    expect(replaced.textContent).toBe("worldGlobal");
    expect(replaced.getAttribute("title")).toBe("Global rule: wrld -> world");
    expect(root.querySelector("img, b")).toBeNull();
  });
});
