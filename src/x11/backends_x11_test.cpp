// The X11 backends against a private Xvfb. Keys are injected with XTest from a client of the
// test's own; every result is awaited on a channel or condition with a generous bound.

#include <gtest/gtest.h>  // before the X headers, whose macros clash with its names

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/chan.h"
#include "base/main_queue.h"
#include "clipboard/clipboard.h"
#include "config/keynames.h"
#include "hotkey/flags.h"
#include "hotkey/manager.h"
#include "testing/gate.h"
#include "testing/xvfb.h"
#include "x11/backends.h"
#include "x11/display.h"
#include "x11/keymap.h"
#include "x11/select.h"

namespace talvor::x11 {
namespace {

constexpr base::Duration kBound = 10 * base::kSecond;

// The test's own client: XTest keys, windows and grabs, as another application would do them.
class Client {
 public:
  explicit Client(const std::string& name) {
    auto opened = Open(name);
    EXPECT_TRUE(opened.ok()) << opened.error().message();
    if (opened.ok()) display_ = std::move(opened).value();
  }
  Display* d() const { return display_.get(); }
  KeyCode Code(KeySym sym) const { return XKeysymToKeycode(d(), sym); }
  void Key(KeySym sym, bool press) {
    XTestFakeKeyEvent(d(), Code(sym), press, CurrentTime);
    XSync(d(), False);
  }
  void Tap(std::initializer_list<KeySym> chord) {
    for (KeySym s : chord) XTestFakeKeyEvent(d(), Code(s), True, CurrentTime);
    for (auto it = std::rbegin(chord); it != std::rend(chord); ++it) XTestFakeKeyEvent(d(), Code(*it), False, CurrentTime);
    XSync(d(), False);
  }
  bool Down(KeySym sym) {
    char keys[32] = {};
    XQueryKeymap(d(), keys);
    KeyCode kc = Code(sym);
    return (keys[kc / 8] & (1 << (kc % 8))) != 0;
  }

 private:
  DisplayPtr display_;
};

class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    const testing::XvfbServer& server = testing::SharedXvfb();
    if (!server.installed) GTEST_SKIP() << server.problem;
    ASSERT_FALSE(server.display.empty()) << server.problem;
    display_ = server.display;
    client_ = std::make_unique<Client>(display_);
    ASSERT_NE(client_->d(), nullptr);
  }
  std::string display_;
  std::unique_ptr<Client> client_;
};

// ---- selection and accessibility ----

TEST_F(X11Test, AvailableAndTrustedOnlyWithAWorkingDisplay) {
  EXPECT_TRUE(Available(display_));
  EXPECT_FALSE(Available(":4093"));
  auto access = NewAccessibility(display_);
  ASSERT_TRUE(access.ok());
  EXPECT_TRUE((*access)->Trusted());
  auto absent = NewAccessibility(":4093");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE((*absent)->Trusted());
  auto tap = NewKeyTap(":4093");
  ASSERT_FALSE(tap.ok());
  EXPECT_EQ(tap.error().message(), "x11: cannot open display :4093");
}

TEST_F(X11Test, SelectionTakesX11WhenTheDisplayOpensAndHeadlessOtherwise) {
  DesktopLayers none = SelectLayers(":4093");
  EXPECT_FALSE(none.x11);
  EXPECT_EQ(none.key_tap, &hotkey::HeadlessKeyTap());
  EXPECT_EQ(none.registrar, &hotkey::HeadlessRegistrar());
  EXPECT_EQ(none.pasteboard, &clipboard::SystemPasteboard());
  EXPECT_EQ(none.hud, nullptr);

  DesktopLayers x = SelectLayers(display_);
  EXPECT_TRUE(x.x11);
  EXPECT_EQ(x.key_tap, x.own_key_tap.get());
  EXPECT_NE(x.key_tap, &hotkey::HeadlessKeyTap());
  EXPECT_NE(x.workspace, &appactivation::SystemWorkspace());
  EXPECT_NE(x.hud, nullptr);
  EXPECT_TRUE(x.accessibility->Trusted());
}

