// Requests to the onboarding service. The service checks a per-run token too, which it puts
// into the page like the settings service does.

import { answerText, readPageToken, withToken } from "../shared/token_fetch";

const token = readPageToken("__TALVOR_ONBOARDING_TOKEN__");
const tokenHeader = "X-Talvor-Onboarding-Token";

export class RequestError extends Error {}

async function request(method: "GET" | "POST", path: string, body?: unknown): Promise<any> {
  const init: RequestInit =
    body === undefined
      ? { method }
      : { method, headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) };
  const res = await fetch(path, withToken(tokenHeader, token, init));
  if (!res.ok) throw new RequestError(await answerText(res));
  const text = await res.text();
  return text.trim() ? JSON.parse(text) : null;
}

export const api = {
  status: () => request("GET", "/status"),
  models: () => request("GET", "/models"),
  openAccessibility: () => request("POST", "/accessibility/open"),
  requestMicrophone: () => request("POST", "/microphone/request"),
  choose: (path: string) => request("POST", "/choose", { path }),
  clearChoice: () => request("POST", "/choose/clear"),
  install: (path: string) => request("POST", "/install", { path }),
  activatePath: () => request("POST", "/activate-path"),
  devices: () => request("GET", "/devices"),
  setDevice: (name: string) => request("POST", "/device", { name }),
  hotkeys: () => request("GET", "/hotkeys"),
  saveHotkeys: (h: { toggle: string; push_to_talk: string; cancel: string; mode: string }) =>
    request("POST", "/hotkeys", { toggle: h.toggle, push_to_talk: h.push_to_talk, cancel: h.cancel, mode: h.mode }),
  hotkeyCapture: (active: boolean) => request("POST", "/hotkey-capture", { active }),
  capturerToggle: () => request("POST", "/capturer-toggle"),
  capturerState: () => request("GET", "/capturer-state"),
  complete: () => request("POST", "/complete"),
};

export function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}
