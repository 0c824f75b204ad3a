// The subcommands' flag parser. The input is the argument vector, words separated by 0x00;
// the first byte picks the error handling (stop on error prints the usage text).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flags.h"

using talvor::cli::ErrorHandling;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ErrorHandling handling =
      (data[0] & 1) ? ErrorHandling::kStopOnError : ErrorHandling::kReturnError;
  std::vector<std::string> words(1);
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  talvor::cli::FlagSet fs("fuzz", handling);
  std::string printed;
  fs.SetOutput([&printed](std::string_view s) { printed += s; });
  fs.String("mode", "", "mode to use");
  fs.String("output", "-", "where to write");
  fs.Bool("json", false, "print JSON");
  fs.Bool("no-llm", false, "skip the clean-up");
  fs.Int("limit", 10, "how many");
  fs.StringList("format", "formats, repeatable");
  const talvor::base::Error err = fs.Parse(words);
  if (err) (void)talvor::cli::FlagSet::StatusFor(err);
  // Positional words are words of the input.
  if (fs.Args().size() > words.size()) __builtin_trap();
  (void)fs.Changed("mode");
  (void)fs.FlagUsages();
  return 0;
}