// ---- key tap ----

TEST_F(X11Test, KeyTapReportsModifiersAsFlagChangesAndKeysWithTheirFlags) {
  auto tap = NewKeyTap(display_);
  ASSERT_TRUE(tap.ok()) << tap.error().message();
  base::Chan<bool> ready(1);
  base::Chan<hotkey::TapEvent> events(64);
  auto session = (*tap)->Start(hotkey::kEventMaskKeyDown | hotkey::kEventMaskKeyUp | hotkey::kEventMaskFlagsChanged,
                               {[&](bool ok) { ready.TrySend(ok); },
                                [&](hotkey::TapSession&, const hotkey::TapEvent& e) { events.TrySend(e); }});
  ASSERT_TRUE(session.ok());
  auto started = ready.RecvFor(kBound);
  ASSERT_TRUE(started.has_value());
  ASSERT_TRUE(*started);

  client_->Key(XK_Shift_L, true);
  EXPECT_EQ((*tap)->CurrentModifierFlags(), hotkey::kFlagShift);
  client_->Tap({XK_k});
  client_->Key(XK_Shift_L, false);
  client_->Tap({XK_Super_L, XK_a});

  struct Want {
    hotkey::TapEventKind kind;
    uint16_t code;
    uint64_t flags;
  };
  const Want want[] = {
      {hotkey::TapEventKind::kFlagsChanged, 0x38, hotkey::kFlagShift},
      {hotkey::TapEventKind::kKeyDown, 0x28, hotkey::kFlagShift},
      {hotkey::TapEventKind::kKeyUp, 0x28, hotkey::kFlagShift},
      {hotkey::TapEventKind::kFlagsChanged, 0x38, 0},
      {hotkey::TapEventKind::kFlagsChanged, 0x37, hotkey::kFlagCmd},
      {hotkey::TapEventKind::kKeyDown, 0x00, hotkey::kFlagCmd},
      {hotkey::TapEventKind::kKeyUp, 0x00, hotkey::kFlagCmd},
      {hotkey::TapEventKind::kFlagsChanged, 0x37, 0},
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    auto got = events.RecvFor(kBound);
    ASSERT_TRUE(got.has_value()) << "event " << i;
    EXPECT_EQ(got->kind, want[i].kind) << "event " << i;
    EXPECT_EQ(got->key_code, want[i].code) << "event " << i;
    EXPECT_EQ(got->flags, want[i].flags) << "event " << i;
  }
  EXPECT_EQ((*tap)->CurrentModifierFlags(), 0u);
  (*session)->Stop();
  (*session)->Stop();
}

const config::Combo kToggle{{config::kOptionKey}, 49};  // option+space
const config::Combo kMode{{config::kCmdKey, config::kShiftKey}, 46};
const config::Combo kCancel{{}, 53};
const config::Combo kSettings{{config::kCmdKey}, 43};
const hotkey::Binding kOption{"option", {}, false};
const hotkey::Binding kCmdShiftK{"cmd+shift+k", config::Combo{{config::kCmdKey, config::kShiftKey}, 40}, true};
const hotkey::Binding kCmdShiftJ{"cmd+shift+j", config::Combo{{config::kCmdKey, config::kShiftKey}, 38}, true};

struct ManagerRig {
  std::unique_ptr<hotkey::KeyTap> tap;
  std::unique_ptr<hotkey::HotkeyRegistrar> registrar;
  std::unique_ptr<hotkey::Manager> manager;
};

