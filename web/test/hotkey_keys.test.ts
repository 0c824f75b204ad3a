import { describe, expect, it } from "vitest";
import { readKeyEvent, releaseMatches } from "../shared/hotkey_keys";

describe("reading a key event", () => {
  // [name, event, combination-mode reading, hold-mode reading]
  it.each([
    ["Alt with KeyK", { code: "KeyK", key: "˚", altKey: true }, "option+k", "option+k"],
    ["Shift with Digit2 and key @", { code: "Digit2", key: "@", shiftKey: true }, "shift+2", "shift+2"],
    ["F13", { code: "F13", key: "F13" }, "f13", "f13"],
    ["Backspace", { code: "Backspace", key: "Backspace" }, "delete", "delete"],
    ["Delete", { code: "Delete", key: "Delete" }, "forward_delete", "forward_delete"],
    ["Enter", { code: "Enter", key: "Enter" }, "return", "return"],
    ["grave accent", { code: "Backquote", key: "`" }, "`", "`"],
    ["all modifiers in order", { code: "KeyA", key: "a", metaKey: true, ctrlKey: true, shiftKey: true, altKey: true }, "option+shift+ctrl+cmd+a", "option+shift+ctrl+cmd+a"],
    ["space", { code: "Space", key: " ", ctrlKey: true }, "ctrl+space", "ctrl+space"],
    ["backslash", { code: "Backslash", key: "\\" }, "\\", "\\"],
    ["page down", { code: "PageDown", key: "PageDown" }, "page_down", "page_down"],
    ["key value when the code is unknown", { code: "", key: "Q" }, "q", "q"],
    ["F-key by value", { code: "", key: "F20" }, "f20", "f20"],
    ["Option alone", { code: "AltLeft", key: "Alt", altKey: true }, "pending", "option"],
    ["Meta alone", { code: "MetaRight", key: "Meta", metaKey: true }, "pending", "cmd"],
    ["Fn alone", { code: "Fn", key: "Fn" }, "pending", "fn"],
    ["Caps Lock", { code: "CapsLock", key: "CapsLock" }, "caps", "caps"],
    ["unsupported key", { code: "IntlBackslash", key: "§" }, "unsupported", "unsupported"],
    ["F21 is not an F-key", { code: "F21", key: "F21" }, "unsupported", "unsupported"],
  ])("%s", (_name, event, combo, hold) => {
    const show = (allow: boolean) => {
      const r = readKeyEvent(event, allow);
      if (r.kind === "complete" || r.kind === "modifier") return r.combo;
      if (r.kind === "unsupported") return r.capsLock ? "caps" : "unsupported";
      return "pending";
    };
    expect(show(false)).toBe(combo);
    expect(show(true)).toBe(hold);
  });
});

describe("releaseMatches", () => {
  it.each([
    [{ code: "AltLeft", key: "Alt" }, "option", true],
    [{ code: "ShiftLeft", key: "Shift" }, "option", false],
    [{ code: "KeyK", key: "k" }, "option+k", true],
    [{ code: "AltLeft", key: "Alt" }, "option+k", false],
    [{ code: "Space", key: " " }, "ctrl+space", true],
    [{ code: "KeyK", key: "k" }, "", false],
  ])("%o ends %s: %s", (event, combo, want) => {
    expect(releaseMatches(event, combo)).toBe(want);
  });
});
