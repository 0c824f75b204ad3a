// @vitest-environment happy-dom
import { render } from "preact";
import { useState } from "preact/hooks";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { captureMessages, HotkeyCaptureField, type CaptureAction } from "../shared/hotkey_capture_field";

let root: HTMLElement;
let value = "";
beforeEach(() => {
  vi.useFakeTimers();
  root = document.createElement("div");
  document.body.append(root);
  value = "";
});
afterEach(async () => {
  render(null, root);
  // Preact runs effects from a timer: flush it while it is still fake. Dropped with the fake
  // clock, it leaves preact's effect queue stuck, and no later effect in this worker ever runs.
  await vi.runOnlyPendingTimersAsync();
  root.remove();
  vi.useRealTimers();
});

function Field(props: { mode?: "combo" | "hold"; start?: CaptureAction; stop?: CaptureAction; initial?: string }) {
  const [v, setV] = useState(props.initial ?? "");
  value = v;
  return <HotkeyCaptureField value={v} onChange={setV} mode={props.mode} onCaptureStart={props.start} onCaptureStop={props.stop} />;
}

const display = () => root.querySelector(".hotkey-display") as HTMLElement;
const message = () => root.querySelector(".hotkey-message")?.textContent ?? "";
const settle = () => vi.advanceTimersByTimeAsync(0);
async function key(type: "keydown" | "keyup", init: KeyboardEventInit) {
  display().dispatchEvent(new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init }));
  await settle();
}
async function startCapture() {
  display().click();
  await settle();
}

describe("HotkeyCaptureField", () => {
  it("captures Option+K in combination mode", async () => {
    const stop = vi.fn(async () => "");
    render(<Field stop={stop} />, root);
    expect(display().textContent).toBe("Click to capture");
    await startCapture();
    expect(display().textContent).toBe(captureMessages.listening);
    await key("keydown", { code: "AltLeft", key: "Alt", altKey: true });
    expect(display().textContent).toBe(captureMessages.listening);
    await key("keydown", { code: "KeyK", key: "k", altKey: true });
    expect(value).toBe("option+k");
    expect(display().textContent).toBe("option+k");
    expect(stop).toHaveBeenCalledTimes(1);
  });

  it("times out 8 s after the last key, each key restarting it", async () => {
    render(<Field />, root);
    await startCapture();
    await vi.advanceTimersByTimeAsync(7000);
    await key("keydown", { code: "ShiftLeft", key: "Shift", shiftKey: true });
    await vi.advanceTimersByTimeAsync(7999);
    expect(root.querySelector(".capturing")).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(root.querySelector(".capturing")).toBeNull();
    expect(message()).toBe(captureMessages.timedOut);
    expect(value).toBe("");
  });

  it("holds a single modifier in hold mode until it is released", async () => {
    render(<Field mode="hold" />, root);
    await startCapture();
    await key("keydown", { code: "AltLeft", key: "Alt", altKey: true });
    expect(value).toBe("");
    await key("keyup", { code: "AltLeft", key: "Alt" });
    expect(value).toBe("option");
  });

  it.each([
    ["combo", { code: "CapsLock", key: "CapsLock" }, captureMessages.capsLock],
    ["combo", { code: "IntlBackslash", key: "§" }, captureMessages.unsupportedCombo],
    ["hold", { code: "IntlBackslash", key: "§" }, captureMessages.unsupportedHold],
  ] as const)("%s mode: an unsupported key keeps capturing with its message", async (mode, event, text) => {
    render(<Field mode={mode} />, root);
    await startCapture();
    await key("keydown", event);
    expect(display().textContent).toBe(text);
    expect(root.querySelector(".capturing")).not.toBeNull();
  });

  it("a failed start shows its message and does not capture", async () => {
    const start = vi.fn(async () => "hotkey manager busy");
    render(<Field start={start} />, root);
    await startCapture();
    expect(root.querySelector(".capturing")).toBeNull();
    expect(message()).toBe("hotkey manager busy");
  });

  it("stops when the field goes away mid-capture", async () => {
    const stop = vi.fn(async () => "");
    render(<Field stop={stop} />, root);
    await startCapture();
    render(null, root);
    expect(stop).toHaveBeenCalledTimes(1);
  });

  it("Cancel ends the capture and runs the stop action; Clear empties the value", async () => {
    const stop = vi.fn(async () => "resume failed");
    render(<Field stop={stop} initial="cmd+k" />, root);
    await startCapture();
    (root.querySelector(".hotkey-action") as HTMLButtonElement).click();
    await settle();
    expect(stop).toHaveBeenCalledTimes(1);
    expect(message()).toBe("resume failed");
    expect(value).toBe("cmd+k");
    (root.querySelector(".hotkey-action") as HTMLButtonElement).click();
    await settle();
    expect(value).toBe("");
    expect(message()).toBe(captureMessages.cleared);
  });
});