ManagerRig MakeManager(const std::string& display, const hotkey::Binding& quick, const hotkey::Binding& push) {
  ManagerRig rig;
  auto tap = NewKeyTap(display);
  auto registrar = NewRegistrar(display);
  EXPECT_TRUE(tap.ok() && registrar.ok());
  if (!tap.ok() || !registrar.ok()) return rig;
  rig.tap = std::move(tap).value();
  rig.registrar = std::move(registrar).value();
  hotkey::Platform platform;
  platform.registrar = rig.registrar.get();
  platform.monitors.tap = rig.tap.get();
  auto m = hotkey::Manager::New(kToggle, kMode, kCancel, kSettings, quick, push, platform);
  EXPECT_TRUE(m.ok()) << m.error().message();
  if (m.ok()) rig.manager = std::move(m).value();
  return rig;
}

TEST_F(X11Test, PushToTalkOnABareOptionHold) {
  ManagerRig rig = MakeManager(display_, kCmdShiftK, kOption);
  ASSERT_NE(rig.manager, nullptr);
  const auto& actions = rig.manager->C();

  // A letter pressed right after the modifier spoils the hold; the quick-capture hold after it
  // is then the first thing the queue hears of.
  client_->Tap({XK_Alt_L, XK_b});
  client_->Key(XK_Super_L, true);
  client_->Key(XK_Shift_L, true);
  client_->Key(XK_k, true);
  auto first = actions.RecvFor(kBound);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, hotkey::ActionQuickCaptureStart);
  client_->Key(XK_k, false);
  client_->Key(XK_Shift_L, false);
  client_->Key(XK_Super_L, false);
  auto stop = actions.RecvFor(kBound);
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(*stop, hotkey::ActionQuickCaptureStop);

  // Held alone past the threshold: start; released: stop.
  client_->Key(XK_Alt_L, true);
  auto start = actions.RecvFor(kBound);
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(*start, hotkey::ActionPushToTalkStart);
  client_->Key(XK_Alt_L, false);
  auto end = actions.RecvFor(kBound);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(*end, hotkey::ActionPushToTalkStop);
}

TEST_F(X11Test, PushToTalkOnACombinationHoldStaysOneHoldThroughRepeats) {
  ManagerRig rig = MakeManager(display_, kCmdShiftJ, kCmdShiftK);
  ASSERT_NE(rig.manager, nullptr);
  const auto& actions = rig.manager->C();
  client_->Key(XK_Super_L, true);
  client_->Key(XK_Shift_L, true);
  client_->Key(XK_k, true);
  auto start = actions.RecvFor(kBound);
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(*start, hotkey::ActionPushToTalkStart);
  // The server's auto-repeat: further presses of the held key.
  client_->Key(XK_k, true);
  client_->Key(XK_k, true);
  client_->Key(XK_k, false);
  auto stop = actions.RecvFor(kBound);
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(*stop, hotkey::ActionPushToTalkStop);
  // The next gesture's start comes next: the repeats started no second hold.
  client_->Key(XK_j, true);
  auto next = actions.RecvFor(kBound);
  client_->Key(XK_j, false);
  client_->Key(XK_Shift_L, false);
  client_->Key(XK_Super_L, false);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(*next, hotkey::ActionQuickCaptureStart);
}

// ---- hotkey registrar ----

