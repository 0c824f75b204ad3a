import { describe, expect, it } from "vitest";
import {
  accessibilityHint,
  canFinish,
  microphoneButtonLabel,
  modelHint,
  sizeText,
  stepCounter,
  transition,
  type Status,
  type Step,
  type StepEvent,
} from "../onboarding/logic";

function status(over: Partial<Status> = {}, choice: Record<string, unknown> = {}): Status {
  return {
    accessibility_granted: true,
    microphone_granted: true,
    microphone_status: "authorized",
    selected_path: "multilingual",
    recommended_path: "multilingual",
    choices: [
      {
        id: "multilingual",
        title: "Multilingual",
        description: "",
        model_id: "small",
        model_installed: true,
        model_downloading: false,
        model_download_progress: 0,
        ...choice,
      },
    ],
    ...over,
  };
}

describe("sizeText", () => {
  it.each([
    [1073741824, "~1.0 GB"],
    [10 * 1073741824, "~10 GB"],
    [3113851289, "~2.9 GB"],
    [75572095, "~72 MB"],
    [487621169, "~465 MB"],
    [0, ""],
  ])("%d", (bytes, want) => {
    expect(sizeText(bytes)).toBe(want);
  });
});

describe("step transitions", () => {
  const granted = { bothGranted: true, accepted: false };
  const missing = { bothGranted: false, accepted: false };
  it.each<[Step, StepEvent, { bothGranted: boolean; accepted: boolean }, Step | null]>([
    ["welcome", "next", granted, "model"],
    ["welcome", "next", missing, "accessibility"],
    ["accessibility", "both_granted", granted, "model"],
    ["accessibility", "next", granted, "model"],
    ["accessibility", "next", missing, null],
    ["model", "back", granted, "welcome"],
    ["model", "back", missing, "accessibility"],
    ["model", "choose_without_permissions", missing, "accessibility"],
    ["model", "next", granted, "microphone"],
    ["microphone", "back", granted, "model"],
    ["microphone", "next", granted, "hotkey"],
    ["hotkey", "back", granted, "microphone"],
    ["hotkey", "next", granted, "try"],
    ["try", "back", granted, "hotkey"],
    ["try", "skip", granted, "done"],
    ["try", "continue", granted, null],
    ["try", "continue", { bothGranted: true, accepted: true }, "done"],
    ["done", "back", granted, "hotkey"],
    ["welcome", "back", granted, null],
    ["done", "next", granted, null],
    ["microphone", "skip", granted, null],
  ])("%s --%s--> %s", (from, event, ctx, want) => {
    expect(transition(from, event, ctx)).toBe(want);
  });

  it("counts the steps", () => {
    expect(stepCounter("welcome")).toBe("Step 1 of 7");
    expect(stepCounter("done")).toBe("Step 7 of 7");
  });
});

describe("permissions", () => {
  it.each([
    [true, true, "Accessibility and Microphone access are both ready. Continue to model setup.", true],
    [false, false, "Next stays blocked until both Accessibility and Microphone access are granted.", false],
    [true, false, "Next stays blocked until Microphone access is granted.", false],
    [false, true, "Next stays blocked until Accessibility access is granted.", false],
  ])("accessibility %s, microphone %s", (a, m, hint, finish) => {
    const s = status({ accessibility_granted: a, microphone_granted: m });
    expect(accessibilityHint(s)).toBe(hint);
    expect(canFinish(s, { saving: false, completing: false })).toBe(finish);
  });

  it.each([
    [true, "authorized", "Microphone Ready"],
    [false, "denied", "Open Microphone Settings"],
    [false, "restricted", "Open Microphone Settings"],
    [false, "not_determined", "Request Microphone Access"],
    [false, undefined, "Request Microphone Access"],
  ])("microphone button (granted %s, %s)", (granted, micStatus, label) => {
    expect(microphoneButtonLabel(status({ microphone_granted: granted, microphone_status: micStatus }))).toBe(label);
  });
});

describe("can finish", () => {
  it.each([
    ["installed and idle", status(), { saving: false, completing: false }, true],
    ["no path", status({ selected_path: "" }), { saving: false, completing: false }, false],
    ["not installed", status({}, { model_installed: false }), { saving: false, completing: false }, false],
    ["downloading again", status({}, { model_downloading: true }), { saving: false, completing: false }, false],
    ["saving", status(), { saving: true, completing: false }, false],
    ["completing", status(), { saving: false, completing: true }, false],
    ["unknown path", status({ selected_path: "other" }), { saving: false, completing: false }, false],
  ])("%s", (_name, s, busy, want) => {
    expect(canFinish(s, busy)).toBe(want);
  });

  it("the model hint follows the selected choice", () => {
    const models = [{ id: "small", display_name: "Small", approx_bytes: 1 }];
    expect(modelHint(status(), models)).toBe("Multilingual with Small.");
    expect(modelHint(status({}, { model_installed: false, model_downloading: true, model_download_progress: 0.426 }), models)).toBe(
      "Downloading Small (43%)",
    );
    expect(modelHint(status({}, { model_installed: false }), models)).toBe("Install Small to continue.");
    expect(modelHint(status({ selected_path: "" }), models)).toBe("Select a path to finish first-launch setup.");
  });
});
