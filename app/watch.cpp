/*
 * Renders a scene again whenever a file it was read from changes. RunBatchWatch renders on a
 * worker thread while its own thread waits on the watcher, and a change raises the cancel flag
 * that the worker's hooks point to. Each round reads through PathRecordingSources, whose recorded
 * paths become the next watch list. WatchThread does only the waiting, on a thread of its own, and
 * hands each settled change to a callback.
 */
#include "app/watch.h"

#include <sys/stat.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "app/pipeline.h"
#include "app/run_support.h"
#include "core/fatal.h"
#include "scene/diagnostic.h"
#include "scene/scanner.h"

namespace veltra {
namespace {

// A wait with no end in sight, in pieces the watcher can count.
constexpr std::chrono::milliseconds kLongWait{std::chrono::hours{1}};

}  // namespace

bool PathRecordingSources::Load(const std::string& path, std::string& text) {
  Record(path);
  return files_.Load(path, text);
}

std::unique_ptr<Source> PathRecordingSources::Open(const std::string& path,
                                                   const std::string& name) {
  Record(path);
  return files_.Open(path, name);
}

std::vector<std::string> PathRecordingSources::paths() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return paths_;
}

void PathRecordingSources::Record(const std::string& path) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(paths_.begin(), paths_.end(), path) == paths_.end()) paths_.push_back(path);
}

// A script error that carries no diagnostic falls back to its plain text, as other errors do.
std::string ErrorReport(const FatalError& error) {
  const auto* script_error = dynamic_cast<const ScriptError*>(&error);
  if (script_error != nullptr && script_error->diagnostic()) {
    return DiagnosticText(*script_error->diagnostic());
  }
  return error.text();
}

WatchRound RunWatchedRound(const RunOptions& options, Console& console, SourceProvider& files,
                           const PipelineHooks& hooks) {
  WatchRound round;
  const auto cancelled = [&] { return hooks.cancel != nullptr && hooks.cancel->load(); };
  try {
    Pipeline pipeline(options, console, files);
    if (!pipeline.Load(hooks)) {
      // Load returns false both for a cancelled round and for a missing block; the flag tells them
      // apart. The status below is set in either case, so callers must look at cancelled first.
      round.cancelled = cancelled();
      if (!round.cancelled) {
        console.WriteError("VELTRA error\n");
        round.error = "VELTRA error: the scene lacks a camera, settings or surface block";
      }
      round.status = kExitMissingBlock;
    } else {
      const RenderResult result = pipeline.BuildRenderAndWrite(hooks);
      round.status = result.status;
      round.cancelled = result.cancelled;
    }
  } catch (const FatalError& error) {
    if (error.stream() == FatalStream::kOutput) {
      console.Write(error.text());
    } else {
      console.WriteError(error.text());
    }
    round.status = error.exit_status();
    round.error = ErrorReport(error);
  }
  console.Flush();
  return round;
}

// The scene comes first even if nothing was read: scene s with reads {a, s, a} gives {s, a}.
std::vector<std::string> FilesToWatch(const std::string& scene_path,
                                      const std::vector<std::string>& read) {
  std::vector<std::string> files{scene_path};
  for (const std::string& path : read) {
    if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
  }
  return files;
}

// Each change seen within kSettleQuiet starts another quiet wait; the first wait without one ends
// the loop. The limit is checked between waits.
void LetChangesSettle(FileWatcher& watcher) {
  const auto limit = std::chrono::steady_clock::now() + kSettleLimit;
  while (std::chrono::steady_clock::now() < limit && watcher.WaitForChange(kSettleQuiet)) {
  }
}

void WatchFiles(FileWatcher& watcher, const std::vector<std::string>& files, Console& console,
                bool& said_polling) {
  const std::string note = watcher.Watch(files);
  if (!note.empty() && !said_polling) {
    console.WriteError("veltra: " + note + "\n");
    said_polling = true;
  }
}

// thread_ is the last member declared, so the others are already built when Run starts using them.
WatchThread::WatchThread(Changed changed)
    : changed_(std::move(changed)), thread_([this] { Run(); }) {}

WatchThread::~WatchThread() {
  {
    // Set before the wake, so that Run finds it when its wait returns. The join then keeps the
    // members alive until Run has left.
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  watcher_.Wake();
  thread_.join();
}

void WatchThread::Watch(std::vector<std::string> files) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    files_ = std::move(files);
    // Run's thread passes the list to the watcher; a second list arriving before that replaces the
    // first.
    files_new_ = true;
  }
  watcher_.Wake();
}

std::string WatchThread::TakeNote() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Empties note_ but leaves noted_ set, so Run stores no later note.
  return std::exchange(note_, "");
}

void WatchThread::Run() {
  for (;;) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      if (files_new_) {
        const std::string note = watcher_.Watch(files_);
        if (!note.empty() && !noted_) {
          note_ = note;
          noted_ = true;
        }
        files_new_ = false;
      }
    }
    if (watcher_.WaitForChange(kLongWait)) {
      // Taken before settling, so the callback gets the moment the change was noticed.
      const auto seen = std::chrono::steady_clock::now();
      LetChangesSettle(watcher_);
      changed_(seen);
    }
  }
}

bool PathExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

int RunBatchWatch(const RunOptions& options, Console& console) {
  FileSources disk;
  FileWatcher watcher;
  std::vector<std::string> watched{options.scene_path};
  bool said_polling = false;
  bool said_gone = false;
  for (;;) {
    if (!PathExists(options.scene_path)) {
      if (!said_gone) {
        console.WriteError("veltra: " + options.scene_path +
                           " is gone; waiting for it to come back\n");
        said_gone = true;
      }
      WatchFiles(watcher, {options.scene_path}, console, said_polling);
      // Looked up again now that the watch is set: a scene that returned just before it might not
      // count as a change, and the wait could last an hour.
      if (!PathExists(options.scene_path)) watcher.WaitForChange(kLongWait);
      LetChangesSettle(watcher);
      continue;
    }
    said_gone = false;
    WatchFiles(watcher, watched, console, said_polling);
    PathRecordingSources files(disk);
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    PipelineHooks hooks;
    hooks.cancel = &cancel;
    WatchRound round;
    // The worker uses this round's locals by reference, so it is joined before they go; round is
    // read only after the join.
    std::thread worker([&] {
      round = RunWatchedRound(options, console, files, hooks);
      finished = true;
      watcher.Wake();
    });
    bool changed = false;
    while (!finished) {
      if (watcher.WaitForChange(kLongWait)) {
        // The loop goes on after cancelling, since the worker still needs time to stop.
        changed = true;
        cancel = true;
      }
    }
    worker.join();
    watched = FilesToWatch(options.scene_path, files.paths());
    // Only an undisturbed round waits here for the next change. After a disturbed one the next
    // round follows at once, even if the render finished before the cancel reached it.
    if (!changed) {
      WatchFiles(watcher, watched, console, said_polling);
      while (!watcher.WaitForChange(kLongWait)) {
      }
    } else if (round.cancelled) {
      console.WriteError("veltra: a file changed during the render; starting again\n");
    }
    LetChangesSettle(watcher);
  }
}

}  // namespace veltra
