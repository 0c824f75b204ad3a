/*
 * Keeps the status-bar menu in memory: an item tree, the status item's title, tooltip and sniffed
 * icon, and per-id click counters, all under one mutex with one condition variable. Items and
 * sub-items take ids from one counter that starts at 1, and the click vector grows with it so it
 * can be indexed by id. A click is handed only to a listener already blocked in WaitClick;
 * WaitForListener lets a caller wait for that listener before clicking. Dump prints the whole
 * state as text.
 */
#include "ui/menu_model.h"

#include <utility>

#include "base/quote.h"
#include "base/strings.h"
#include "glyphs/glyphs.h"

namespace talvor::ui {

IconKind SniffImage(std::string_view bytes) {
  // PNG is recognised only by its full eight-byte signature at offset 0.
  if (base::HasPrefix(bytes, "\x89PNG\r\n\x1a\n")) return IconKind::kPNG;
  // Only the first 512 bytes, trimmed of surrounding whitespace, are examined for SVG; an XML
  // declaration counts only when "<svg" appears within them.
  const std::string_view head = base::TrimSpace(bytes.substr(0, 512));
  if (base::HasPrefix(head, "<svg") || (base::HasPrefix(head, "<?xml") && base::Contains(head, "<svg"))) {
    return IconKind::kSVG;
  }
  return IconKind::kNone;
}

// Slot 0 stands for "no item", so click counters can be indexed directly by id.
MenuModel::MenuModel(base::MainQueue& queue) : queue_(queue) { clicks_.resize(1); }

// Closing clicks wakes every WaitClick waiter, and they return false.
MenuModel::~MenuModel() { CloseClicks(); }

void MenuModel::Run(std::function<void()> on_ready, std::function<void()> on_exit) {
  {
    std::lock_guard lock(mu_);
    // `ready_` is set before the ready task starts, so on_ready already sees it as true.
    ready_ = true;
  }
  // on_ready runs on its own thread, so it can block on main-queue work (RunSync) while the queue
  // runs on this thread.
  std::thread ready_task([on_ready = std::move(on_ready)] {
    if (on_ready) on_ready();
  });
  queue_.Run();
  // The queue has stopped by now; joining waits for a ready task that is still running before
  // on_exit runs.
  ready_task.join();
  if (on_exit) on_exit();
}

void MenuModel::Quit() {
  {
    std::lock_guard lock(mu_);
    // Calls are counted so a test can check how many times Quit was called.
    ++quit_calls_;
  }
  queue_.Stop();
}

void MenuModel::SetTitle(std::string_view title) {
  std::lock_guard lock(mu_);
  title_ = title;
}

void MenuModel::SetTooltip(std::string_view tooltip) {
  std::lock_guard lock(mu_);
  tooltip_ = tooltip;
}

void MenuModel::SetIcon(std::string_view bytes, bool template_icon) {
  std::lock_guard lock(mu_);
  icon_.kind = SniffImage(bytes);
  // Bytes that are not an image reset the whole icon, clearing old bytes and the template flag,
  // not only the kind.
  if (icon_.kind == IconKind::kNone) {
    icon_ = StatusIcon{};
    return;
  }
  icon_.bytes = bytes;
  icon_.template_icon = template_icon;
}

ItemId MenuModel::AddItem(std::string_view title, std::string_view tooltip) {
  std::lock_guard lock(mu_);
  MenuNode node;
  // Top-level items and sub-items share one counter, so ids are unique across the whole tree.
  node.id = next_id_++;
  node.title = title;
  node.tooltip = tooltip;
  items_.push_back(std::move(node));
  // `clicks_` keeps `next_id_` slots, so `clicks_[id]` is valid for every id handed out.
  clicks_.resize(next_id_);
  return items_.back().id;
}

void MenuModel::AddSeparator() {
  std::lock_guard lock(mu_);
  MenuNode node;
  // A separator keeps id 0 and gets no click slot; FindLocked skips separators, so a lookup of 0
  // never matches one.
  node.separator = true;
  items_.push_back(std::move(node));
}

ItemId MenuModel::AddSubItem(ItemId parent, std::string_view title, std::string_view tooltip) {
  std::lock_guard lock(mu_);
  MenuNode* p = FindLocked(items_, parent);
  // An unknown parent gives 0 and uses up no id.
  if (p == nullptr) return 0;
  MenuNode node;
  node.id = next_id_++;
  node.title = title;
  node.tooltip = tooltip;
  p->children.push_back(std::move(node));
  clicks_.resize(next_id_);
  return p->children.back().id;
}

template <class F>
void MenuModel::Change(ItemId id, F&& f) {
  std::lock_guard lock(mu_);
  // A change to an unknown id is ignored.
  if (MenuNode* n = FindLocked(items_, id)) f(*n);
}

void MenuModel::SetItemTitle(ItemId id, std::string_view title) {
  Change(id, [&](MenuNode& n) { n.title = title; });
}
void MenuModel::SetItemTooltip(ItemId id, std::string_view tooltip) {
  Change(id, [&](MenuNode& n) { n.tooltip = tooltip; });
}
void MenuModel::SetItemEnabled(ItemId id, bool enabled) {
  Change(id, [&](MenuNode& n) { n.enabled = enabled; });
}
void MenuModel::SetItemChecked(ItemId id, bool checked) {
  Change(id, [&](MenuNode& n) { n.checked = checked; });
}
void MenuModel::SetItemVisible(ItemId id, bool visible) {
  Change(id, [&](MenuNode& n) { n.visible = visible; });
}

bool MenuModel::WaitClick(ItemId id) {
  std::unique_lock lock(mu_);
  // Ids outside the issued range, and a closed menu, return at once, so `clicks_` is indexed only
  // in range.
  if (id <= 0 || id >= next_id_ || clicks_closed_) return false;
  Clicks& c = clicks_[id];
  ++c.waiting;
  // Waking all waiters lets WaitForListener see the new listener.
  cv_.notify_all();
  // `cv_` serves listener arrivals, clicks and closing alike, so the predicate rechecks this
  // item's own slot and the closed flag.
  cv_.wait(lock, [&] { return clicks_[id].given > 0 || clicks_closed_; });
  // AddItem may resize `clicks_` during the wait, so the slot is looked up again instead of
  // through `c`.
  Clicks& after = clicks_[id];
  --after.waiting;
  // A click given before closing is still taken and returns true; only a wait with no click ends
  // with false.
  if (after.given > 0) {
    --after.given;
    return true;
  }
  return false;
}

void MenuModel::CloseClicks() {
  std::lock_guard lock(mu_);
  clicks_closed_ = true;
  cv_.notify_all();
}

bool MenuModel::Click(ItemId id) {
  std::lock_guard lock(mu_);
  const MenuNode* n = FindLocked(items_, id);
  // Hidden, greyed or unknown items, and a closed menu, take no click.
  if (n == nullptr || !n->visible || !n->enabled || clicks_closed_) return false;
  Clicks& c = clicks_[id];
  // `waiting - given` counts listeners not yet served: one listener with one click already given
  // makes 0, so a second click is dropped.
  if (c.waiting - c.given <= 0) return false;  // nobody waits: dropped
  ++c.given;
  cv_.notify_all();
  return true;
}

bool MenuModel::WaitForListener(ItemId id, base::Duration timeout) {
  std::unique_lock lock(mu_);
  if (id <= 0 || id >= next_id_) return false;
  // wait_for returns the predicate's final value, so a listener that arrives right at the timeout
  // still yields true.
  return cv_.wait_for(lock, timeout.ToChrono(), [&] {
    const Clicks& c = clicks_[id];
    return c.waiting - c.given > 0;
  });
}

// Depth first: each node is checked before its children, and its children before its later
// siblings.
MenuNode* MenuModel::FindLocked(std::vector<MenuNode>& nodes, ItemId id) {
  for (MenuNode& n : nodes) {
    if (!n.separator && n.id == id) return &n;
    if (MenuNode* c = FindLocked(n.children, id)) return c;
  }
  return nullptr;
}

const MenuNode* MenuModel::FindLocked(const std::vector<MenuNode>& nodes, ItemId id) const {
  for (const MenuNode& n : nodes) {
    if (!n.separator && n.id == id) return &n;
    if (const MenuNode* c = FindLocked(n.children, id)) return c;
  }
  return nullptr;
}

namespace {

const MenuNode* FindTitle(const std::vector<MenuNode>& nodes, std::string_view title) {
  for (const MenuNode& n : nodes) {
    if (!n.separator && n.title == title) return &n;
    if (const MenuNode* c = FindTitle(n.children, title)) return c;
  }
  return nullptr;
}

// The glyph file whose drawing these bytes are, or "".
std::string GlyphName(std::string_view bytes) {
  // Compares against the bytes of the three named glyphs; a glyph whose bytes fail to load is
  // skipped.
  for (std::string_view state : {"idle", "recording", "processing"}) {
    auto b = glyphs::Bytes(state);
    if (b.ok() && *b == bytes) return glyphs::FileName(state);
  }
  return "";
}

void DumpNodes(std::string& out, const std::vector<MenuNode>& nodes, int depth, const DumpOptions& opts) {
  for (const MenuNode& n : nodes) {
    // A hidden node is skipped together with its children unless `opts.hidden` is set.
    if (!n.visible && !opts.hidden) continue;
    // Two spaces per level, so a child of a top-level item starts with two spaces.
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    if (n.separator) {
      out += "----\n";
      continue;
    }
    base::AppendQuote(out, n.title);
    // Marks follow a fixed order: submenu arrow, checked, greyed, hidden, then tooltip.
    if (!n.children.empty()) out += " ▸";
    if (n.checked) out += " checked";
    if (!n.enabled) out += " greyed";
    if (!n.visible) out += " hidden";
    if (!n.tooltip.empty()) {
      out += " tip=";
      base::AppendQuote(out, n.tooltip);
    }
    out += '\n';
    DumpNodes(out, n.children, depth + 1, opts);
  }
}

}  // namespace

ItemId MenuModel::Find(std::string_view title) const {
  std::lock_guard lock(mu_);
  const MenuNode* n = FindTitle(items_, title);
  return n == nullptr ? 0 : n->id;
}

ItemId MenuModel::Child(ItemId parent, std::size_t index) const {
  std::lock_guard lock(mu_);
  const MenuNode* p = FindLocked(items_, parent);
  if (p == nullptr || index >= p->children.size()) return 0;
  return p->children[index].id;
}

std::string MenuModel::Dump(DumpOptions opts) const {
  std::lock_guard lock(mu_);
  std::string out = "icon: ";
  switch (icon_.kind) {
    case IconKind::kNone:
      out += "none";
      break;
    case IconKind::kSVG:
    case IconKind::kPNG: {
      // Known glyph bytes print the file name; other bytes print the kind and size, for example
      // "png, 10 bytes".
      const std::string glyph = GlyphName(icon_.bytes);
      if (!glyph.empty()) {
        out += glyph;
      } else {
        out += icon_.kind == IconKind::kSVG ? "svg, " : "png, ";
        out += std::to_string(icon_.bytes.size()) + " bytes";
      }
      if (icon_.template_icon) out += " (template)";
      break;
    }
  }
  out += "\ntitle: ";
  base::AppendQuote(out, title_);
  out += "\ntooltip: ";
  base::AppendQuote(out, tooltip_);
  out += '\n';
  DumpNodes(out, items_, 0, opts);
  return out;
}

std::vector<MenuNode> MenuModel::Items() const {
  std::lock_guard lock(mu_);
  // The tree is returned by value, so the caller's copy does not change with later edits.
  return items_;
}

MenuNode MenuModel::Item(ItemId id) const {
  std::lock_guard lock(mu_);
  const MenuNode* n = FindLocked(items_, id);
  // An unknown id gives a default node, whose id is 0.
  return n == nullptr ? MenuNode{} : *n;
}

std::string MenuModel::title() const {
  std::lock_guard lock(mu_);
  return title_;
}
std::string MenuModel::tooltip() const {
  std::lock_guard lock(mu_);
  return tooltip_;
}
StatusIcon MenuModel::icon() const {
  std::lock_guard lock(mu_);
  return icon_;
}
int MenuModel::quit_calls() const {
  std::lock_guard lock(mu_);
  return quit_calls_;
}
bool MenuModel::ready() const {
  std::lock_guard lock(mu_);
  return ready_;
}

}  // namespace talvor::ui
