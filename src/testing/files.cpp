/*
 * Whole-file reads and writes, mode and directory listings, descriptor counting, detection of a
 * blocked flock waiter through /proc/locks, and a scoped lowering of the file-size limit.
 */
#include "testing/files.h"

#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace talvor::testing {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const std::string& path, const std::string& data) {
  // The temporary stream is flushed and closed at the end of the statement; when the file cannot
  // be opened nothing is written.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

mode_t ModeOf(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits
  // from st_mode.
  return st.st_mode & 07777;
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // On an error the iterator is the end iterator, so the loop body never runs and the result is
  // empty.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(e.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

int OpenDescriptors() {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

bool FlockWaitedOn(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // "1: -> FLOCK  ADVISORY  WRITE 4242 fe:01:1234567 0 EOF": the device in hex, then the inode.
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find(" -> FLOCK ") != std::string::npos && line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  // Ignoring SIGXFSZ first means a write past the limit returns EFBIG instead of ending the
  // process.
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  ::getrlimit(RLIMIT_FSIZE, &old_);
  rlimit lowered = old_;
  // Only the soft limit drops; the hard limit stays, so the destructor can raise the soft limit
  // again.
  lowered.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &lowered);
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &old_);
  // The handler is restored after the limit, so no write can meet the lowered limit while SIGXFSZ
  // has its old disposition.
  std::signal(SIGXFSZ, old_handler_);
}

}  // namespace talvor::testing
