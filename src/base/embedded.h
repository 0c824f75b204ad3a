#pragma once

// Files compiled into the program by talvor_embed (cmake/embed.cmake).

#include <span>
#include <string_view>

namespace talvor::base {

struct EmbeddedFile {
  std::string_view name;  // base name of the source file
  std::string_view data;  // its bytes
};

}  // namespace talvor::base

#define TALVOR_DECLARE_EMBEDDED(symbol) \
  namespace talvor::embedded {          \
  std::span<const ::talvor::base::EmbeddedFile> symbol(); \
  }
