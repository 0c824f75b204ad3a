#pragma once

// The executable's help text: every subcommand's usage and what it does.

#include <string>

namespace talvor::cli {

std::string helpText();

}  // namespace talvor::cli
