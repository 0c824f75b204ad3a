#pragma once

// Puts text on the pasteboard, and pastes text into the focused application the way a user
// would: the text goes onto the pasteboard, Cmd+V is posted, and what the pasteboard held before
// is put back afterwards unless the caller wants the pasted text kept there.

#include <functional>
#include <string_view>

#include "base/duration.h"
#include "base/error.h"
#include "clipboard/pasteboard.h"

namespace talvor::clipboard {

// Before the key press the pasteboard is given time to settle; after it, the focused
// application time to read the pasteboard before it is restored.
inline constexpr base::Duration kBeforePaste = base::Duration{50 * base::kMillisecond.ns};
inline constexpr base::Duration kBeforeRestore = base::Duration{150 * base::kMillisecond.ns};

using Sleeper = std::function<void(base::Duration)>;

class Clipboard {
 public:
  // An empty sleeper sleeps for real.
  Clipboard(Pasteboard& pasteboard, KeySynth& keys, Sleeper sleep = {});

  // Sets `text` as the pasteboard's plain text; `local_only` marks it current-host-only.
  void Write(std::string_view text, bool local_only);

  // Writes `text`, waits 50 ms, posts Cmd+V, waits 150 ms, and then, unless `preserve` is set,
  // puts back every item the pasteboard held before (nothing when it was empty). When the key
  // press cannot be posted, the text stays on the pasteboard, nothing is restored and the error
  // is "clipboard: paste: <reason>". Blocks the caller for about 200 ms.
  base::Error Paste(std::string_view text, bool local_only, bool preserve);

 private:
  Pasteboard& pasteboard_;
  KeySynth& keys_;
  Sleeper sleep_;
};

// The same over the platform's own layers.
void Write(std::string_view text, bool local_only);
base::Error Paste(std::string_view text, bool local_only, bool preserve);

}  // namespace talvor::clipboard
