#pragma once

// The platform decoder for compressed and container formats: the file's first audio stream as
// mono float samples at 16 kHz, with the texts of the media framework it stands in for
// ("avfoundation: ..."). The package adds "audiofile: ".

#include <string>
#include <vector>

#include "base/result.h"

namespace talvor::audiofile {

base::Result<std::vector<float>> AvDecode(const std::string& path);

}  // namespace talvor::audiofile