TEST_F(X11Test, RegisteredComboFiresOncePerPressWhateverTheLocks) {
  auto registrar = NewRegistrar(display_);
  ASSERT_TRUE(registrar.ok());
  auto toggle = (*registrar)->NewHotkey(kToggle.mods, kToggle.key);
  auto marker = (*registrar)->NewHotkey({config::kOptionKey}, *config::LookupKey("k"));
  ASSERT_TRUE(toggle->Register().ok());
  EXPECT_TRUE(base::Is(toggle->Register(), hotkey::kErrAlreadyRegistered));
  ASSERT_TRUE(marker->Register().ok());

  client_->Tap({XK_Alt_L, XK_space});
  // NumLock and CapsLock on: the grabs of their variants take the chord.
  unsigned num_lock = NumLockMask(client_->d());
  ASSERT_NE(num_lock, 0u);
  XkbLockModifiers(client_->d(), XkbUseCoreKbd, num_lock | LockMask, num_lock | LockMask);
  XSync(client_->d(), False);
  client_->Tap({XK_Alt_L, XK_space});
  XkbLockModifiers(client_->d(), XkbUseCoreKbd, num_lock | LockMask, 0);
  XSync(client_->d(), False);
  // A held key's repeated presses are one key-down.
  client_->Key(XK_Alt_L, true);
  client_->Key(XK_space, true);
  client_->Key(XK_space, true);
  client_->Key(XK_space, false);
  // Without its modifier the key is not the combination.
  client_->Key(XK_Alt_L, false);
  client_->Tap({XK_space});
  client_->Tap({XK_Alt_L, XK_k});

  ASSERT_TRUE(marker->Keydown().RecvFor(kBound).has_value());
  // Every earlier event has been handled once the marker came.
  EXPECT_EQ(toggle->Keydown().Len(), 3u);

  ASSERT_TRUE(toggle->Unregister().ok());
  EXPECT_TRUE(base::Is(toggle->Unregister(), hotkey::kErrNotRegistered));
  // Every variant was released: another client can now take each of them.
  ErrorTrap trap(client_->d());
  for (unsigned lock : {0u, static_cast<unsigned>(LockMask), num_lock, LockMask | num_lock}) {
    XGrabKey(client_->d(), client_->Code(XK_space), Mod1Mask | lock, DefaultRootWindow(client_->d()), True,
             GrabModeAsync, GrabModeAsync);
  }
  EXPECT_EQ(trap.Sync(), 0);
  XUngrabKey(client_->d(), client_->Code(XK_space), AnyModifier, DefaultRootWindow(client_->d()));
  ASSERT_TRUE(marker->Unregister().ok());
}

TEST_F(X11Test, AComboAnotherClientGrabbedFailsToRegister) {
  Display* other = client_->d();
  XGrabKey(other, client_->Code(XK_space), Mod1Mask, DefaultRootWindow(other), True, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  auto registrar = NewRegistrar(display_);
  ASSERT_TRUE(registrar.ok());
  auto hk = (*registrar)->NewHotkey(kToggle.mods, kToggle.key);
  EXPECT_TRUE(base::Is(hk->Register(), hotkey::kErrRegisterFailed));

  auto tap = NewKeyTap(display_);
  ASSERT_TRUE(tap.ok());
  hotkey::Platform platform;
  platform.registrar = registrar->get();
  platform.monitors.tap = tap->get();
  auto m = hotkey::Manager::New(kToggle, kMode, kCancel, kSettings, kCmdShiftK, kOption, platform);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message(), "hotkey: register toggle: failed to register the hotkey");

  // The variants it did get were given back: the grab of the one held stays the other's.
  XUngrabKey(other, client_->Code(XK_space), Mod1Mask, DefaultRootWindow(other));
  XSync(other, False);
  EXPECT_TRUE(hk->Register().ok());
  EXPECT_TRUE(hk->Unregister().ok());
}

// ---- workspace ----

