/*
 * Parses command-line flags for the subcommands. Callers register string, bool, int and list
 * flags, each of which returns a pointer into storage the FlagSet owns, and then call Parse on the
 * words. Parse collects positional words into Args, treats everything after "--" as positional,
 * and returns an error for the first bad word. Under kStopOnError, Fail also prints the usage and
 * the message. Each Flag sits behind a unique_ptr, so the returned pointers survive later
 * registrations. StatusFor maps help to 0 and any other failure to 2.
 */
#include "cli/flags.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "base/quote.h"

namespace talvor::cli {

// A sentinel compared with base::Is. Fail prints no message for it, and StatusFor maps it to 0.
const base::Error kErrHelp = base::NewError("flag: help requested");

namespace {
enum Kind { kString, kBool, kInt, kList };

// Bool flags have no type name, and FlagUsages never asks for one.
const char* TypeName(int kind) {
  switch (kind) {
    case kString:
      return "string";
    case kInt:
      return "int";
    case kList:
      return "strings";
    default:
      return "";
  }
}

// Go's strconv.ParseBool.
bool ParseBool(std::string_view s, bool& out) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(std::begin(kTrue), std::end(kTrue), s) != std::end(kTrue)) return out = true, true;
  if (std::find(std::begin(kFalse), std::end(kFalse), s) != std::end(kFalse)) return out = false, true;
  return false;
}

// A leading '+' is dropped because from_chars rejects it, and "+-5" is refused. Trailing text or
// an out-of-range value fails, e.g. "12x" stops at 'x', so p != end.
bool ParseInt(std::string_view s, std::int64_t& out) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return false;
  }
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end;
}
}  // namespace

struct FlagSet::Flag {
  std::string name;
  std::string help;
  int kind = kString;
  bool changed = false;
  std::string def_text;  // shown in the listing when not empty
  std::string str;
  bool boolean = false;
  std::int64_t integer = 0;
  std::vector<std::string> list;
};

FlagSet::FlagSet(std::string name, ErrorHandling handling)
    : name_(std::move(name)), handling_(handling) {
  out_ = [](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); };
}

FlagSet::~FlagSet() = default;

// Duplicate names are not checked, and Find returns the first flag registered under a name.
FlagSet::Flag& FlagSet::Add(std::string name, std::string help, int kind) {
  auto f = std::make_unique<Flag>();
  f->name = std::move(name);
  f->help = std::move(help);
  f->kind = kind;
  flags_.push_back(std::move(f));
  return *flags_.back();
}

std::string* FlagSet::String(std::string name, std::string def, std::string help) {
  Flag& f = Add(std::move(name), std::move(help), kString);
  // The default is shown quoted, and only when it is non-empty; an empty default adds no "(default
  // ...)" to the listing.
  if (!def.empty()) f.def_text = base::Quote(def);
  f.str = std::move(def);
  return &f.str;
}

bool* FlagSet::Bool(std::string name, bool def, std::string help) {
  Flag& f = Add(std::move(name), std::move(help), kBool);
  if (def) f.def_text = "true";
  f.boolean = def;
  return &f.boolean;
}

std::int64_t* FlagSet::Int(std::string name, std::int64_t def, std::string help) {
  Flag& f = Add(std::move(name), std::move(help), kInt);
  if (def != 0) f.def_text = std::to_string(def);
  f.integer = def;
  return &f.integer;
}

// Lists start empty and take no default.
std::vector<std::string>* FlagSet::StringList(std::string name, std::string help) {
  return &Add(std::move(name), std::move(help), kList).list;
}

void FlagSet::SetUsage(std::function<void()> usage) { usage_ = std::move(usage); }
void FlagSet::SetOutput(Writer out) { out_ = std::move(out); }
const FlagSet::Writer& FlagSet::Output() const { return out_; }
const std::vector<std::string>& FlagSet::Args() const { return args_; }
const std::string& FlagSet::name() const { return name_; }

FlagSet::Flag* FlagSet::Find(std::string_view name) {
  for (auto& f : flags_) {
    if (f->name == name) return f.get();
  }
  return nullptr;
}

bool FlagSet::Changed(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->name == name) return f->changed;
  }
  return false;
}

