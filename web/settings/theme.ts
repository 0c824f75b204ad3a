import type { Theme } from "./ui_preferences";

const darkQuery = "(prefers-color-scheme: dark)";

export function systemIsDark(): boolean {
  return typeof matchMedia === "function" && matchMedia(darkQuery).matches;
}

export function isDark(theme: Theme, systemDark: boolean): boolean {
  return theme === "dark" || (theme === "system" && systemDark);
}

export function applyTheme(theme: Theme): void {
  document.documentElement.classList.toggle("dark", isDark(theme, systemIsDark()));
}

// Calls back when the system appearance changes; returns the unsubscribe.
export function followSystemAppearance(changed: () => void): () => void {
  if (typeof matchMedia !== "function") return () => {};
  const q = matchMedia(darkQuery);
  q.addEventListener("change", changed);
  return () => q.removeEventListener("change", changed);
}