Window MakeAppWindow(Display* d, const char* instance, const char* cls, long pid) {
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  XClassHint hint{const_cast<char*>(instance), const_cast<char*>(cls)};
  XSetClassHint(d, w, &hint);
  if (pid > 0) {
    XChangeProperty(d, w, Intern(d, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
  }
  return w;
}

void Activate(Display* d, Window w) {
  long value = static_cast<long>(w);
  XChangeProperty(d, DefaultRootWindow(d), Intern(d, "_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&value), 1);
  XSync(d, False);
}

TEST_F(X11Test, WorkspaceReportsEachActivationOnceOnTheMainQueue) {
  Display* d = client_->d();
  Window mine = MakeAppWindow(d, "talvor-probe", "TalvorProbe", getpid());
  Window other = MakeAppWindow(d, "editor", "Editor", 0);
  Activate(d, None);

  base::MainQueue main;
  std::thread runner([&] { main.Run(); });
  struct Joiner {
    base::MainQueue& q;
    std::thread& t;
    ~Joiner() {
      q.Stop();
      if (t.joinable()) t.join();
    }
  } joiner{main, runner};
  auto ws = NewWorkspace(display_, main);
  ASSERT_TRUE(ws.ok());
  EXPECT_FALSE((*ws)->Frontmost().has_value());
  base::Chan<appactivation::RunningApp> seen(16);
  base::Chan<bool> on_main(16);
  ASSERT_TRUE((*ws)->ObserveActivations([&](const appactivation::RunningApp& app) {
                      on_main.TrySend(main.OnQueueThread());
                      seen.TrySend(app);
                    }).ok());

  Activate(d, mine);
  auto first = seen.RecvFor(kBound);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->bundle_id, "TalvorProbe");
  EXPECT_EQ(first->name, "TalvorProbe");
  EXPECT_EQ(first->path, std::filesystem::read_symlink("/proc/self/exe").string());

  Activate(d, mine);  // the same window again is no new activation
  Activate(d, other);
  auto second = seen.RecvFor(kBound);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->bundle_id, "Editor");
  EXPECT_EQ(second->path, "");
  EXPECT_EQ(on_main.TryRecv(), std::optional<bool>(true));

  auto front = (*ws)->Frontmost();
  ASSERT_TRUE(front.has_value());
  EXPECT_EQ(front->bundle_id, "Editor");

  ws->reset();
  main.Stop();
  runner.join();
  EXPECT_FALSE(seen.TryRecv().has_value());
  Activate(d, None);
  XDestroyWindow(d, mine);
  XDestroyWindow(d, other);
  XSync(d, False);
}

// ---- paste ----

// A focused window that reads CLIPBOARD as text on each Ctrl+V, as an editor would.
class PasteTarget {
 public:
  explicit PasteTarget(const std::string& display) : client_(display) {
    Display* d = client_.d();
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
    XSelectInput(d, window_, KeyPressMask | StructureNotifyMask);
    XMapWindow(d, window_);
    XEvent e;
    do XWindowEvent(d, window_, StructureNotifyMask, &e);
    while (e.type != MapNotify);
    XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    XSync(d, False);
    EXPECT_TRUE(thread_.Start(d, [this](XEvent& ev) { Handle(ev); }).ok());
  }
  ~PasteTarget() {
    thread_.Stop();
    XDestroyWindow(client_.d(), window_);
    XSync(client_.d(), False);
  }

  // The texts received so far, after at least `count` arrived (or the bound passed).
  std::vector<std::string> Received(size_t count) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, testing::kSyncBound, [&] { return received_.size() >= count; });
    return received_;
  }
  std::vector<unsigned> States() {
    std::lock_guard lock(mu_);
    return states_;
  }

 private:
  void Handle(XEvent& e) {
    Display* d = client_.d();
    if (e.type == KeyPress && XkbKeycodeToKeysym(d, e.xkey.keycode, 0, 0) == XK_v) {
      {
        std::lock_guard lock(mu_);
        states_.push_back(e.xkey.state);
      }
      if (e.xkey.state & ControlMask) {
        XConvertSelection(d, Intern(d, "CLIPBOARD"), Intern(d, "UTF8_STRING"), Intern(d, "PASTED"), window_,
                          e.xkey.time);
        XFlush(d);
      }
    } else if (e.type == SelectionNotify && e.xselection.property != None) {
      auto prop = GetProperty(d, window_, e.xselection.property, true);
      std::lock_guard lock(mu_);
      received_.push_back(prop ? prop->bytes : "");
      cv_.notify_all();
    }
  }

  Client client_;
  Window window_ = None;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> received_;
  std::vector<unsigned> states_;
  EventThread thread_;
};

