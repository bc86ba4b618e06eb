// The ranks of a shared render as threads of this process, joined by a transport in memory: the
// paths mpirun cannot easily reach, such as a rank that cannot load the scene.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/cli.h"
#include "app/shared_render.h"
#include "core/console.h"
#include "platform/message_transport.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::TempDir;

// What the ranks share: a queue of messages for each, and the broadcasts in their order.
struct Hub {
  explicit Hub(int ranks) : queues(static_cast<std::size_t>(ranks)) {}

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::deque<TransportMessage>> queues;
  std::vector<std::vector<std::uint8_t>> broadcasts;  // rank 0's, in order
  int finished = 0;
  // Applied to the bytes of the index-th broadcast as a rank other than 0 receives them.
  std::function<void(int rank, std::size_t index, std::vector<std::uint8_t>&)> damage;
  // Rank 0's broadcast of this index fails, and so every rank's from it on (the link is gone).
  std::size_t failing_broadcast = static_cast<std::size_t>(-1);
  bool broadcast_failed = false;
  // The machine of each rank; empty: all on one.
  std::vector<int> machines;
  // Ranks other than 0 take no piece of the scene until this says so (or a minute has passed).
  std::function<bool()> hold_scene;
};

class HubTransport final : public MessageTransport {
 public:
  HubTransport(Hub& hub, int rank) : hub_(hub), rank_(rank) {}

  int rank() const override { return rank_; }
  int size() const override { return static_cast<int>(hub_.queues.size()); }
  int local_size() const override {
    int ranks = 0;
    for (int rank = 0; rank < size(); ++rank) ranks += OnThisMachine(rank) ? 1 : 0;
    return ranks;
  }
  bool OnThisMachine(int rank) const override {
    return hub_.machines.empty() || hub_.machines[static_cast<std::size_t>(rank)] ==
                                        hub_.machines[static_cast<std::size_t>(rank_)];
  }

  bool Send(int to, int tag, const void* bytes, std::size_t size) override {
    const std::lock_guard lock(hub_.mutex);
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    hub_.queues[static_cast<std::size_t>(to)].push_back(
        TransportMessage{rank_, tag, std::vector<std::uint8_t>(first, first + size)});
    return true;
  }
  bool Receive(TransportMessage& message) override {
    const std::lock_guard lock(hub_.mutex);
    std::deque<TransportMessage>& queue = hub_.queues[static_cast<std::size_t>(rank_)];
    if (queue.empty()) return false;
    message = std::move(queue.front());
    queue.pop_front();
    return true;
  }
  bool Broadcast(std::vector<std::uint8_t>& bytes) override {
    std::unique_lock lock(hub_.mutex);
    const std::size_t index = broadcasts_seen_++;
    if (rank_ == 0) {
      if (index >= hub_.failing_broadcast) {
        hub_.broadcast_failed = true;
        hub_.changed.notify_all();
        return false;
      }
      hub_.broadcasts.push_back(bytes);
      hub_.changed.notify_all();
      return true;
    }
    if (hub_.hold_scene) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (!hub_.hold_scene() && std::chrono::steady_clock::now() < deadline) {
        hub_.changed.wait_for(lock, std::chrono::milliseconds(1));
      }
    }
    // As in MPI, the others' part of a broadcast ends only once rank 0 has made its own.
    hub_.changed.wait(lock,
                      [&] { return hub_.broadcasts.size() > index || hub_.broadcast_failed; });
    if (hub_.broadcasts.size() <= index) return false;
    bytes = hub_.broadcasts[index];
    if (hub_.damage) hub_.damage(rank_, index, bytes);
    return true;
  }
  void Finish() override {
    std::unique_lock lock(hub_.mutex);
    ++hub_.finished;
    hub_.changed.notify_all();
    hub_.changed.wait(lock, [&] { return hub_.finished == size(); });
  }

 private:
  Hub& hub_;
  const int rank_;
  std::size_t broadcasts_seen_ = 0;
};

struct SharedRun {
  int status = -1;
  std::string output;
  std::string errors;
};

// Makes a directory the working directory while it lives.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& path) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingDirectory() { std::filesystem::current_path(previous_); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// Runs every rank on its own thread, in dir; rank 0's console is captured.
SharedRun RunRanks(Hub& hub, const TempDir& dir, const std::vector<std::string>& arguments,
                   LentThreadRecord* lent = nullptr) {
  const WorkingDirectory working(dir.path());
  CommandLine command_line;
  std::string error;
  EXPECT_TRUE(ParseCommandLine(arguments, command_line, error)) << error;
  SharedRun run;
  Console console = Console::Capturing();
  std::vector<std::thread> helpers;
  std::vector<Console> helper_consoles;
  for (std::size_t rank = 1; rank < hub.queues.size(); ++rank) {
    helper_consoles.push_back(Console::Capturing());
  }
  for (std::size_t rank = 1; rank < hub.queues.size(); ++rank) {
    helpers.emplace_back([&, rank] {
      HubTransport transport(hub, static_cast<int>(rank));
      RunSharedBatch(command_line, helper_consoles[rank - 1], transport);
    });
  }
  HubTransport transport(hub, 0);
  run.status = RunSharedBatch(command_line, console, transport, lent);
  for (std::thread& helper : helpers) helper.join();
  run.output = console.output();
  run.errors = console.errors();
  return run;
}

// The scene, writing its image to output_name in the working directory.
std::string SceneIn(const TempDir& dir, const std::string& output_name,
                    const std::string& resolution = "23 17") {
  return dir.Write("scene.vtr",
                   "camera { position <0 -6 2> look_at <0 0 0.5> }\n"
                   "settings { resolution " +
                       resolution + " output_type \"ppm\" output_name \"" + output_name +
                       "\" antialiasing \"quick\" jitter \"yes\" }\n"
                       "light { position <-4 -6 8> color 1 1 1 }\n"
                       "surface { color 0.8 0.3 0.2 diffuse 0.7 }\n"
                       "sphere { center <0 0 0.5> radius 1 }\n"
                       "plane { normal <0 0 1> distance 0 }\n");
}

