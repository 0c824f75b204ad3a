// The settings frame: sidebar, header and footer around the current section, the start-up
// sequence, the polling and the save shortcut.

import { useSignal, useSignalEffect } from "@preact/signals";
import { useEffect, useState } from "preact/hooks";
import { bridgeConsumePendingNavigation } from "./bridge";
import { CompatibilityDialog } from "./compatibility_dialog";
import { Footer } from "./footer";
import { Icon, Logo } from "./icons";
import { findSection, sections, startSection, type Section } from "./sections";
import type { SettingsStore } from "./store";
import { applyTheme, followSystemAppearance } from "./theme";
import type { Theme } from "./ui_preferences";
import { CollectionsView } from "./collections/collections_view";
import { HistoryView } from "./history/history_view";
import { TranscribeView } from "./transcribe/transcribe_view";
import { configViews } from "./views";
import { PlaceholderView } from "./views/placeholder";

export const modelPollMs = 1500;
export const navigationPollMs = 400;
const wideQuery = "(min-width: 1024px)";

function useWide(): boolean {
  const [wide, setWide] = useState(() => typeof matchMedia !== "function" || matchMedia(wideQuery).matches);
  useEffect(() => {
    if (typeof matchMedia !== "function") return;
    const q = matchMedia(wideQuery);
    const changed = () => setWide(q.matches);
    q.addEventListener("change", changed);
    return () => q.removeEventListener("change", changed);
  }, []);
  return wide;
}

async function consumeNavigation(go: (key: string) => void): Promise<void> {
  try {
    const answer = await bridgeConsumePendingNavigation();
    if (answer && typeof answer.section === "string" && answer.section) go(answer.section);
  } catch (e) {
    console.error("pending navigation failed", e);
  }
}

function View({ section, store, shown }: { section: Section; store: SettingsStore; shown: boolean }) {
  if (section.key === "history") return <HistoryView store={store} />;
  if (section.key === "collections") return <CollectionsView store={store} shown={shown} />;
  if (section.key === "transcribe") return <TranscribeView store={store} />;
  const Config = configViews[section.key];
  if (Config) return <Config store={store} />;
  return <PlaceholderView section={section} />;
}

const themeButtons: { theme: Theme; label: string; icon: "sun" | "system" | "moon" }[] = [
  { theme: "light", label: "Light mode", icon: "sun" },
  { theme: "system", label: "System", icon: "system" },
  { theme: "dark", label: "Dark mode", icon: "moon" },
];

