// Watching the files a scene was read from, so that a save starts a new render. Editors save by
// writing a new file and renaming it over the old one, so the directories holding the files are
// watched (Linux inotify) rather than the files themselves. Where inotify cannot watch a
// directory, the files are looked at once a second instead.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/instance_socket.h"

namespace veltra {

class FileWatcher {
 public:
  FileWatcher();
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // From now on, watches these files (paths as given, relative to the working directory) and no
  // others. Returns a one-line note when some of them are looked at by polling (inotify cannot
  // watch their directory), or an empty string.
  std::string Watch(const std::vector<std::string>& files);
  // Waits up to timeout for a watched file to be written, created, replaced, removed or changed
  // into something else; true when one was. Returns early, with false, after Wake.
  bool WaitForChange(std::chrono::milliseconds timeout);
  // Ends a wait of WaitForChange early; from any thread.
  void Wake();

  // Test seam: watch every file by polling, as on a file system without inotify.
  void set_force_polling(bool force) { force_polling_ = force; }
  static constexpr std::chrono::milliseconds kPollInterval{1000};

 private:
  struct Snapshot {
    bool exists = false;
    long long inode = 0, size = 0, modified_ns = 0;
    unsigned mode = 0;
    bool operator==(const Snapshot&) const = default;
  };
  struct Polled {
    std::string path;
    Snapshot last;
  };
  static Snapshot Look(const std::string& path);
  bool DrainEvents();
  bool PolledFilesChanged();

  bool force_polling_ = false;
  FileDescriptor inotify_;
  FileDescriptor wake_;  // an eventfd that Wake writes to
  std::vector<int> watches_;
  // Watched names, per inotify watch: (watch descriptor, name within the directory).
  std::vector<std::pair<int, std::string>> names_;
  std::vector<Polled> polled_;
  std::chrono::steady_clock::time_point next_poll_{};
};

}  // namespace veltra
