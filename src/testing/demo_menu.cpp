/*
 * Fills the tray through its builders in sequence, so items appear in call order. It keeps handles
 * to the items that later change. ShowDemoState then sets the tray's state from the stored status
 * and rewrites the titles, tooltips and enabled flags of the two context items.
 */
#include "testing/demo_menu.h"

#include "mode/mode.h"

namespace talvor::testing {

DemoMenu BuildDemoMenu(ui::Tray& tray) {
  DemoMenu d;
  tray.AddOpenSettingsItem({});
  tray.AddOpenHistoryItem({});
  // These handles are kept because ShowDemoState retitles them for each state.
  d.dictation = tray.AddContextItem({});
  d.quick_capture = tray.AddContextItem({});
  // A fixed path, not one from the environment, keeps the menu text the same wherever it runs.
  tray.AddExportModesItem("/Users/me/Library/Application Support/Talvor/config.yaml");
  tray.AddCLIPathItem({});
  tray.AddCleanupToggle(true, {});
  tray.AddSeparator();
  d.devices = tray.AddDeviceMenu({"Default", "MacBook Pro Microphone", "USB Audio Interface"}, {});
  d.models = tray.AddModelMenu({{"tiny", false, false}, {"small", true, false}, {"medium", true, true},
                                {"distil-large-v3.5-q4_0", false, false}},
                               "small", {});
  d.history = tray.AddHistoryMenu({});
  d.history->Update({{"Send the quarterly figures to Dana before Friday's review meeting, please.", "Email", {}},
                     {"Buy oat milk", "Dictation", {}}});
  d.history->AddClearItem({});
  // Only inbox gets a name and the enabled flag; calls keeps their defaults, so the menu holds
  // entries of both kinds.
  config::WatchFolder inbox, calls;
  inbox.id = "inbox";
  inbox.name = "Voice Memos";
  inbox.path = "/Users/me/Voice Memos";
  inbox.enabled = true;
  calls.id = "calls";
  calls.path = "/Users/me/Calls";
  d.folders = tray.AddWatchFolderMenu({inbox, calls}, {});
  // The list is taken once. It feeds the mode menu, the status's mode name (the first built-in)
  // and the rebuild below.
  const std::vector<mode::Mode> modes = mode::BuiltinModes();
  d.modes = tray.AddModeMenu(ui::ModeItems(modes), {});
  d.make_default = tray.AddContextItem({});

  d.status.ModeName = modes.front().name;
  d.status.SourceKind = "auto";
  d.status.CurrentApp.bundle_id = "com.apple.mail";
  d.status.CurrentApp.name = "Mail";
  // The rebuild passes the status's mode name as the current mode.
  d.modes->Rebuild(ui::ModeItems(modes), d.status.ModeName);
  d.make_default->Set("Make default for Mail", "Persist the current mode for this app", true);
  return d;
}

bool ShowDemoState(ui::Tray& tray, DemoMenu& d, std::string_view state) {
  // "loading" runs all of the idle setup and then SetLoading on top, so both states show the same
  // item texts.
  if (state == "idle" || state == "loading") {
    tray.SetIdle(d.status);
    d.dictation->Set("Start Dictation", "Start recording with " + d.status.ModeName, true);
    d.quick_capture->Set("Quick Capture", "Record a thought or idea directly into history", true);
    d.dictation->SetEnabled(true);
    d.quick_capture->SetEnabled(true);
    if (state == "loading") tray.SetLoading(d.status);
    return true;
  }
  if (state == "recording") {
    tray.SetRecording(d.status.ForActiveCapture());
    d.dictation->Set("Stop Dictation", "Stop recording and transcribe the captured audio", true);
    d.quick_capture->Set("Stop Recording", "Stop the active recording", true);
    d.dictation->SetEnabled(true);
    d.quick_capture->SetEnabled(true);
    return true;
  }
  if (state == "processing") {
    tray.SetProcessing(d.status.ForActiveCapture());
    d.dictation->Set("Transcribing…", "Talvor is still processing the last dictation", true);
    d.quick_capture->Set("Quick Capture", "Talvor is still processing the last recording", true);
    // While processing, both items are greyed out; in the other states both are enabled.
    d.dictation->SetEnabled(false);
    d.quick_capture->SetEnabled(false);
    return true;
  }
  // An unknown state touches neither the tray nor the items.
  return false;
}

}  // namespace talvor::testing