TEST_F(X11Test, PasteDeliversTheTranscriptAndPutsTheEarlierContentBack) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  for (int i = 0; i < 256; ++i) png.push_back(static_cast<char>(i));
  clipboard::PasteboardSnapshot earlier{{clipboard::PasteboardItem{
      {{std::string(clipboard::kPlainTextType), "earlier text"}, {"image/png", png}}}}};
  auto other_app = NewPasteboard(display_);
  ASSERT_TRUE(other_app.ok());
  (*other_app)->Restore(earlier, false);

  auto board = NewPasteboard(display_);
  auto keys = NewKeySynth(display_);
  ASSERT_TRUE(board.ok() && keys.ok());
  EXPECT_EQ((*board)->ReadText(), std::optional<std::string>("earlier text"));
  EXPECT_EQ((*board)->Snapshot(), earlier);

  PasteTarget target(display_);
  clipboard::Clipboard clip(**board, **keys, [&](base::Duration d) {
    // The editor has read the pasteboard once its text arrived; no fixed wait needed.
    if (d == clipboard::kBeforeRestore) target.Received(1);
  });
  ASSERT_TRUE(clip.Paste("the transcript, naïve", false, false).ok());
  EXPECT_EQ(target.Received(1), std::vector<std::string>{"the transcript, naïve"});

  EXPECT_EQ((*board)->ReadText(), std::optional<std::string>("earlier text"));
  auto after = (*board)->Snapshot();
  EXPECT_EQ(after, earlier);
}

TEST_F(X11Test, TheChordReleasesHeldModifiersForItsLengthOnly) {
  PasteTarget target(display_);
  auto keys = NewKeySynth(display_);
  ASSERT_TRUE(keys.ok());
  client_->Key(XK_Shift_L, true);
  client_->Key(XK_Alt_L, true);
  ASSERT_TRUE((*keys)->PostChord(clipboard::kKeyCodeV, clipboard::kCommandFlag).ok());
  target.Received(0);
  ASSERT_TRUE(testing::WaitUntil([&] { return !target.States().empty(); }));
  EXPECT_EQ(target.States()[0] & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask), static_cast<unsigned>(ControlMask));
  EXPECT_TRUE(client_->Down(XK_Shift_L));
  EXPECT_TRUE(client_->Down(XK_Alt_L));
  EXPECT_FALSE(client_->Down(XK_Control_L));
  client_->Key(XK_Alt_L, false);
  client_->Key(XK_Shift_L, false);
  EXPECT_FALSE((*keys)->PostChord(0xFF, 0).ok());
}

TEST_F(X11Test, PasteboardReadsLongContentInChunks) {
  // An owner that answers with INCR, as owners of large content do.
  Display* d = client_->d();
  Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom clip = Intern(d, "CLIPBOARD"), incr = Intern(d, "INCR"), utf8 = Intern(d, "UTF8_STRING");
  XSetSelectionOwner(d, clip, owner, CurrentTime);
  XSync(d, False);
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "chunk " + std::to_string(i) + "\n";

  auto board = NewPasteboard(display_);
  ASSERT_TRUE(board.ok());
  std::optional<std::string> read;
  std::thread reader([&] { read = (*board)->ReadText(); });

  XEvent e;
  do XNextEvent(d, &e);
  while (e.type != SelectionRequest);
  XSelectionRequestEvent req = e.xselectionrequest;
  ASSERT_EQ(req.target, utf8);
  XSelectInput(d, req.requestor, PropertyChangeMask);
  long size = static_cast<long>(text.size());
  XChangeProperty(d, req.requestor, req.property, incr, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
  XEvent reply{};
  reply.xselection = {SelectionNotify, 0, True, d, req.requestor, req.selection, req.target, req.property, req.time};
  XSendEvent(d, req.requestor, False, NoEventMask, &reply);
  XFlush(d);
  // Each chunk goes once the reader deleted the last one; an empty one ends it.
  size_t sent = 0;
  constexpr size_t kChunk = 4096;
  for (;;) {
    do XNextEvent(d, &e);
    while (!(e.type == PropertyNotify && e.xproperty.state == PropertyDelete && e.xproperty.atom == req.property));
    size_t n = std::min(kChunk, text.size() - sent);
    XChangeProperty(d, req.requestor, req.property, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data() + sent), static_cast<int>(n));
    XFlush(d);
    if (n == 0) break;
    sent += n;
  }
  reader.join();
  XSelectInput(d, req.requestor, NoEventMask);
  XDestroyWindow(d, owner);
  XSync(d, False);
  EXPECT_EQ(read, std::optional<std::string>(text));
}

