/*
 * Serves and reads the X CLIPBOARD selection through two connections. owner_ is driven by an event
 * thread that answers selection requests, while reads use reader_ synchronously, so a read can
 * wait for an answer even when this process must give it on the other connection. SetText and
 * Restore build the served target list in Own, publish it under mu_ and take ownership. Handle
 * answers TARGETS, TIMESTAMP and content requests; content larger than one request goes out
 * through StartTransfer and Continue as INCR chunks, which the requestor pulls by deleting the
 * property. Reads go through ConvertLocked under read_mu_, which asks the owner, waits for
 * SelectionNotify and gathers INCR chunks.
 */
#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "x11/backends.h"
#include "x11/display.h"

namespace talvor::x11 {
namespace {

// How long a read waits for the owner's answer (and for each chunk of a long one).
constexpr auto kConvertLimit = std::chrono::seconds(1);
// Content longer than one request carries goes out in chunks of this size.
constexpr size_t kIncrChunk = 256 * 1024;

// Targets that describe the selection rather than hold its content.
bool IsMetaTarget(const std::string& name) {
  return name == "TARGETS" || name == "MULTIPLE" || name == "TIMESTAMP" || name == "SAVE_TARGETS" ||
         name == "DELETE" || name == "INSERT_SELECTION" || name == "INSERT_PROPERTY";
}

// The text targets the plain-text type is served under, and which Snapshot folds back into it.
constexpr const char* kTextTargets[] = {"UTF8_STRING", "STRING", "text/plain;charset=utf-8"};

struct Served {
  Atom target;
  std::shared_ptr<const std::string> bytes;  // shared with the transfers still sending it
};

// Content served in chunks: each goes once the requestor deleted the last one, and an empty
// chunk ends it.
struct Transfer {
  Window requestor;
  Atom property;
  Atom type;
  std::shared_ptr<const std::string> bytes;
  // Bytes already written; once sent reaches the size, the next deletion gets the empty closing
  // chunk.
  size_t sent = 0;
};

// Waits on a connection for an event `match` accepts, up to the limit.
template <typename Match>
bool WaitEvent(Display* d, XEvent& out, Match match) {
  // One deadline covers the whole wait. Events that do not match are consumed and discarded. poll
  // then sleeps on the connection's socket for whatever time is left, e.g. 1000 ms minus the time
  // spent draining.
  auto deadline = std::chrono::steady_clock::now() + kConvertLimit;
  for (;;) {
    while (Xlib().XPending(d) > 0) {
      Xlib().XNextEvent(d, &out);
      if (match(out)) return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
}

class X11Pasteboard final : public clipboard::Pasteboard {
 public:
  // Each connection gets its own hidden 1x1 off-screen window watching property changes. The
  // owner's window serves ServerTime, and the reader's window receives converted values and INCR
  // chunk notifications.
  X11Pasteboard(DisplayPtr owner, DisplayPtr reader) : owner_(std::move(owner)), reader_(std::move(reader)) {
    Display* d = owner_.get();
    clipboard_ = Intern(d, "CLIPBOARD");
    targets_ = Intern(d, "TARGETS");
    timestamp_ = Intern(d, "TIMESTAMP");
    atom_ = XA_ATOM;
    stamp_prop_ = Intern(d, "TALVOR_STAMP");
    window_ = Xlib().XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
    Xlib().XSelectInput(d, window_, PropertyChangeMask);
    // The request limit is in 4-byte units, taking the BIG-REQUESTS limit when the server has it
    // (XExtendedMaxRequestSize returns 0 otherwise), turned into bytes minus 256 for the request
    // header; e.g. 65535 units give 261884 bytes.
    max_bytes_ = static_cast<size_t>(
                     std::max(Xlib().XExtendedMaxRequestSize(d), Xlib().XMaxRequestSize(d))) *
                     4 -
                 256;

    Display* r = reader_.get();
    r_clipboard_ = Intern(r, "CLIPBOARD");
    r_incr_ = Intern(r, "INCR");
    r_prop_ = Intern(r, "TALVOR_SELECTION");
    r_window_ = Xlib().XCreateSimpleWindow(r, DefaultRootWindow(r), -10, -10, 1, 1, 0, 0, 0);
    incr_ = Intern(d, "INCR");
    Xlib().XSelectInput(r, r_window_, PropertyChangeMask);
    // The flush makes the reader window and its event mask reach the server before the first read.
    Xlib().XFlush(r);
  }
  // Must run after construction; NewPasteboard returns no pasteboard when it fails.
  base::Error Start() {
    return thread_.Start(owner_.get(), [this](XEvent& e) { Handle(e); });
  }
  ~X11Pasteboard() override { thread_.Stop(); }

  void SetText(std::string_view text, bool) override {
    std::vector<std::pair<std::string, std::string>> types;
    types.emplace_back(std::string(clipboard::kPlainTextType), std::string(text));
    Own(types);
  }

  std::optional<std::string> ReadText() override {
    // UTF8_STRING is tried before STRING; a target that is refused or left unanswered for a second
    // falls through to the next.
    for (const char* target : {"UTF8_STRING", "STRING"}) {
      if (auto bytes = Convert(target)) return bytes;
    }
    return std::nullopt;
  }

  // Reads TARGETS, then converts each content target into a single item. UTF8_STRING is renamed to
  // the plain-text type, and the first reading of any type wins.
  clipboard::PasteboardSnapshot Snapshot() override {
    clipboard::PasteboardSnapshot snap;
    auto list = Convert("TARGETS");
    if (!list) return snap;
    clipboard::PasteboardItem item;
    // read_mu_ is held across all the conversions so no other read interleaves with them.
    std::lock_guard lock(read_mu_);
    // Format 32 data arrives as C longs (see LongBytes), so the target list is read back as longs.
    const long* atoms = reinterpret_cast<const long*>(list->data());
    size_t count = list->size() / sizeof(long);
    std::vector<std::string> names;
    // Names are looked up on the reader connection; a name that comes back empty is skipped below.
    for (size_t i = 0; i < count; ++i) names.push_back(AtomName(reader_.get(), static_cast<Atom>(atoms[i])));
    for (const std::string& name : names) {
      if (name.empty() || IsMetaTarget(name)) continue;
      auto bytes = ConvertLocked(name.c_str());
      if (!bytes) continue;
      std::string type = name == "UTF8_STRING" ? std::string(clipboard::kPlainTextType) : name;
      bool seen = std::any_of(item.types.begin(), item.types.end(), [&](auto& t) { return t.first == type; });
      if (!seen) item.types.emplace_back(type, std::move(*bytes));
    }
    // The other text targets that only repeat the plain text are what Restore serves anyway.
    auto plain = std::find_if(item.types.begin(), item.types.end(),
                              [](auto& t) { return t.first == clipboard::kPlainTextType; });
    if (plain != item.types.end()) {
      std::string text = plain->second;
      // For example, if UTF8_STRING and STRING both hold "hi", only the plain-text entry remains;
      // a STRING with different bytes is kept.
      std::erase_if(item.types, [&](auto& t) {
        return t.first != clipboard::kPlainTextType && t.second == text &&
               std::find(std::begin(kTextTargets), std::end(kTextTargets), t.first) != std::end(kTextTargets);
      });
    }
    if (!item.types.empty()) snap.items.push_back(std::move(item));
    return snap;
  }

  // Items are flattened into one list of types. A type repeated across items is served once, from
  // its first occurrence (see Own).
  void Restore(const clipboard::PasteboardSnapshot& snapshot, bool) override {
    std::vector<std::pair<std::string, std::string>> types;
    for (const auto& item : snapshot.items) {
      for (const auto& t : item.types) types.push_back(t);
    }
    Own(types);
  }

 private:
  // Takes CLIPBOARD with `types` (none: gives it up when it is ours). The plain-text type is
  // served under every text target the snapshot does not carry itself.
  void Own(const std::vector<std::pair<std::string, std::string>>& types) {
    // Explicit targets are collected first so the plain text never shadows one, whatever their
    // order. For example, {plain "hi", STRING "x"} serves STRING as "x", and UTF8_STRING and
    // text/plain;charset=utf-8 as "hi". All of a text's targets share one copy of its bytes.
    thread_.Call([&] {
      Display* d = owner_.get();
      std::vector<Served> served;
      auto has = [&](Atom a) {
        return std::any_of(served.begin(), served.end(), [&](const Served& s) { return s.target == a; });
      };
      std::vector<Atom> explicit_targets;
      for (const auto& t : types) {
        if (t.first != clipboard::kPlainTextType) explicit_targets.push_back(Intern(d, t.first.c_str()));
      }
      auto is_explicit = [&](Atom a) {
        return std::find(explicit_targets.begin(), explicit_targets.end(), a) != explicit_targets.end();
      };
      for (const auto& [type, bytes] : types) {
        if (type != clipboard::kPlainTextType) {
          Atom a = Intern(d, type.c_str());
          if (!has(a)) served.push_back({a, std::make_shared<const std::string>(bytes)});
          continue;
        }
        auto text = std::make_shared<const std::string>(bytes);
        for (const char* name : kTextTargets) {
          Atom a = Intern(d, name);
          if (!is_explicit(a) && !has(a)) served.push_back({a, text});
        }
      }
      {
        std::lock_guard lock(mu_);
        served_ = std::move(served);
      }
      // With no types, only ownership held by this window is given up; served_ is already empty,
      // so requests are refused.
      if (types.empty()) {
        if (Xlib().XGetSelectionOwner(d, clipboard_) == window_)
          Xlib().XSetSelectionOwner(d, clipboard_, None, ServerTime());
      } else {
        // The same time is given to XSetSelectionOwner and returned in TIMESTAMP answers.
        owned_at_ = ServerTime();
        Xlib().XSetSelectionOwner(d, clipboard_, window_, owned_at_);
      }
      // XSync makes the ownership change reach the server before the call ends.
      Xlib().XSync(d, False);
    });
  }

  // A server timestamp, from an empty property change on the hidden window.
  Time ServerTime() {
    // Appending zero bytes still raises PropertyNotify, which carries the server time;
    // XWindowEvent blocks until that event arrives.
    Display* d = owner_.get();
    Xlib().XChangeProperty(d, window_, stamp_prop_, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    Xlib().XWindowEvent(d, window_, PropertyChangeMask, &event);
    return event.xproperty.time;
  }

  void Handle(XEvent& event) {
    if (event.type == PropertyNotify || event.type == DestroyNotify) {
      Continue(event);
      return;
    }
    if (event.type == SelectionClear && event.xselectionclear.selection == clipboard_) {
      std::lock_guard lock(mu_);
      served_.clear();
      return;
    }
    if (event.type != SelectionRequest) return;
    const XSelectionRequestEvent& req = event.xselectionrequest;
    Display* d = owner_.get();
    Atom property = req.property == None ? req.target : req.property;  // obsolete requestors
    bool answered = false;
    {
      std::lock_guard lock(mu_);
      ErrorTrap trap(d);  // the requestor may be gone already
      // With nothing served, or for another selection, answered stays false and the reply carries
      // property None, which is a refusal.
      if (req.selection == clipboard_ && !served_.empty()) {
        if (req.target == targets_) {
          // TARGETS lists TARGETS and TIMESTAMP before the served targets; Xlib takes format 32
          // data as an array of long.
          std::vector<long> atoms{static_cast<long>(targets_), static_cast<long>(timestamp_)};
          for (const Served& s : served_) atoms.push_back(static_cast<long>(s.target));
          Xlib().XChangeProperty(d, req.requestor, property, atom_, 32, PropModeReplace,
                                 reinterpret_cast<const unsigned char*>(atoms.data()),
                                 static_cast<int>(atoms.size()));
          answered = true;
        } else if (req.target == timestamp_) {
          long stamp = static_cast<long>(owned_at_);
          Xlib().XChangeProperty(d, req.requestor, property, XA_INTEGER, 32, PropModeReplace,
                                 reinterpret_cast<const unsigned char*>(&stamp), 1);
          answered = true;
        } else {
          for (const Served& s : served_) {
            if (s.target != req.target) continue;
            // Content larger than max_bytes_ does not fit in one request, so it starts an INCR
            // transfer instead.
            if (s.bytes->size() > max_bytes_) {
              answered = StartTransfer(req.requestor, property, s);
              break;
            }
            Xlib().XChangeProperty(d, req.requestor, property, s.target, 8, PropModeReplace,
                                   reinterpret_cast<const unsigned char*>(s.bytes->data()),
                                   static_cast<int>(s.bytes->size()));
            answered = true;
            break;
          }
        }
      }
      // A reply goes out for every request, so a refused requestor learns of it at once.
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.display = d;
      reply.xselection.requestor = req.requestor;
      reply.xselection.selection = req.selection;
      reply.xselection.target = req.target;
      reply.xselection.property = answered ? property : None;
      reply.xselection.time = req.time;
      Xlib().XSendEvent(d, req.requestor, False, NoEventMask, &reply);
      // Sync makes the server report any error from the property writes or the send now, while the
      // trap is active.
      if (trap.Sync() != 0) {
        // Gone before the answer: nothing will pull the chunks.
        std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == req.requestor && t.property == property; });
      }
    }
  }

  // Announces INCR with the content's size; the requestor's deletions then pull the chunks.
  // Its window is watched before the announcement so that no deletion goes unseen.
  bool StartTransfer(Window requestor, Atom property, const Served& s) {
    Display* d = owner_.get();
    // A repeated request on the same window and property replaces the earlier transfer.
    std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == requestor && t.property == property; });
    // Structure events bring DestroyNotify, which Continue uses to drop the requestor's transfers.
    Xlib().XSelectInput(d, requestor, PropertyChangeMask | StructureNotifyMask);
    long size = static_cast<long>(s.bytes->size());  // a lower bound, as the protocol allows
    Xlib().XChangeProperty(d, requestor, property, incr_, 32, PropModeReplace,
                           reinterpret_cast<const unsigned char*>(&size), 1);
    transfers_.push_back(Transfer{requestor, property, s.target, s.bytes});
    return true;
  }