// The image one process renders of the scene (as "alone.ppm"); the scene is then written again
// for the ranks, to "shared.ppm". Empty when that render failed.
std::string ImageOfOneProcess(const TempDir& dir, std::string& scene,
                              const std::string& resolution = "23 17") {
  scene = SceneIn(dir, "alone", resolution);
  std::string output;
  if (testing::RunCommand(dir.path(), std::string(VELTRA_BINARY) + " --batch -j 1 " + scene,
                          &output) != 0) {
    ADD_FAILURE() << output;
    return "";
  }
  SceneIn(dir, "shared", resolution);
  return dir.Read("alone.ppm");
}

// A jittered scene, so that the helpers' bands must start their streams where one stream is.
TEST(SharedRenderInProcess, RanksGiveTheBytesOfOneProcess) {
  TempDir dir;
  std::string scene;
  const std::string alone = ImageOfOneProcess(dir, scene);
  ASSERT_FALSE(alone.empty());
  Hub hub(3);
  const SharedRun run = RunRanks(hub, dir, {"--batch", "-j", "2", scene});
  EXPECT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_EQ(dir.Read("shared.ppm"), alone);
  EXPECT_NE(run.output.find(" Rendering to: shared.ppm\n"), std::string::npos) << run.output;
}

// Ranks slow to take the scene: rank 0 renders on the threads of those on its machine (ranks 1
// and 2, not 3) until they start rendering, and then gives no lent thread another band.
TEST(SharedRenderInProcess, RankZeroRendersOnTheCoresOfItsMachineUntilTheirRanksStart) {
  TempDir dir;
  std::string scene;
  const std::string alone = ImageOfOneProcess(dir, scene, "60 600");
  ASSERT_FALSE(alone.empty());
  Hub hub(4);
  hub.machines = {0, 0, 0, 1};
  LentThreadRecord lent;
  hub.hold_scene = [&lent] { return lent.bands.load() >= 2; };
  const SharedRun run = RunRanks(hub, dir, {"--batch", "-j", "1", "--stats", scene}, &lent);
  EXPECT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_EQ(dir.Read("shared.ppm"), alone);
  EXPECT_EQ(lent.threads.load(), 2);
  EXPECT_GE(lent.bands.load(), 2);
  EXPECT_EQ(lent.bands_after_return.load(), 0) << lent.bands.load();
  EXPECT_NE(run.errors.find("veltra: rank 0 rendered " + std::to_string(lent.bands.load()) +
                            " bands on 2 threads lent"),
            std::string::npos)
      << run.errors;
}

// A rank whose copy of the scene came damaged tells rank 0, which renders its share.
TEST(SharedRenderInProcess, ARankThatCannotLoadLeavesItsRowsToTheOthers) {
  TempDir dir;
  std::string scene;
  const std::string alone = ImageOfOneProcess(dir, scene);
  ASSERT_FALSE(alone.empty());
  Hub hub(3);
  hub.damage = [](int rank, std::size_t index, std::vector<std::uint8_t>& bytes) {
    if (rank == 2 && index == 0) bytes.pop_back();  // the first batch of the files, cut short
  };
  const SharedRun run = RunRanks(hub, dir, {"--batch", "-j", "1", scene});
  EXPECT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_NE(run.errors.find("veltra: rank 2 could not load the scene"), std::string::npos)
      << run.errors;
  EXPECT_EQ(dir.Read("shared.ppm"), alone);
}

// A link that fails while rank 0 sends the scene: the other ranks say they have no scene, and
// rank 0 renders the image alone, to the same bytes.
TEST(SharedRenderInProcess, ASceneThatCannotBeSentIsRenderedByRankZero) {
  TempDir dir;
  std::string scene;
  const std::string alone = ImageOfOneProcess(dir, scene);
  ASSERT_FALSE(alone.empty());
  Hub hub(3);
  hub.failing_broadcast = 0;
  const SharedRun run = RunRanks(hub, dir, {"--batch", "-j", "1", scene});
  EXPECT_EQ(run.status, 0) << run.errors;
  for (const char* rank : {"1", "2"}) {
    EXPECT_NE(run.errors.find(std::string("veltra: rank ") + rank + " could not load the scene"),
              std::string::npos)
        << run.errors;
  }
  EXPECT_EQ(dir.Read("shared.ppm"), alone);
  EXPECT_EQ(hub.finished, 3);
}

// A scene without a camera: rank 0 reports it once, as one process does, and every rank ends.
TEST(SharedRenderInProcess, AMissingBlockEndsEveryRank) {
  TempDir dir;
  const std::string scene = dir.Write("scene.vtr", "surface { color 1 1 1 }\n");
  Hub hub(4);
  const SharedRun run = RunRanks(hub, dir, {"--batch", scene});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find(" Missing camera!"), std::string::npos) << run.output;
  // Once, with the diagnostic naming the block, after the warning about the black surface.
  const std::string report = scene + ": error: the scene has no camera block\nVELTRA error\n";
  EXPECT_TRUE(run.errors.ends_with(report)) << run.errors;
  EXPECT_EQ(run.errors.find("VELTRA error"), run.errors.rfind("VELTRA error")) << run.errors;
  EXPECT_EQ(run.errors.find("no camera block"), run.errors.rfind("no camera block")) << run.errors;
  EXPECT_EQ(hub.finished, 4);
}

}  // namespace
}  // namespace veltra
