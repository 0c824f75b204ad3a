// The configuration store: one reactive state shared by every view, and the operations that
// load, edit and save it.

import { batch, signal } from "@preact/signals";
import * as bridge from "./bridge";
import { errorText, type Json } from "./bridge";
import { checkCompatibility, type SaveConfirmation } from "./compatibility";
import { normalizeUIPreferences, type UIPreferences } from "./ui_preferences";
import { canonicalJSON, chooseLLMBackend, normalizeWorkingCopy, toPayload, type WorkingCopy } from "./working_copy";

export type SaveStatus = "idle" | "saving" | "saved" | "error";

export interface LaunchOnLogin {
  loading: boolean;
  toggling: boolean;
  error: string;
  status: Json;
}

// The preview lists its sections as summaries, each with its key.
function sectionKeys(sections: Json): string[] {
  if (!Array.isArray(sections)) return [];
  return sections.map((x) => (x && typeof x.key === "string" ? x.key : "")).filter((k) => k !== "");
}

export function createSettingsStore() {
  const s = {
    config: signal<WorkingCopy | null>(null),
    appInfo: signal<Json>(null),
    appIconURLs: signal<Record<string, string>>({}),
    transcribeCapabilities: signal<{ ffmpeg_available: boolean }>({ ffmpeg_available: false }),
    llmBackend: signal("none"),
    builtinModes: signal<Json[] | null>(null),
    modelCatalog: signal<Json[] | null>(null),
    languageCatalog: signal<Json[] | null>(null),
    installedApps: signal<Json[] | null>(null),
    launchOnLogin: signal<LaunchOnLogin>({ loading: false, toggling: false, error: "", status: null }),
    modeResolution: signal<Json>(null),
    pendingSaveConfirmation: signal<SaveConfirmation | null>(null),
    importPreview: signal<Json>(null),
    importSections: signal<string[]>([]),
    importBusy: signal(false),
    importError: signal(""),
    importBanner: signal(""),
    rulePackagePreview: signal<Json>(null),
    rulePackageBusy: signal(false),
    rulePackageError: signal(""),
    modePackagePreview: signal<Json>(null),
    modePackageImportContent: signal(""),
    modePackageTransferConflictingBindings: signal(false),
    modePackageBusy: signal(false),
    modePackageError: signal(""),
    communityRulePackages: signal<Json[]>([]),
    communityModePackages: signal<Json[]>([]),
    communityAssetsStatus: signal<{ source: string; message?: string }>({ source: "primary" }),
    cleanupEnabled: signal(true),
    cleanupToggleBusy: signal(false),
    cleanupToggleError: signal(""),
    uiPreferences: signal<UIPreferences>(normalizeUIPreferences(undefined)),
    requestedSection: signal(""),
    saveStatus: signal<SaveStatus>("idle"),
    saveError: signal(""),
  };

  // The payload form of the configuration as last loaded: what the service holds.
  let loadedPayloadJSON = "";
  let saving = false;

  let statusSeq = 0;
  function setStatus(status: SaveStatus, error = "", ms = 0): void {
    const seq = ++statusSeq;
    batch(() => {
      s.saveStatus.value = status;
      s.saveError.value = error;
    });
    if (ms > 0) {
      setTimeout(() => {
        if (seq !== statusSeq) return;
        batch(() => {
          s.saveStatus.value = "idle";
          if (s.saveError.value === error) s.saveError.value = "";
        });
      }, ms);
    }
  }

  function currentPayload(): Json {
    return toPayload(s.config.value!, s.llmBackend.value);
  }

  function applyConfigAnswer(answer: Json): void {
    if (!answer || typeof answer !== "object" || Array.isArray(answer)) {
      throw new Error("invalid configuration answer");
    }
    const hasEnvelope = "config" in answer;
    const raw = hasEnvelope ? answer.config : answer;
    const copy = normalizeWorkingCopy(raw);
    const backend = chooseLLMBackend(raw ?? {});
    batch(() => {
      s.config.value = copy;
      s.pendingSaveConfirmation.value = null;
      s.llmBackend.value = backend;
      if (hasEnvelope) {
        s.communityRulePackages.value = answer.community_rule_packages ?? [];
        s.communityModePackages.value = answer.community_mode_packages ?? [];
        s.transcribeCapabilities.value = {
          ffmpeg_available: answer.transcribe_capabilities?.ffmpeg_available === true,
        };
        s.communityAssetsStatus.value = answer.community_assets_status ?? { source: "primary" };
        s.cleanupEnabled.value = answer.cleanup_enabled !== false;
        s.uiPreferences.value = normalizeUIPreferences(answer.ui_preferences);
      }
    });
    loadedPayloadJSON = canonicalJSON(toPayload(copy, backend));
  }

  async function loadConfig(): Promise<void> {
    applyConfigAnswer(await bridge.bridgeGetConfig());
  }

  // Posts the payload and settles the footer status.
  async function commit(payload: Json): Promise<void> {
    saving = true;
    setStatus("saving");
    try {
      const sentJSON = canonicalJSON(payload);
      const changedSomething = sentJSON !== loadedPayloadJSON;
      const failure = await bridge.bridgeSaveConfig(payload);
      if (failure === "") {
        try {
          await loadConfig();
          setStatus("saved", "", 2000);
        } catch (e) {
          setStatus("error", `Saved, but failed to refresh settings: ${errorText(e)}`, 4000);
        }
        return;
      }
      // An error answer may still have written the file: the reload tells. A payload equal to
      // what was loaded before proves nothing, as a refused save leaves the same document.
      try {
        await loadConfig();
      } catch (e) {
        setStatus("error", `${failure} (refresh failed: ${errorText(e)})`, 4000);
        return;
      }
      if (changedSomething && canonicalJSON(currentPayload()) === sentJSON) {
        setStatus("saved", "", 2000);
      } else {
        setStatus("error", failure, 4000);
      }
    } finally {
      saving = false;
    }
  }

  function workingCopyJSON(): string {
    return canonicalJSON(s.config.value);
  }

  async function save(): Promise<void> {
    if (!s.config.value || saving) return;
    // Without the catalogs the question below cannot be asked, and a save made before they
    // arrive would keep settings the model cannot honour without a word.
    if (!s.modelCatalog.value || !s.languageCatalog.value) {
      await Promise.all([s.modelCatalog.value || loadModelCatalog(), s.languageCatalog.value || loadLanguageCatalog()]);
      if (!s.config.value || saving) return;
    }
    const payload = currentPayload();
    const question = checkCompatibility(payload, s.modelCatalog.value, s.languageCatalog.value, workingCopyJSON());
    if (question) {
      s.pendingSaveConfirmation.value = question;
      setStatus("idle");
      return;
    }
    await commit(payload);
  }

  async function confirmPendingSave(): Promise<void> {
    const question = s.pendingSaveConfirmation.value;
    if (!question || !s.config.value || saving) return;
    if (workingCopyJSON() !== question.workingCopyJSON) {
      const payload = currentPayload();
      const again = checkCompatibility(payload, s.modelCatalog.value, s.languageCatalog.value, workingCopyJSON());
      if (again) {
        s.pendingSaveConfirmation.value = again;
        return;
      }
      s.pendingSaveConfirmation.value = null;
      await commit(payload);
      return;
    }
    s.pendingSaveConfirmation.value = null;
    await commit(question.payload);
  }

  function cancelPendingSave(): void {
    s.pendingSaveConfirmation.value = null;
  }

  // One preference save at a time, in the order asked; a failure keeps the local value.
  let preferenceChain: Promise<void> = Promise.resolve();
  function saveUIPreferences(change: Partial<UIPreferences>): Promise<void> {
    const next = normalizeUIPreferences({ ...s.uiPreferences.value, ...change });
    s.uiPreferences.value = next;
    preferenceChain = preferenceChain.then(() =>
      bridge.bridgeSaveUIPreferences(next).then(
        () => undefined,
        (e) => console.error("ui preferences save failed", e),
      ),
    );
    return preferenceChain;
  }

  async function setCleanupEnabled(enabled: boolean): Promise<void> {
    if (s.cleanupToggleBusy.value) return;
    const previous = s.cleanupEnabled.value;
    batch(() => {
      s.cleanupToggleBusy.value = true;
      s.cleanupToggleError.value = "";
      s.cleanupEnabled.value = enabled;
    });
    try {
      const answer = await bridge.bridgeSetCleanupEnabled(enabled);
      s.cleanupEnabled.value = answer?.enabled === true;
      setStatus("saved", "", 1500);
    } catch (e) {
      const reason = errorText(e);
      batch(() => {
        s.cleanupEnabled.value = previous;
        s.cleanupToggleError.value = reason;
      });
      setStatus("error", reason, 4000);
    } finally {
      s.cleanupToggleBusy.value = false;
    }
  }

  // Read-only loads keep the previous value when they fail.
  async function keepOnFailure<T>(load: () => Promise<T>, apply: (v: T) => void): Promise<void> {
    try {
      apply(await load());
    } catch (e) {
      console.error(e);
    }
  }

  const loadAppInfo = () => keepOnFailure(bridge.bridgeGetAppInfo, (v) => (s.appInfo.value = v));
  const loadModeResolution = () => keepOnFailure(bridge.bridgeGetModeResolution, (v) => (s.modeResolution.value = v));
  const loadModelCatalog = () =>
    keepOnFailure(bridge.bridgeGetModelCatalog, (v) => {
      if (Array.isArray(v)) s.modelCatalog.value = v;
    });
  const loadLanguageCatalog = () =>
    keepOnFailure(bridge.bridgeGetLanguageCatalog, (v) => {
      if (Array.isArray(v)) s.languageCatalog.value = v;
    });
  const loadBuiltinModes = () =>
    keepOnFailure(bridge.bridgeGetBuiltinModes, (v) => {
      if (Array.isArray(v)) s.builtinModes.value = v;
    });
  const loadInstalledApps = () =>
    keepOnFailure(bridge.bridgeGetInstalledApps, (v) => {
      if (Array.isArray(v)) s.installedApps.value = v;
    });

  async function loadLaunchOnLogin(): Promise<void> {
    s.launchOnLogin.value = { ...s.launchOnLogin.value, loading: true };
    try {
      const status = await bridge.bridgeGetLaunchOnLogin();
      s.launchOnLogin.value = { ...s.launchOnLogin.value, loading: false, status };
    } catch (e) {
      s.launchOnLogin.value = { ...s.launchOnLogin.value, loading: false, error: errorText(e) };
    }
  }

  async function setLaunchOnLogin(enabled: boolean): Promise<void> {
    const current = s.launchOnLogin.value;
    if (current.toggling) return;
    s.launchOnLogin.value = { ...current, toggling: true, error: "" };
    try {
      const status = await bridge.bridgeSetLaunchOnLogin(enabled);
      s.launchOnLogin.value = { ...s.launchOnLogin.value, toggling: false, status };
    } catch (e) {
      const carried = e instanceof bridge.BridgeError && e.answer && typeof e.answer === "object" ? e.answer : current.status;
      s.launchOnLogin.value = { ...s.launchOnLogin.value, toggling: false, status: carried, error: errorText(e) };
      const error = errorText(e);
      await loadLaunchOnLogin();
      s.launchOnLogin.value = { ...s.launchOnLogin.value, error };
    }
  }

  async function deleteModel(id: string): Promise<void> {
    const answer = await bridge.bridgeDeleteModel(id);
    if (Array.isArray(answer?.models)) s.modelCatalog.value = answer.models;
  }

  const openLogsFolder = () => bridge.bridgeOpenLogsFolder();

  // Starts one download per path and size; "" until it arrives, and "" for good after a failure.
  const iconRequests = new Set<string>();
  function installedAppIconURL(path: string, size = 64): string {
    if (!path) return "";
    const key = `${size}:${path}`;
    const cached = s.appIconURLs.value[key];
    if (cached !== undefined) return cached;
    if (!iconRequests.has(key)) {
      iconRequests.add(key);
      bridge
        .bridgeInstalledAppIconURL(path, size)
        .catch(() => "")
        .then((url) => (s.appIconURLs.value = { ...s.appIconURLs.value, [key]: url }));
    }
    return "";
  }

  // Portable settings.
  async function exportConfig(): Promise<Json> {
    return bridge.bridgeSaveConfigExport();
  }

  async function previewConfigImport(content: string): Promise<void> {
    batch(() => {
      s.importBusy.value = true;
      s.importError.value = "";
    });
    try {
      const preview = await bridge.bridgePreviewConfigImport(content);
      batch(() => {
        s.importPreview.value = preview;
        s.importSections.value = sectionKeys(preview?.sections);
      });
    } catch (e) {
      s.importError.value = errorText(e);
    } finally {
      s.importBusy.value = false;
    }
  }

  async function applyConfigImport(): Promise<void> {
    const preview = s.importPreview.value;
    if (s.importSections.value.length === 0) {
      s.importError.value = "Select at least one section to import.";
      return;
    }
    batch(() => {
      s.importBusy.value = true;
      s.importError.value = "";
    });
    setStatus("saving");
    try {
      // The service reads the wire form only: page-only fields would be refused.
      const imported = normalizeWorkingCopy(preview?.config);
      const payload = toPayload(imported, typeof imported.llm_backend === "string" ? imported.llm_backend : "");
      const answer = await bridge.bridgeApplyConfigImport(payload, s.importSections.value);
      await loadConfig();
      batch(() => {
        s.importPreview.value = null;
        s.importSections.value = [];
        s.importBanner.value = answer?.banner_message ?? "";
        if (answer?.navigate_to_section) s.requestedSection.value = answer.navigate_to_section;
      });
      setStatus("saved", "", 2000);
    } catch (e) {
      const reason = errorText(e);
      s.importError.value = reason;
      setStatus("error", reason, 4000);
    } finally {
      s.importBusy.value = false;
    }
  }

  function dismissImportPreview(): void {
    batch(() => {
      s.importPreview.value = null;
      s.importSections.value = [];
      s.importError.value = "";
    });
  }

  function clearImportBanner(): void {
    s.importBanner.value = "";
  }

  // Rule packages.
  async function rulePackageStep(run: () => Promise<Json>): Promise<Json> {
    batch(() => {
      s.rulePackageBusy.value = true;
      s.rulePackageError.value = "";
    });
    try {
      const answer = await run();
      // The service names an empty list null.
      if (answer && typeof answer === "object" && "rule_packages" in answer) s.communityRulePackages.value = answer.rule_packages ?? [];
      return answer;
    } catch (e) {
      s.rulePackageError.value = errorText(e);
      return null;
    } finally {
      s.rulePackageBusy.value = false;
    }
  }

  const exportRulePackage = (p: Parameters<typeof bridge.bridgeSaveRulePackageExport>[0]) =>
    rulePackageStep(() => bridge.bridgeSaveRulePackageExport(p));
  async function previewRulePackageImport(content: string): Promise<void> {
    const preview = await rulePackageStep(() => bridge.bridgePreviewRulePackageImport(content));
    if (preview) s.rulePackagePreview.value = preview;
  }
  async function installRulePackage(): Promise<void> {
    const preview = s.rulePackagePreview.value;
    if (!preview) {
      s.rulePackageError.value = "Select a rule package to install.";
      return;
    }
    const answer = await rulePackageStep(() => bridge.bridgeInstallRulePackage(preview.package ?? preview));
    if (answer) s.rulePackagePreview.value = null;
  }
  function dismissRulePackagePreview(): void {
    batch(() => {
      s.rulePackagePreview.value = null;
      s.rulePackageError.value = "";
    });
  }
  const toggleRulePackage = (id: string, enabled: boolean) =>
    rulePackageStep(() => bridge.bridgeToggleRulePackage(id, enabled));
  const deleteRulePackage = (id: string) => rulePackageStep(() => bridge.bridgeDeleteRulePackage(id));

  // Mode packages.
  async function modePackageStep(run: () => Promise<Json>): Promise<Json> {
    batch(() => {
      s.modePackageBusy.value = true;
      s.modePackageError.value = "";
    });
    try {
      const answer = await run();
      if (answer && typeof answer === "object" && "mode_packages" in answer) s.communityModePackages.value = answer.mode_packages ?? [];
      return answer;
    } catch (e) {
      s.modePackageError.value = errorText(e);
      return null;
    } finally {
      s.modePackageBusy.value = false;
    }
  }

  const exportModePackage = (p: Parameters<typeof bridge.bridgeSaveModePackageExport>[0]) =>
    modePackageStep(() => bridge.bridgeSaveModePackageExport(p));
  async function previewModePackageImport(content: string): Promise<void> {
    const preview = await modePackageStep(() =>
      bridge.bridgePreviewModePackageImport(content, s.modePackageTransferConflictingBindings.value),
    );
    if (preview) {
      batch(() => {
        s.modePackagePreview.value = preview;
        s.modePackageImportContent.value = content;
      });
    }
  }
  async function setModePackageTransferConflictingBindings(transfer: boolean): Promise<void> {
    s.modePackageTransferConflictingBindings.value = transfer;
    if (s.modePackagePreview.value) await previewModePackageImport(s.modePackageImportContent.value);
  }
  async function installModePackage(): Promise<void> {
    const preview = s.modePackagePreview.value;
    if (!preview) {
      s.modePackageError.value = "Select a mode package to install.";
      return;
    }
    const answer = await modePackageStep(() =>
      bridge.bridgeInstallModePackage(preview.package ?? preview, s.modePackageTransferConflictingBindings.value),
    );
    if (!answer) return;
    batch(() => {
      if (answer.config) {
        s.config.value = normalizeWorkingCopy(answer.config);
      }
      s.modePackagePreview.value = null;
      s.modePackageImportContent.value = "";
    });
  }
  function dismissModePackagePreview(): void {
    batch(() => {
      s.modePackagePreview.value = null;
      s.modePackageImportContent.value = "";
      s.modePackageError.value = "";
    });
  }
  const toggleModePackage = (id: string, enabled: boolean) =>
    modePackageStep(() => bridge.bridgeToggleModePackage(id, enabled));
  const updateModePackageActivation = (id: string, apps: Json) =>
    modePackageStep(() => bridge.bridgeUpdateModePackageActivation(id, apps));
  const resetModePackageActivation = (id: string) => modePackageStep(() => bridge.bridgeResetModePackageActivation(id));
  const deleteModePackage = (id: string) => modePackageStep(() => bridge.bridgeDeleteModePackage(id));

  return {
    state: s,
    loadConfig,
    save,
    confirmPendingSave,
    cancelPendingSave,
    saveUIPreferences,
    setCleanupEnabled,
    loadAppInfo,
    loadLaunchOnLogin,
    setLaunchOnLogin,
    loadInstalledApps,
    loadModeResolution,
    loadModelCatalog,
    loadLanguageCatalog,
    loadBuiltinModes,
    deleteModel,
    openLogsFolder,
    installedAppIconURL,
    exportConfig,
    previewConfigImport,
    applyConfigImport,
    dismissImportPreview,
    clearImportBanner,
    exportRulePackage,
    previewRulePackageImport,
    installRulePackage,
    dismissRulePackagePreview,
    toggleRulePackage,
    deleteRulePackage,
    exportModePackage,
    previewModePackageImport,
    setModePackageTransferConflictingBindings,
    installModePackage,
    dismissModePackagePreview,
    toggleModePackage,
    updateModePackageActivation,
    resetModePackageActivation,
    deleteModePackage,
  };
}

export type SettingsStore = ReturnType<typeof createSettingsStore>;
