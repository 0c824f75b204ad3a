#pragma once

// The console lines of a download: written at once (unbuffered, like the progress lines of a
// terminal), or nowhere when there is no stream.

#include <cstdio>
#include <string_view>

namespace talvor::models {

class Console {
 public:
  explicit Console(std::FILE* out) : out_(out) {}
  void Print(std::string_view text) const;

 private:
  std::FILE* out_;
};

}  // namespace talvor::models
