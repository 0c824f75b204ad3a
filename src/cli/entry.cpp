/*
 * Routes the first process argument. With no argument, the application runs on the default config
 * path. Help and version words are answered here. A table word runs its entry with the remaining
 * words, while a table word without an entry or an unknown word prints an error and returns 1.
 * Matching is exact and case-sensitive, and the first matching table row wins.
 */
#include "cli/entry.h"

#include <fmt/format.h>

#include "base/quote.h"
#include "cli/help.h"

namespace talvor::cli {

int dispatch(std::span<const Subcommand> table, std::span<const std::string> words, IO& io,
             std::string_view version, const std::function<int(const std::string&)>& run_app) {
  if (words.empty()) {
    // An empty optional means defaultConfigPath could not supply a path, and the process ends with
    // 1 before the app starts.
    const std::optional<std::string> path = defaultConfigPath(io);
    if (!path) return 1;
    return run_app(*path);
  }
  const std::string& word = words.front();
  if (word == "help" || word == "-h" || word == "--help") {
    Write(io.out, helpText());
    return 0;
  }
  if (word == "version" || word == "-version" || word == "--version") {
    Write(io.out, fmt::format("{}\n", version));
    return 0;
  }
  for (const Subcommand& sub : table) {
    if (word != sub.word) continue;
    if (!sub.run) {
      Write(io.err, fmt::format("talvor {}: not available in this build\n", word));
      return 1;
    }
    // The entry gets only the words after its own, so "watch add" passes {"add"}.
    return sub.run(std::vector<std::string>(words.begin() + 1, words.end()));
  }
  Write(io.err, fmt::format("unknown subcommand {}\n\n{}", base::Quote(word), helpText()));
  return 1;
}

}  // namespace talvor::cli
