/*
 * Reports changes to a set of files, through inotify watches on their directories or, where those
 * fail, by comparing stat snapshots at intervals. Watch sorts each file into names_ or polled_,
 * and WaitForChange then serves both from one loop, sleeping in poll until an event, a wake-up,
 * the next snapshot round or the deadline. Wake touches only the eventfd, which is what lets
 * another thread call it during a wait.
 */
#include "platform/file_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace veltra {
namespace {

constexpr std::uint32_t kDirectoryEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB;

// "scenes/a.txt" gives "scenes" and "a.txt", and a bare "a.txt" gives "." as its directory. A path
// ending in a slash gives an empty name, which Watch leaves to polling.
void SplitPath(const std::string& path, std::string& directory, std::string& name) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    directory.assign(1, '.');
    name = path;
  } else {
    // "/" for a file at the root. (Assigned from path itself: GCC 12 warns falsely of an overlap
    // on assigning a literal here in the sanitizer build.)
    directory.assign(path, 0, slash == 0 ? 1 : slash);
    name = path.substr(slash + 1);
  }
}

}  // namespace

FileWatcher::FileWatcher()
    : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

FileWatcher::~FileWatcher() = default;

// A failed stat gives the default snapshot with exists false, so a file's removal and its return
// both show up as differences.
FileWatcher::Snapshot FileWatcher::Look(const std::string& path) {
  struct stat status {};
  Snapshot snapshot;
  if (::stat(path.c_str(), &status) != 0) return snapshot;
  snapshot.exists = true;
  snapshot.inode = static_cast<long long>(status.st_ino);
  snapshot.size = static_cast<long long>(status.st_size);
  snapshot.modified_ns =
      static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
  snapshot.mode = status.st_mode;
  return snapshot;
}

std::string FileWatcher::Watch(const std::vector<std::string>& files) {
  // A directory watched before keeps its watch (adding it again gives the same one), so that
  // events already queued for it still count.
  const std::vector<int> before = std::move(watches_);
  watches_.clear();
  names_.clear();
  polled_.clear();
  std::string unwatchable;
  for (const std::string& file : files) {
    std::string directory, name;
    SplitPath(file, directory, name);
    int watch = -1;
    if (!force_polling_ && inotify_.valid() && !name.empty()) {
      watch = ::inotify_add_watch(inotify_.get(), directory.c_str(), kDirectoryEvents);
    }
    if (watch >= 0) {
      // Files in one directory share a watch descriptor, so it is listed once here, while names_
      // gets an entry for each file.
      if (std::find(watches_.begin(), watches_.end(), watch) == watches_.end()) {
        watches_.push_back(watch);
      }
      names_.emplace_back(watch, name);
    } else {
      polled_.push_back(Polled{file, Look(file)});
      if (unwatchable.empty()) unwatchable = directory;
    }
  }
  // Old watches go only after the new ones are in place, so a directory in both sets keeps its
  // watch throughout.
  for (int watch : before) {
    if (std::find(watches_.begin(), watches_.end(), watch) == watches_.end()) {
      ::inotify_rm_watch(inotify_.get(), watch);
    }
  }
  next_poll_ = std::chrono::steady_clock::now() + kPollInterval;
  if (polled_.empty()) return "";
  return "cannot watch " + unwatchable +
         " for changes (no inotify there); looking at the scene's files once a second instead";
}

// Reads until the non-blocking descriptor has nothing left, even after a match, so that the
// several events of one save that are already queued give a single report.
bool FileWatcher::DrainEvents() {
  alignas(struct inotify_event) char buffer[16384];
  bool changed = false;
  for (;;) {
    const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      const std::string name = event->len > 0 ? event->name : "";
      for (const auto& [watch, watched] : names_) {
        if (watch == event->wd && watched == name) changed = true;
      }
      // The queue overflowed: anything may have changed.
      if (event->mask & IN_Q_OVERFLOW) changed = true;
      // Records vary in length: the name field takes event->len bytes after the fixed header.
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
  return changed;
}

bool FileWatcher::PolledFilesChanged() {
  bool changed = false;
  // Goes through all the files even after finding a difference. Each snapshot is renewed, so one
  // change is not reported again in the next round.
  for (Polled& file : polled_) {
    const Snapshot now = Look(file.path);
    if (!(now == file.last)) changed = true;
    file.last = now;
  }
  return changed;
}

bool FileWatcher::WaitForChange(std::chrono::milliseconds timeout) {
  using std::chrono::milliseconds;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (!polled_.empty() && now >= next_poll_) {
      next_poll_ = now + kPollInterval;
      if (PolledFilesChanged()) return true;
    }
    if (now >= deadline) return false;
    auto until = deadline;
    if (!polled_.empty()) until = std::min(until, next_poll_);
    // Rounded up, since 0.4 ms cut down to 0 would make poll return at once and the loop spin
    // until the time had passed.
    const int wait = static_cast<int>(std::chrono::ceil<milliseconds>(until - now).count());
    struct pollfd waiting[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    const int ready = ::poll(waiting, 2, std::max(wait, 0));
    if (ready < 0 && errno != EINTR) return false;
    if (waiting[1].revents & POLLIN) {
      // Reading resets the eventfd's counter, so several Wake calls made before this end one wait
      // only. A Wake made before the wait began still counts.
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = ::read(wake_.get(), &count, sizeof count);
      return false;
    }
    if ((waiting[0].revents & POLLIN) && DrainEvents()) return true;
  }
}

void FileWatcher::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t put = ::write(wake_.get(), &one, sizeof one);
}

}  // namespace veltra
