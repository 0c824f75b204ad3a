/*
 * Serialises the read-change-write of the state file: a function-local static mutex orders the
 * threads of this process, and a lock file beside the state file orders processes. Both locks are
 * held until SaveState returns.
 */
#include "config/state_update.h"

#include <mutex>

#include "base/filepath.h"
#include "store/lock_file.h"
#include "store/private_files.h"

namespace talvor::config {

namespace {
std::mutex& StateMutex() {
  static std::mutex mu;
  return mu;
}
}  // namespace

base::Error UpdateState(std::string_view dir, const std::function<void(State&)>& change) {
  std::lock_guard in_process(StateMutex());
  TALVOR_RETURN_IF_ERROR(store::EnsurePrivateDir(dir));
  TALVOR_ASSIGN_OR_RETURN(store::LockFile lock,
                          store::LockFile::Acquire(base::filepath::Join(dir, kStateLockFileName), true));
  TALVOR_ASSIGN_OR_RETURN(State state, LoadState(dir));
  change(state);
  return SaveState(dir, state);
}

}  // namespace talvor::config
