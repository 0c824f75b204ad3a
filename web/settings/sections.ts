export interface Section {
  key: string;
  label: string;
  keepAlive: boolean;
}

export const sections: readonly Section[] = [
  { key: "home", label: "Home", keepAlive: false },
  { key: "general", label: "General", keepAlive: false },
  { key: "rules", label: "Rules", keepAlive: false },
  { key: "modes", label: "Modes", keepAlive: false },
  { key: "hotkeys", label: "Hotkeys", keepAlive: false },
  { key: "llm", label: "LLM Cleanup", keepAlive: false },
  { key: "transcribe", label: "Transcribe", keepAlive: true },
  { key: "history", label: "History", keepAlive: true },
  { key: "collections", label: "Collections", keepAlive: true },
  { key: "integrations", label: "Advanced", keepAlive: false },
  { key: "about", label: "About", keepAlive: false },
];

export const startSection = "home";

export function findSection(key: string): Section | undefined {
  return sections.find((s) => s.key === key);
}
