// Watch mode (--watch): after a render, every file the scene was read from is watched, and a
// save starts a new load and render at once, cancelling the one in flight. The image file is
// replaced whole after each complete render (a cancelled one writes nothing); an error in the
// script is reported and the watching goes on. Used by the batch run here and by the window.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/cli.h"
#include "app/pipeline_hooks.h"
#include "core/console.h"
#include "core/fatal.h"
#include "platform/file_watcher.h"
#include "scene/source.h"

namespace veltra {

// Reads scripts through another provider and keeps every path asked for, read or not (a missing
// include is watched too, so that its arrival starts a render).
class PathRecordingSources final : public SourceProvider {
 public:
  explicit PathRecordingSources(SourceProvider& files) : files_(files) {}
  bool Load(const std::string& path, std::string& text) override;
  std::unique_ptr<Source> Open(const std::string& path, const std::string& name) override;
  // The paths asked for so far, each once, in the order first asked.
  std::vector<std::string> paths() const;

 private:
  void Record(const std::string& path);

  SourceProvider& files_;
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
};

// What one watched round of load, build, render and write ended with.
struct WatchRound {
  int status = 0;          // as a batch run's
  bool cancelled = false;  // a change stopped it: nothing written
  std::string error;       // the report of a script error or a missing block, for the window
};

// What the window shows of an error: a script error's diagnostic (FILE:LINE:COLUMN, the line and
// a caret), or the error's own text.
std::string ErrorReport(const FatalError& error);

// Loads, builds, renders and writes once with these hooks (their cancel flag stops it). A script
// error or missing block is reported on the console as in a batch run and returned.
WatchRound RunWatchedRound(const RunOptions& options, Console& console, SourceProvider& files,
                           const PipelineHooks& hooks);

// The files to watch after a round: the scene and every script the round asked for.
std::vector<std::string> FilesToWatch(const std::string& scene_path,
                                      const std::vector<std::string>& read);

// After a first change, waits until the files have been quiet a moment (an editor's save is a
// burst of writes and renames), but never longer than kSettleLimit.
inline constexpr std::chrono::milliseconds kSettleQuiet{2};
inline constexpr std::chrono::milliseconds kSettleLimit{40};
void LetChangesSettle(FileWatcher& watcher);

// Watches the files, saying once on the console when some are looked at by polling.
void WatchFiles(FileWatcher& watcher, const std::vector<std::string>& files, Console& console,
                bool& said_polling);

// Watches files on a thread of its own and calls changed (on that thread) after each change
// has settled, with the time it was seen. The window uses it, so that its own thread never waits
// on the files.
class WatchThread {
 public:
  using Changed = std::function<void(std::chrono::steady_clock::time_point seen)>;
  explicit WatchThread(Changed changed);
  ~WatchThread();
  WatchThread(const WatchThread&) = delete;
  WatchThread& operator=(const WatchThread&) = delete;

  // From now on watches these files; from any thread.
  void Watch(std::vector<std::string> files);
  // The watcher's note about polling, once, or an empty string.
  std::string TakeNote();

 private:
  void Run();

  Changed changed_;
  FileWatcher watcher_;
  std::mutex mutex_;
  std::vector<std::string> files_;  // guarded by mutex_, as the next three
  bool files_new_ = false;
  bool stop_ = false;
  std::string note_;
  bool noted_ = false;
  std::thread thread_;
};

// True when something (a file, a directory) is at path.
bool PathExists(const std::string& path);

// The batch run with --watch: renders, then renders again after every change, until a signal
// ends the program.
int RunBatchWatch(const RunOptions& options, Console& console);

}  // namespace veltra