// The next event `match` accepts, reading nothing else; false once `bound` passes.
template <typename Match>
bool NextEventWithin(Display* d, XEvent& out, Match match, base::Duration bound = kBound) {
  auto deadline = std::chrono::steady_clock::now() + bound.ToChrono();
  for (;;) {
    while (XPending(d) > 0) {
      XNextEvent(d, &out);
      if (match(out)) return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
}

TEST_F(X11Test, PasteboardServesContentLongerThanOneRequestInChunks) {
  Display* d = client_->d();
  const size_t max_request = static_cast<size_t>(std::max(XExtendedMaxRequestSize(d), XMaxRequestSize(d))) * 4;
  std::string text;
  text.reserve(max_request + 4096);
  for (int i = 0; text.size() <= max_request; ++i) text += "line " + std::to_string(i) + "\n";

  auto board = NewPasteboard(display_);
  ASSERT_TRUE(board.ok());
  (*board)->SetText(text, false);

  // A requestor driven by hand, as another application reads a large selection.
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, w, PropertyChangeMask);
  Atom clip = Intern(d, "CLIPBOARD"), incr = Intern(d, "INCR"), utf8 = Intern(d, "UTF8_STRING");
  Atom prop = Intern(d, "TEST_BIG");
  XConvertSelection(d, clip, utf8, prop, w, CurrentTime);
  XFlush(d);
  XEvent e;
  ASSERT_TRUE(NextEventWithin(d, e, [&](const XEvent& ev) { return ev.type == SelectionNotify; }));
  ASSERT_EQ(e.xselection.property, prop);
  auto head = GetProperty(d, w, prop, /*remove=*/true);
  XFlush(d);
  ASSERT_TRUE(head.has_value());
  ASSERT_EQ(head->type, incr);
  ASSERT_EQ(head->longs.size(), 1u);
  EXPECT_EQ(static_cast<size_t>(head->longs[0]), text.size());

  std::string got;
  int chunks = 0;
  for (;;) {
    ASSERT_TRUE(NextEventWithin(d, e, [&](const XEvent& ev) {
      return ev.type == PropertyNotify && ev.xproperty.atom == prop && ev.xproperty.state == PropertyNewValue;
    })) << "stalled after " << got.size() << " bytes";
    auto part = GetProperty(d, w, prop, /*remove=*/true);
    XFlush(d);
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(part->type, utf8);
    if (part->bytes.empty()) break;
    EXPECT_LT(part->bytes.size(), max_request);
    got += part->bytes;
    ++chunks;
  }
  XDestroyWindow(d, w);
  XSync(d, False);
  EXPECT_GT(chunks, 1);
  EXPECT_TRUE(got == text) << "read " << got.size() << " of " << text.size() << " bytes";

  // And the backend's own reader, on another connection, takes it the same way.
  auto other = NewPasteboard(display_);
  ASSERT_TRUE(other.ok());
  std::optional<std::string> again = (*other)->ReadText();
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(*again == text) << "read " << again->size() << " of " << text.size() << " bytes";
}

}  // namespace
}  // namespace talvor::x11
