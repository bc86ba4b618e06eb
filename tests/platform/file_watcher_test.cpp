/*
 * Makes real changes in a temporary directory and checks which of them end a wait. WaitForChange
 * returns true for a change to a watched file, and false on a timeout or a wake. Files are named
 * to Watch first, then changed, then waited for. Both ways of noticing changes are covered:
 * inotify and regular polling.
 */
#include "platform/file_watcher.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace veltra {
namespace {

using std::chrono::milliseconds;
using testing::TempDir;

// Generous: a change is seen at once, so only a broken watcher waits this long.
constexpr milliseconds kSeen{5000};
// How long nothing must happen for an unwatched change to count as unseen.
constexpr milliseconds kQuiet{300};

// Editors write a new file and rename it over the old one.
void SaveByRename(const TempDir& dir, const std::string& name, const std::string& text) {
  // The new text goes to a second name in the same directory, so the rename replaces the old file
  // in one step. The name then refers to a different file, which a watch tied to the old one would
  // miss.
  dir.Write(name + ".new", text);
  ASSERT_EQ(::rename((dir.path() + "/" + name + ".new").c_str(), (dir.path() + "/" + name).c_str()),
            0);
}

TEST(FileWatcher, SavesOfWatchedFilesAreSeenAndOtherFilesAreNot) {
  TempDir dir;
  const std::string scene = dir.Write("scene.vtr", "one");
  const std::string include = dir.Write("colours.inc", "one");
  dir.Write("other.txt", "one");
  const struct {
    const char* what;
    std::function<void()> change;
    bool seen;
  } cases[] = {
      {"a rename over the scene", [&] { SaveByRename(dir, "scene.vtr", "two"); }, true},
      {"a write in place of the include", [&] { dir.Write("colours.inc", "two"); }, true},
      {"a file not watched", [&] { dir.Write("other.txt", "two"); }, false},
      {"a removed include", [&] { ::unlink(include.c_str()); }, true},
      {"the include back", [&] { dir.Write("colours.inc", "three"); }, true},
      {"a directory in place of the scene",
       [&] {
         ::unlink(scene.c_str());
         ::mkdir(scene.c_str(), 0700);
       },
       true},
  };
  // The cases share one watcher and run in order: "the include back" needs the removal before it,
  // and the directory case comes last because it leaves no scene file.
  FileWatcher watcher;
  ASSERT_EQ(watcher.Watch({scene, include}), "") << "inotify watches a temporary directory";
  for (const auto& c : cases) {
    c.change();
    EXPECT_EQ(watcher.WaitForChange(c.seen ? kSeen : kQuiet), c.seen) << c.what;
    // One change can raise several events, such as the unlink and mkdir of the last case. Left
    // over, they would make the next case look seen, so this waits until 50 ms pass quietly.
    while (watcher.WaitForChange(milliseconds{50})) {
    }  // the rest of this change's events
  }
}

TEST(FileWatcher, IncludeInAnotherDirectoryIsWatchedThereAndAMissingFileWhenItAppears) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() + "/parts");
  const std::string part = dir.path() + "/parts/part.inc";
  FileWatcher watcher;
  ASSERT_EQ(watcher.Watch({dir.Write("scene.vtr", ""), part}), "");
  dir.Write("parts/part.inc", "now here");
  EXPECT_TRUE(watcher.WaitForChange(kSeen));
}

TEST(FileWatcher, WithoutInotifyFilesAreLookedAtOnceASecondAndSaidSo) {
  TempDir dir;
  const std::string scene = dir.Write("scene.vtr", "one");
  FileWatcher watcher;
  // Set before Watch, whose returned note must then name the polling and the directory.
  watcher.set_force_polling(true);
  const std::string note = watcher.Watch({scene});
  EXPECT_NE(note.find("once a second"), std::string::npos) << note;
  EXPECT_NE(note.find(dir.path()), std::string::npos) << note;
  // 1200 ms is longer than the one-second interval, so an unchanged file is looked at during the
  // wait.
  EXPECT_FALSE(watcher.WaitForChange(milliseconds{1200})) << "nothing changed";
  SaveByRename(dir, "scene.vtr", "two, and longer");
  EXPECT_TRUE(watcher.WaitForChange(kSeen));
}

TEST(FileWatcher, WakeEndsAWaitWithoutAChange) {
  TempDir dir;
  FileWatcher watcher;
  watcher.Watch({dir.Write("scene.vtr", "")});
  // The wake may arrive before the wait begins or during it; either way it must end the wait.
  std::thread waker([&] { watcher.Wake(); });
  // Would wait the full minute were the wake lost.
  EXPECT_FALSE(watcher.WaitForChange(milliseconds{60000}));
  waker.join();
}

}  // namespace
}  // namespace veltra
