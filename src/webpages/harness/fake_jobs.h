#pragma once

// Stand-ins for the runtime's file work behind the settings service's upload and replay routes.

#include "ui/job_funcs.h"

namespace talvor::history {
class Log;
}

namespace talvor::webharness {

// Every file goes through decoding, transcribing and cleaning up, reporting each step; a file
// whose name holds "fail" ends in an error, and the batch then ends as "error" with the others
// done. Transcripts go to the history when the options ask for it.
ui::TranscribeFunc FakeTranscribe(history::Log& log);

// A replay of one file of the folder through the same steps, ending done.
ui::WatchFolderReplayFunc FakeReplay();

}  // namespace talvor::webharness
