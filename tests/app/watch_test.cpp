/*
 * Checks which files a watched round would have watched and how it reports its end, with scripts
 * held in memory. Each round loads through a recorder wrapped round the memory, and FilesToWatch
 * turns the recorded paths into the list to compare. An observer raises the cancel flag once
 * loading is done, so a good scene ends as cancelled and a bad one with a script error.
 */
#include "app/watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fatal.h"
#include "scene/source.h"

namespace veltra {
namespace {

const std::string kCamera = "camera { position <0 -5 0> look_at <0 0 0> }\n";
const std::string kSettings =
    "settings { resolution 4 3 output_type \"ppm\" output_name \"unused\" }\n";

// A round that only loads (its cancel flag is up once the load is done, so nothing is written).
class CancelAfterLoad final : public RunObserver {
 public:
  explicit CancelAfterLoad(std::atomic<bool>& cancel) : cancel_(cancel) {}
  void PhaseFinished(Phase phase) override {
    // This sets the same flag that the hooks point to, so the round finds itself cancelled before
    // it renders.
    if (phase == Phase::kLoad) cancel_ = true;
  }

 private:
  std::atomic<bool>& cancel_;
};

TEST(Watch, ARoundRecordsEveryScriptItAskedForAndReportsErrorsForTheWindow) {
  const struct {
    const char* what;
    std::string scene;
    std::vector<std::string> watched;
    bool error;
  } cases[] = {
      {"an include in a directory",
       kCamera + "include \"parts\\colours.inc\"\n" + kSettings +
           "sphere { center <0 0 0> radius 1 }\n",
       {"scene.vtr", "parts/colours.inc"},
       false},
      {"an include that is missing",
       kCamera + "include \"missing.inc\"\n",
       {"scene.vtr", "missing.inc"},
       true},
      {"a script error", kCamera + "bogus\n", {"scene.vtr"}, true},
  };
  for (const auto& c : cases) {
    MemorySources memory;
    memory.Add("scene.vtr", c.scene);
    memory.Add("parts/colours.inc", "surface { color 1 0 0 }\n");
    PathRecordingSources files(memory);
    Console console = Console::Capturing();
    RunOptions options;
    std::atomic<bool> cancel{false};
    CancelAfterLoad stop(cancel);
    PipelineHooks hooks;
    hooks.cancel = &cancel;
    hooks.observer = &stop;
    const WatchRound round = RunWatchedRound(options, console, files, hooks);
    // A missing include is expected here too: its path counts because it was asked for, so
    // creating the file later can be noticed.
    EXPECT_EQ(FilesToWatch("scene.vtr", files.paths()), c.watched) << c.what;
    EXPECT_EQ(!round.error.empty(), c.error) << c.what << ": " << round.error;
    EXPECT_EQ(round.status == kExitScriptError, c.error) << c.what;
    // A failed load must not also count as cancelled: in each case exactly one of error and
    // cancelled holds.
    EXPECT_EQ(round.cancelled, !c.error) << c.what;
  }
}

TEST(Watch, FilesToWatchPutTheSceneFirstAndEachFileOnce) {
  EXPECT_EQ(FilesToWatch("a.vtr", {"b.inc", "a.vtr", "b.inc", "c.inc"}),
            (std::vector<std::string>{"a.vtr", "b.inc", "c.inc"}));
  EXPECT_EQ(FilesToWatch("a.vtr", {}), std::vector<std::string>{"a.vtr"});
}

}  // namespace
}  // namespace veltra
