#pragma once

// The subcommands' flag parser, GNU style with long flags only: "--name value" or
// "--name=value"; a value flag takes the next word as it is (even one that starts with a dash);
// switches take a value only after "="; flags and positional words mix in any order; a lone
// "--" ends the flags. A single-dash word is a group of one-letter flags, of which only "-h"
// exists. "-h" and "--help" ask for the usage text.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace talvor::cli {

// What Parse does on a malformed flag or a help request.
enum class ErrorHandling {
  // Print the usage text and then the message; the action ends with status 2 (0 for help).
  kStopOnError,
  // Print nothing and hand the error back; help comes back as kErrHelp.
  kReturnError,
};

// The error of -h and --help.
extern const base::Error kErrHelp;

class FlagSet {
 public:
  using Writer = std::function<void(std::string_view)>;

  FlagSet(std::string name, ErrorHandling handling);
  ~FlagSet();
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // The flags; the returned pointers stay valid for the life of the set.
  std::string* String(std::string name, std::string def, std::string help);
  bool* Bool(std::string name, bool def, std::string help);
  std::int64_t* Int(std::string name, std::int64_t def, std::string help);
  // Repeatable; each value may hold several items separated by commas, appended in order.
  std::vector<std::string>* StringList(std::string name, std::string help);

  // Replaces the default usage text ("Usage of <name>:" and the listing).
  void SetUsage(std::function<void()> usage);
  // Where the usage text and messages go; standard error by default.
  void SetOutput(Writer out);
  const Writer& Output() const;

  // Parses the words. With kStopOnError the usage text and the message have been printed when
  // an error comes back; StatusFor tells the action's exit status.
  base::Error Parse(const std::vector<std::string>& args);
  // The exit status of a stop-on-error parse that failed: 0 for help, else 2.
  static int StatusFor(const base::Error& err);

  // The positional words, in order.
  const std::vector<std::string>& Args() const;
  // Whether the flag was set on the command line.
  bool Changed(std::string_view name) const;

  // The list of flags with their help texts, one per line, sorted by name.
  std::string FlagUsages() const;
  // Writes the usage text to the output.
  void Usage();

  const std::string& name() const;

 private:
  struct Flag;
  Flag* Find(std::string_view name);
  Flag& Add(std::string name, std::string help, int kind);
  base::Error Fail(base::Error err);
  base::Error ParseWords(const std::vector<std::string>& args);

  std::string name_;
  ErrorHandling handling_;
  std::vector<std::unique_ptr<Flag>> flags_;
  std::vector<std::string> args_;
  std::function<void()> usage_;
  Writer out_;
};

}  // namespace talvor::cli