  // The next chunk of a transfer whose last one the requestor took; a requestor that goes away
  // ends its transfers. A new owner does not: what was promised is sent in full.
  void Continue(const XEvent& event) {
    Display* d = owner_.get();
    if (event.type == DestroyNotify) {
      Window gone = event.xdestroywindow.window;
      std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == gone; });
      return;
    }
    const XPropertyEvent& p = event.xproperty;
    if (p.state != PropertyDelete) return;
    auto it = std::find_if(transfers_.begin(), transfers_.end(),
                           [&](const Transfer& t) { return t.requestor == p.window && t.property == p.atom; });
    if (it == transfers_.end()) return;
    // Example: 600000 bytes with max_bytes_ 261884 go out as 261884, 261884 and 76232 bytes. When
    // sent equals the size, an empty chunk follows and ends the transfer.
    size_t n = std::min({kIncrChunk, max_bytes_, it->bytes->size() - it->sent});
    ErrorTrap trap(d);
    Xlib().XChangeProperty(d, it->requestor, it->property, it->type, 8, PropModeReplace,
                           reinterpret_cast<const unsigned char*>(it->bytes->data() + it->sent),
                           static_cast<int>(n));
    it->sent += n;
    bool failed = trap.Sync() != 0;
    // Only the empty closing chunk or a failed write gets past here.
    if (n > 0 && !failed) return;
    Window requestor = it->requestor;
    transfers_.erase(it);
    bool more = std::any_of(transfers_.begin(), transfers_.end(), [&](const Transfer& t) { return t.requestor == requestor; });
    // The window stops being watched once none of its transfers remain; this is skipped after a
    // failed write.
    if (!more && !failed) {
      ErrorTrap quiet(d);
      Xlib().XSelectInput(d, requestor, NoEventMask);
      quiet.Sync();
    }
  }

  std::optional<std::string> Convert(const char* target) {
    std::lock_guard lock(read_mu_);
    return ConvertLocked(target);
  }

  // Asks the owner for `target` into a property of the reader's window; long answers come in
  // INCR chunks. None when there is no owner, it refuses, or it does not answer in time.
  std::optional<std::string> ConvertLocked(const char* target) {
    Display* r = reader_.get();
    // With no owner, there is no answer to wait for.
    if (Xlib().XGetSelectionOwner(r, r_clipboard_) == None) return std::nullopt;
    // Deleting first keeps a value left from an earlier read from being taken as this answer.
    Xlib().XDeleteProperty(r, r_window_, r_prop_);
    Xlib().XConvertSelection(r, r_clipboard_, Intern(r, target), r_prop_, r_window_, CurrentTime);
    Xlib().XFlush(r);
    XEvent event;
    bool got = WaitEvent(r, event, [&](const XEvent& e) {
      return e.type == SelectionNotify && e.xselection.requestor == r_window_;
    });
    if (!got || event.xselection.property == None) return std::nullopt;
    // Reading with removal deletes the property, which under INCR tells the owner to send the next
    // chunk; the flush sends that deletion now.
    auto prop = GetProperty(r, r_window_, r_prop_, /*remove=*/true);
    Xlib().XFlush(r);
    if (!prop) return std::nullopt;
    // Format 32 values are returned as the raw bytes of the longs from GetProperty, so their width
    // follows the platform's long.
    if (prop->type != r_incr_) return prop->format == 32 ? LongBytes(*prop) : prop->bytes;
    std::string out;
    for (;;) {
      // Each chunk gets its own one-second wait; a timeout discards what was gathered so far.
      bool chunk = WaitEvent(r, event, [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == r_window_ && e.xproperty.atom == r_prop_ &&
               e.xproperty.state == PropertyNewValue;
      });
      if (!chunk) return std::nullopt;
      auto part = GetProperty(r, r_window_, r_prop_, /*remove=*/true);
      Xlib().XFlush(r);
      if (!part) return std::nullopt;
      // An empty chunk marks the end of the transfer.
      if (part->bytes.empty() && part->longs.empty()) return out;
      out += part->format == 32 ? LongBytes(*part) : part->bytes;
    }
  }

  static std::string LongBytes(const Property& p) {
    return std::string(reinterpret_cast<const char*>(p.longs.data()), p.longs.size() * sizeof(long));
  }

  DisplayPtr owner_;
  DisplayPtr reader_;
  Atom clipboard_ = None, targets_ = None, timestamp_ = None, atom_ = None, stamp_prop_ = None;
  Window window_ = None;
  size_t max_bytes_ = 0;
  Atom incr_ = None;
  std::vector<Transfer> transfers_;  // event thread only
  Time owned_at_ = CurrentTime;
  std::mutex mu_;
  // Guarded by mu_; written by Own and on SelectionClear, read by Handle.
  std::vector<Served> served_;

  std::mutex read_mu_;
  Atom r_clipboard_ = None, r_incr_ = None, r_prop_ = None;
  Window r_window_ = None;

  EventThread thread_;  // last: stopped first
};

}  // namespace

// Both connections open the same display. An error from either open, or from starting the event
// thread, is returned in place of a pasteboard.
base::Result<std::unique_ptr<clipboard::Pasteboard>> NewPasteboard(std::string_view display) {
  auto owner = Open(display);
  if (!owner.ok()) return std::move(owner).error();
  auto reader = Open(display);
  if (!reader.ok()) return std::move(reader).error();
  auto board = std::make_unique<X11Pasteboard>(std::move(owner).value(), std::move(reader).value());
  if (base::Error err = board->Start()) return err;
  return std::unique_ptr<clipboard::Pasteboard>(std::move(board));
}

}  // namespace talvor::x11