export function Frame({ store, initialSection }: { store: SettingsStore; initialSection?: string }) {
  const st = store.state;
  const current = useSignal(findSection(initialSection ?? "") ? initialSection! : startSection);
  const visitedAlive = useSignal<string[]>([]);
  const drawerOpen = useSignal(false);
  const wide = useWide();

  const go = (key: string) => {
    if (!findSection(key)) return;
    current.value = key;
    drawerOpen.value = false;
  };

  useEffect(() => {
    let ended = false;
    const stops: (() => void)[] = [];
    applyTheme(st.uiPreferences.value.theme);
    stops.push(followSystemAppearance(() => applyTheme(st.uiPreferences.value.theme)));
    void (async () => {
      try {
        await store.loadConfig();
      } catch (e) {
        console.error("settings: loading the configuration failed", e);
        return;
      }
      if (ended) return;
      applyTheme(st.uiPreferences.value.theme);
      void store.loadAppInfo();
      void store.loadLaunchOnLogin();
      void store.loadBuiltinModes();
      void store.loadModelCatalog();
      void store.loadLanguageCatalog();
      void store.loadModeResolution();
      void consumeNavigation(go);
      const modelTimer = setInterval(() => {
        void store.loadModelCatalog();
        void store.loadModeResolution();
      }, modelPollMs);
      const navigationTimer = setInterval(() => void consumeNavigation(go), navigationPollMs);
      const onKey = (e: KeyboardEvent) => {
        if ((e.metaKey || e.ctrlKey) && !e.altKey && e.key.toLowerCase() === "s") {
          e.preventDefault();
          void store.save();
        }
      };
      window.addEventListener("keydown", onKey);
      stops.push(() => {
        clearInterval(modelTimer);
        clearInterval(navigationTimer);
        window.removeEventListener("keydown", onKey);
      });
    })();
    return () => {
      ended = true;
      stops.forEach((stop) => stop());
    };
  }, []);

  useSignalEffect(() => {
    const requested = st.requestedSection.value;
    if (!requested) return;
    st.requestedSection.value = "";
    go(requested);
  });

  useSignalEffect(() => {
    const key = current.value;
    if (findSection(key)?.keepAlive && !visitedAlive.peek().includes(key)) {
      visitedAlive.value = [...visitedAlive.peek(), key];
    }
    if (key === "modes" && !st.installedApps.peek()) void store.loadInstalledApps();
  });

  if (!st.config.value) {
    return (
      <div class="loading" role="status">
        Loading…
      </div>
    );
  }

  const prefs = st.uiPreferences.value;
  const section = findSection(current.value)!;
  const collapsed = prefs.sidebar_collapsed;
  const sidebarShown = wide ? !collapsed : drawerOpen.value;
  const chooseTheme = (theme: Theme) => {
    applyTheme(theme);
    void store.saveUIPreferences({ theme });
  };
  const toggleSidebar = () => {
    if (wide) void store.saveUIPreferences({ sidebar_collapsed: !collapsed });
    else drawerOpen.value = !drawerOpen.value;
  };
  const question = st.pendingSaveConfirmation.value;

  return (
    <div class={`frame ${wide ? "wide" : "narrow"}`}>
      {sidebarShown && (
        <nav class="sidebar" aria-label="Sections">
          <div class="brand">
            <Logo />
            <span>Talvor</span>
          </div>
          <ul>
            {sections.map((s) => (
              <li key={s.key}>
                <button
                  type="button"
                  class={`nav-item${s.key === section.key ? " active" : ""}`}
                  data-section={s.key}
                  aria-current={s.key === section.key ? "page" : undefined}
                  onClick={() => go(s.key)}
                >
                  {s.label}
                </button>
              </li>
            ))}
          </ul>
        </nav>
      )}
      {!wide && drawerOpen.value && <div class="drawer-backdrop" data-testid="drawer-backdrop" onClick={() => (drawerOpen.value = false)} />}
      <div class="main">
        <header class="header">
          <button
            type="button"
            class="icon-button"
            aria-label={sidebarShown ? "Hide sidebar" : "Show sidebar"}
            title={sidebarShown ? "Hide sidebar" : "Show sidebar"}
            onClick={toggleSidebar}
          >
            <Icon name="sidebar" />
          </button>
          <h1 class="title">{section.label}</h1>
          <div class="theme-buttons" role="group" aria-label="Theme">
            {themeButtons.map((b) => (
              <button
                key={b.theme}
                type="button"
                class={`icon-button${prefs.theme === b.theme ? " active" : ""}`}
                aria-label={b.label}
                aria-pressed={prefs.theme === b.theme}
                title={b.label}
                onClick={() => chooseTheme(b.theme)}
              >
                <Icon name={b.icon} />
              </button>
            ))}
          </div>
        </header>
        <main class="content">
          {sections
            .filter((s) => s.keepAlive && visitedAlive.value.includes(s.key))
            .map((s) => (
              <div key={s.key} class="section-host" hidden={s.key !== section.key}>
                <View section={s} store={store} shown={s.key === section.key} />
              </div>
            ))}
          {!section.keepAlive && (
            <div key={section.key} class="section-host">
              <View section={section} store={store} shown />
            </div>
          )}
        </main>
        <Footer store={store} />
      </div>
      {question && (
        <CompatibilityDialog
          question={question}
          onKeep={() => store.cancelPendingSave()}
          onApply={() => void store.confirmPendingSave()}
        />
      )}
    </div>
  );
}
