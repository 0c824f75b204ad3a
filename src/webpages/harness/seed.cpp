#include "seed.h"

#include <fstream>
#include <string_view>

#include "base/time.h"
#include "history/entry.h"
#include "history/log.h"

namespace talvor::webharness {
namespace {

constexpr std::string_view kConfigAfterModel =
    "language: de\n"
    "max_recording_seconds: 120\n"
    "modes:\n"
    "    - id: standard\n"
    "      name: Standard\n"
    "    - id: notes\n"
    "      name: Notes\n"
    "      language: en\n"
    "      translate: true\n"
    "      prompt: Write it as notes.\n"
    "      apps:\n"
    "        - bundle_id: com.example.notes\n"
    "    - id: mail\n"
    "      name: Mail\n"
    "      apps:\n"
    "        - bundle_id: org.example.browser\n"
    "          url_pattern: \"*.mail.example.com\"\n";

history::Entry Make(std::string mode_id, std::string mode_name, std::string source,
                    std::string text, int minute) {
  history::Entry e;
  e.timestamp = base::Date(2026, 3, 2, 12, minute, 0, 0, base::Location::kUTC);
  e.mode_id = std::move(mode_id);
  e.mode_name = std::move(mode_name);
  e.source = std::move(source);
  e.raw_text = text;
  e.replacement_text = text;
  e.processed_text = std::move(text);
  e.language = "de";
  e.duration_ms = 3000;
  return e;
}

}  // namespace

base::Error WriteSeedConfig(const std::string& path, const std::string& model) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "model: " << model << "\n" << kConfigAfterModel;
  if (!out.flush()) return base::Error::New("harness: cannot write " + path);
  return {};
}

base::Error SeedHistory(history::Log& log) {
  const history::Entry entries[] = {
      Make("standard", "Standard", "voice", "Guten Morgen, das ist ein Test.", 0),
      Make("notes", "Notes", "text", "Shopping list: milk, bread", 5),
      Make("standard", "Standard", "transcribe", "Meeting transcript about the roadmap", 10),
      Make("standard", "Standard", "voice", "<img src=x onerror=\"window.__injected=1\"> markup", 15),
  };
  for (const history::Entry& e : entries) {
    if (auto id = log.AddEntry(e, 0); !id.ok()) return id.error();
  }
  if (auto id = log.AddEntryToInbox(Make("standard", "Standard", "quick_capture",
                                         "Quick idea for later", 20), 0);
      !id.ok()) {
    return id.error();
  }
  return {};
}

}  // namespace talvor::webharness