// Rows are sorted by name, and each head is padded to the widest head plus three spaces. For
// example, "  --config string" (17) gets 3 spaces and "  --llm string" (14) gets 6.
std::string FlagSet::FlagUsages() const {
  std::vector<const Flag*> sorted;
  for (const auto& f : flags_) sorted.push_back(f.get());
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::vector<std::string> heads;
  size_t width = 0;
  for (const Flag* f : sorted) {
    std::string head = "  --" + f->name;
    if (f->kind != kBool) head += std::string(" ") + TypeName(f->kind);
    width = std::max(width, head.size());
    heads.push_back(std::move(head));
  }
  std::string out;
  for (size_t i = 0; i < sorted.size(); ++i) {
    out += heads[i];
    out.append(width - heads[i].size() + 3, ' ');
    out += sorted[i]->help;
    if (!sorted[i]->def_text.empty()) out += " (default " + sorted[i]->def_text + ")";
    out += '\n';
  }
  return out;
}

void FlagSet::Usage() {
  if (usage_) {
    usage_();
    return;
  }
  // Without a custom usage, this prints "Usage of <name>:" followed by the flag list through out_.
  out_("Usage of " + name_ + ":\n");
  out_(FlagUsages());
}

// Under any other handling, the error is only returned.
base::Error FlagSet::Fail(base::Error err) {
  if (handling_ == ErrorHandling::kStopOnError) {
    Usage();
    if (!base::Is(err, kErrHelp)) out_(err.message() + "\n");
  }
  return err;
}

int FlagSet::StatusFor(const base::Error& err) { return base::Is(err, kErrHelp) ? 0 : 2; }

base::Error FlagSet::Parse(const std::vector<std::string>& args) {
  // Only the positional words are reset; flag values and changed marks from an earlier Parse
  // remain.
  args_.clear();
  if (base::Error err = ParseWords(args)) return Fail(std::move(err));
  return {};
}

base::Error FlagSet::ParseWords(const std::vector<std::string>& args) {
  auto set = [](Flag& f, std::string_view value) -> base::Error {
    switch (f.kind) {
      case kString:
        f.str = std::string(value);
        break;
      case kBool:
        if (!ParseBool(value, f.boolean)) {
          return base::Errorf("invalid argument {} for \"--{}\" flag: not a boolean", base::Quote(value), f.name);
        }
        break;
      case kInt:
        if (!ParseInt(value, f.integer)) {
          return base::Errorf("invalid argument {} for \"--{}\" flag: not an integer", base::Quote(value), f.name);
        }
        break;
      case kList: {
        // The first assignment replaces the list and later ones append, so "--x a,b --x c" gives
        // a, b, c. Empty pieces are kept: "a,,b" gives three entries, and an empty value gives one
        // empty entry.
        if (!f.changed) f.list.clear();
        size_t start = 0;
        while (true) {
          size_t comma = value.find(',', start);
          f.list.emplace_back(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
          if (comma == std::string_view::npos) break;
          start = comma + 1;
        }
        break;
      }
    }
    f.changed = true;
    return {};
  };

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // A lone "-" and any word not starting with a dash are positional.
    if (word.size() < 2 || word[0] != '-') {
      args_.push_back(word);
      continue;
    }
    if (word == "--") {
      // Everything after "--" is positional, even words that start with a dash.
      args_.insert(args_.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      return {};
    }
    if (word[1] != '-') {
      // A group of one-letter flags: none exists but -h.
      for (size_t j = 1; j < word.size(); ++j) {
        if (word[j] == 'h') return kErrHelp;
        return base::Errorf("unknown shorthand flag: '{}' in {}", word[j], word);
      }
      continue;
    }
    std::string_view body = std::string_view(word).substr(2);
    // "--", handled above, is the only word allowed to end here; "---x" and "--=x" are bad syntax.
    if (body.empty() || body.front() == '-' || body.front() == '=') {
      return base::Errorf("bad flag syntax: {}", word);
    }
    size_t eq = body.find('=');
    std::string_view name = body.substr(0, eq);
    Flag* f = Find(name);
    if (!f) {
      // --help means help only when no flag named help is registered.
      if (name == "help") return kErrHelp;
      return base::Errorf("unknown flag: --{}", name);
    }
    // "--name=value" takes everything after the first '=', which may be empty. A bool given this
    // way must parse, so "--v=yes" fails.
    if (eq != std::string_view::npos) {
      if (base::Error err = set(*f, body.substr(eq + 1))) return err;
    } else if (f->kind == kBool) {
      f->boolean = true;
      f->changed = true;
    } else if (i + 1 < args.size()) {
      if (base::Error err = set(*f, args[++i])) return err;
    } else {
      return base::Errorf("flag needs an argument: {}", word);
    }
  }
  return {};
}

}  // namespace talvor::cli
