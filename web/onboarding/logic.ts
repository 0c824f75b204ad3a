// The onboarding page's derived values and step transitions, apart from the view.

export type Step = "welcome" | "accessibility" | "model" | "microphone" | "hotkey" | "try" | "done";

export const steps: readonly Step[] = ["welcome", "accessibility", "model", "microphone", "hotkey", "try", "done"];

export interface Choice {
  id: string;
  title: string;
  description: string;
  model_id: string;
  model_installed: boolean;
  model_downloading: boolean;
  model_download_progress: number;
  model_download_error?: string;
}

export interface Status {
  needed?: boolean;
  accessibility_granted: boolean;
  microphone_granted: boolean;
  microphone_status?: string;
  selected_path: string;
  recommended_path: string;
  choices: Choice[];
}

export interface ModelEntry {
  id: string;
  display_name: string;
  approx_bytes: number;
  recommended_for?: string;
}

export interface Hotkeys {
  toggle: string;
  push_to_talk: string;
  cancel: string;
  mode: string;
}

export function stepCounter(step: Step): string {
  return `Step ${steps.indexOf(step) + 1} of ${steps.length}`;
}

export function selectedChoice(status: Status | null): Choice | undefined {
  return status?.choices?.find((c) => c.id === status.selected_path);
}

export function selectedModel(status: Status | null, models: ModelEntry[]): ModelEntry | undefined {
  const choice = selectedChoice(status);
  return choice ? models.find((m) => m.id === choice.model_id) : undefined;
}

export function bothGranted(status: Status | null): boolean {
  return !!status && status.accessibility_granted === true && status.microphone_granted === true;
}

export function anyDownloading(status: Status | null): boolean {
  return !!status?.choices?.some((c) => c.model_downloading);
}

export function needsInstall(status: Status | null): boolean {
  const c = selectedChoice(status);
  return !!c && !c.model_installed && !c.model_downloading;
}

export function percent(fraction: number): number {
  return Math.round((fraction || 0) * 100);
}

export function canFinish(status: Status | null, busy: { saving: boolean; completing: boolean }): boolean {
  const c = selectedChoice(status);
  return (
    !!status?.selected_path &&
    bothGranted(status) &&
    !!c &&
    c.model_installed &&
    !c.model_downloading &&
    !busy.saving &&
    !busy.completing
  );
}

export function microphoneButtonLabel(status: Status | null): string {
  if (status?.microphone_granted) return "Microphone Ready";
  const s = status?.microphone_status ?? "unavailable";
  if (s === "denied" || s === "restricted") return "Open Microphone Settings";
  return "Request Microphone Access";
}

export function microphoneHeadline(status: Status | null): string {
  if (status?.microphone_granted) return "Access granted";
  switch (status?.microphone_status ?? "unavailable") {
    case "not_determined":
      return "Permission not requested yet";
    case "denied":
      return "Access denied";
    case "restricted":
      return "Access restricted";
    default:
      return "Status unavailable";
  }
}

export function accessibilityHint(status: Status | null): string {
  const a = !!status?.accessibility_granted;
  const m = !!status?.microphone_granted;
  if (a && m) return "Accessibility and Microphone access are both ready. Continue to model setup.";
  if (!a && !m) return "Next stays blocked until both Accessibility and Microphone access are granted.";
  if (!m) return "Next stays blocked until Microphone access is granted.";
  return "Next stays blocked until Accessibility access is granted.";
}

export function modelHint(status: Status | null, models: ModelEntry[]): string {
  const c = selectedChoice(status);
  const m = selectedModel(status, models);
  if (!c || !m) return "Select a path to finish first-launch setup.";
  if (c.model_installed) return `${c.title} with ${m.display_name}.`;
  if (c.model_downloading) return `Downloading ${m.display_name} (${percent(c.model_download_progress)}%)`;
  return `Install ${m.display_name} to continue.`;
}

const GiB = 1024 * 1024 * 1024;
const MiB = 1024 * 1024;

export function sizeText(bytes: number): string {
  if (!bytes || bytes <= 0) return "";
  if (bytes >= GiB) {
    const g = bytes / GiB;
    return `~${g < 10 ? g.toFixed(1) : Math.round(g).toString()} GB`;
  }
  return `~${Math.round(bytes / MiB)} MB`;
}

export type StepEvent = "next" | "back" | "both_granted" | "choose_without_permissions" | "skip" | "continue";

// The step an event leads to, or null when that event does nothing there. The model step's Next
// is only taken once POST /activate-path succeeded; the done step ends with the completion.
export function transition(from: Step, event: StepEvent, ctx: { bothGranted: boolean; accepted: boolean }): Step | null {
  switch (`${from}:${event}`) {
    case "welcome:next":
      return ctx.bothGranted ? "model" : "accessibility";
    case "accessibility:both_granted":
      return "model";
    case "accessibility:next":
      return ctx.bothGranted ? "model" : null;
    case "model:back":
      return ctx.bothGranted ? "welcome" : "accessibility";
    case "model:choose_without_permissions":
      return "accessibility";
    case "model:next":
      return "microphone";
    case "microphone:back":
      return "model";
    case "microphone:next":
      return "hotkey";
    case "hotkey:back":
      return "microphone";
    case "hotkey:next":
      return "try";
    case "try:back":
      return "hotkey";
    case "try:skip":
      return "done";
    case "try:continue":
      return ctx.accepted ? "done" : null;
    case "done:back":
      return "hotkey";
    default:
      return null;
  }
}
