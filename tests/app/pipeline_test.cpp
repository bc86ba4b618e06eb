/*
 * Runs the pipeline in process over a small scene held in memory and checks what its hooks see and
 * steer. PipelineRun holds the script, the options and a capturing console; a run is a Load, a
 * change of the output name, then BuildRenderAndWrite. The helper classes plug into the hooks: an
 * observer that records phases and can raise the cancel flag, a sink that keeps rows, and sources
 * that choose bands. The tests compare these records with the image file, the console text and
 * what is left in the directory.
 */
#include "app/pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::TempDir;

// A lit sphere on a floor, 9 x 7 pixels. Jittered adaptive sampling makes the scene's random
// draws depend on what its rays hit.
std::string SceneScript(const std::string& antialiasing, bool jitter = false) {
  return "camera { position <0 -5 1> look_at <0 0 1> }\n"
         "settings { resolution 9 7 output_type \"ppm\" output_name \"out\" "
         "background 0.2 0.3 0.4 antialiasing \"" +
         antialiasing + "\" jitter \"" + (jitter ? "yes" : "no") +
         "\" }\n"
         "light { position <-3 -4 5> color 1 1 1 }\n"
         "surface { color 1 0.5 0.2 ambient 0.2 diffuse 0.7 }\n"
         "sphere { center <0 0 1> radius 1 }\n"
         "plane { normal <0 0 1> distance 0 }\n";
}

// These two and the header below must match the resolution 9 7 in SceneScript. A finished file is
// the 11 bytes of the header and 9 * 7 * 3 = 189 bytes of pixels, 200 together.
constexpr int kWidth = 9;
constexpr int kHeight = 7;
const std::string kPpmHeader = "P6\n9 7\n255\n";

// Pipelines over a script in memory, writing dir/out.ppm (a script's names cannot hold a
// "/", so the name is set after the load).
struct PipelineRun {
  PipelineRun(const TempDir& dir, const std::string& script, int threads = 1)
      : output_name(dir.path() + "/out") {
    files.Add("scene.vtr", script);
    options.threads = threads;
  }
  bool Load(Pipeline& pipeline, const PipelineHooks& hooks) {
    if (!pipeline.Load(hooks)) return false;
    pipeline.scene().settings.output_name = output_name;
    return true;
  }
  // The Pipeline ends with this call, while the console stays in the struct to be read afterwards;
  // a test that inspects the scene after the run makes its own Pipeline. A failed load is recorded
  // with EXPECT, since ASSERT cannot be used in a function that returns a value.
  RenderResult LoadAndRender(const PipelineHooks& hooks) {
    Pipeline pipeline(options, console, files);
    EXPECT_TRUE(Load(pipeline, hooks));
    return pipeline.BuildRenderAndWrite(hooks);
  }

  const std::string output_name;
  MemorySources files;
  RunOptions options;
  Console console = Console::Capturing();
};

// Records what the observer sees, and raises the cancel flag once cancel_after rows are done.
class RecordingObserver final : public RunObserver {
 public:
  void PhaseStarted(Phase phase) override { events.push_back(std::string("+") + PhaseName(phase)); }
  void PhaseFinished(Phase phase) override {
    events.push_back(std::string("-") + PhaseName(phase));
  }
  // No lock guards the lists, so calls must come one at a time. Raising the flag inside the call
  // fixes the row count at which the cancel comes; the default of -1 matches no count.
  void RowsDone(int rows_done, int rows_total) override {
    rows.push_back(rows_done);
    EXPECT_EQ(rows_total, kHeight);
    if (rows_done == cancel_after) cancel = true;
  }

  std::vector<std::string> events;
  std::vector<int> rows;
  int cancel_after = -1;
  std::atomic<bool> cancel{false};
};

// Keeps every row it is handed, by row number.
class KeptRows final : public RowSink {
 public:
  // Rows may come from several threads and in any order, hence the lock. The bytes are copied,
  // three for each pixel, so nothing depends on how long the caller keeps row.
  void TakeRow(const std::uint8_t* row, int width, int y) override {
    const std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(rows.count(y), 0u) << "row " << y << " twice";
    rows[y] = std::string(reinterpret_cast<const char*>(row), static_cast<std::size_t>(width) * 3);
  }
  // The rows in order, as the PPM file holds them.
  std::string Joined() const {
    // The map walks its keys upwards, so the order of arrival does not matter. No lock is taken,
    // so the render must be over.
    std::string bytes;
    for (const auto& [y, row] : rows) bytes += row;
    return bytes;
  }

  std::mutex mutex;
  std::map<int, std::string> rows;
};

// Hands out bands of two rows, skipping every other one: rows 0-1, 4-5 of 7.
class EveryOtherBand final : public BandSource {
 public:
  // end_row is exclusive. With 7 rows the calls give 0 to 2 and 4 to 6, then next is 8 and the
  // source is done; with 5 rows, min would cut the second band to 4 to 5. next is not set back, so
  // one object serves one render.
  bool NextBand(int height, int& start_row, int& end_row) override {
    const std::lock_guard<std::mutex> lock(mutex);
    if (next >= height) return false;
    start_row = next;
    end_row = std::min(next + 2, height);
    next += 4;
    return true;
  }
  std::mutex mutex;
  int next = 0;
};

TEST(Pipeline, ObserverSeesThePhasesInOrderAndEveryRowCountedOnce) {
  for (const int threads : {1, 4}) {
    for (const char* antialiasing : {"none", "adaptive"}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + antialiasing);
      TempDir dir;
      PipelineRun run(dir, SceneScript(antialiasing), threads);
      RecordingObserver observer;
      PipelineHooks hooks;
      hooks.observer = &observer;
      const RenderResult result = run.LoadAndRender(hooks);
      EXPECT_EQ(result.status, kExitOk);
      EXPECT_FALSE(result.cancelled);
      EXPECT_EQ(observer.events,
                (std::vector<std::string>{"+load", "-load", "+build", "-build", "+render",
                                          "-render", "+write", "-write"}));
      // These are counts of rows done and not row numbers, so they rise from 1 to 7 even when
      // threads finish rows out of order.
      EXPECT_EQ(observer.rows, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
      EXPECT_EQ(dir.Read("out.ppm").size(), kPpmHeader.size() + kWidth * kHeight * 3);
    }
  }
}

TEST(Pipeline, CancelStopsTheRunAndKeepsTheEarlierImage) {
  for (const int threads : {1, 4}) {
    // 0 raises the flag before the load, 3 in the middle of the render, and 7 with the last row,
    // when only the write is left.
    for (const int cancel_after : {0, 3, kHeight}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, cancelled after " +
                   std::to_string(cancel_after) + " rows");
      TempDir dir;
      dir.Write("out.ppm", "an earlier image");
      PipelineRun run(dir, SceneScript("quick"), threads);
      RecordingObserver observer;
      observer.cancel_after = cancel_after;
      observer.cancel = cancel_after == 0;
      PipelineHooks hooks;
      hooks.observer = &observer;
      hooks.cancel = &observer.cancel;
      Pipeline pipeline(run.options, run.console, run.files);
      if (cancel_after == 0) {
        EXPECT_FALSE(pipeline.Load(hooks)) << "a raised flag stops the run before its load";
        EXPECT_TRUE(pipeline.BuildRenderAndWrite(hooks).cancelled);
        EXPECT_TRUE(observer.events.empty());
      } else {
        ASSERT_TRUE(run.Load(pipeline, hooks));
        const RenderResult result = pipeline.BuildRenderAndWrite(hooks);
        EXPECT_TRUE(result.cancelled);
        // The row that saw the flag is the last one handed on; the write never starts.
        ASSERT_FALSE(observer.rows.empty());
        EXPECT_EQ(observer.rows.back(), cancel_after);
        // After 3 rows the render breaks off and does not report its end; after 7 it does, yet
        // "+write" must not follow.
        EXPECT_EQ(observer.events.back(), cancel_after == kHeight ? "-render" : "+render");
        EXPECT_EQ(pipeline.scene().lists.objects, nullptr) << "the lists are freed";
        EXPECT_EQ(pipeline.scene().lists.lights, nullptr);
      }
      EXPECT_EQ(dir.Read("out.ppm"), "an earlier image");
      EXPECT_EQ(testing::Listing(dir.path()), std::vector<std::string>{"out.ppm"})
          << "no temporary file is left";
    }
  }
}

TEST(Pipeline, RowSinkSeesTheBytesOfTheImageFile) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    TempDir dir;
    PipelineRun written(dir, SceneScript("adaptive"), threads);
    ASSERT_EQ(written.LoadAndRender(PipelineHooks{}).status, kExitOk);
    const std::string image = dir.Read("out.ppm");
    ASSERT_EQ(image.size(), kPpmHeader.size() + kWidth * kHeight * 3);

    // Without the image file: no " Rendering to:" line, no file, but the bar and every row.
    TempDir elsewhere;
    PipelineRun sunk(elsewhere, SceneScript("adaptive"), threads);
    KeptRows rows;
    PipelineHooks hooks;
    hooks.rows = &rows;
    hooks.write_image = false;
    EXPECT_EQ(sunk.LoadAndRender(hooks).status, kExitOk);
    // Past the 11 header bytes the file must equal the rows in order, though the two come from
    // separate runs.
    EXPECT_EQ(rows.Joined(), image.substr(kPpmHeader.size()));
    EXPECT_EQ(sunk.console.output().find("Rendering to"), std::string::npos);
    EXPECT_NE(sunk.console.output().find("100%"), std::string::npos) << "the bar is still drawn";
    EXPECT_TRUE(testing::Listing(elsewhere.path()).empty());
  }
}

TEST(Pipeline, BandSourceChoosesTheRowsRenderedUnlessTheSceneNeedsOneStream) {
  const struct {
    const char* antialiasing;
    bool jitter;
    std::vector<int> rows;
  } cases[] = {
      {"quick", false, {0, 1, 4, 5}},
      {"none", true, {0, 1, 4, 5}},
      // Its draws depend on what the rays hit: every row on one stream, the source unasked.
      {"adaptive", true, {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.antialiasing) + (c.jitter ? ", jittered" : ""));
    TempDir dir;
    PipelineRun whole(dir, SceneScript(c.antialiasing, c.jitter), 3);
    // The same scene rendered whole gives the reference bytes, which a row must keep whatever
    // bands are left out around it.
    KeptRows all_rows;
    PipelineHooks all;
    all.rows = &all_rows;
    all.write_image = false;
    ASSERT_EQ(whole.LoadAndRender(all).status, kExitOk);

    PipelineRun banded(dir, SceneScript(c.antialiasing, c.jitter), 3);
    KeptRows some_rows;
    EveryOtherBand bands;
    PipelineHooks hooks;
    hooks.rows = &some_rows;
    hooks.bands = &bands;
    hooks.write_image = false;
    ASSERT_EQ(banded.LoadAndRender(hooks).status, kExitOk);
    std::vector<int> rendered;
    for (const auto& [y, row] : some_rows.rows) {
      rendered.push_back(y);
      EXPECT_EQ(row, all_rows.rows[y]) << "row " << y << " has the bytes of the whole render";
    }
    EXPECT_EQ(rendered, c.rows);
  }
}

// Hands out one band that does not fit the image.
class WrongBand final : public BandSource {
 public:
  // The same band comes on each call and the source does not run dry, so it is the pipeline's
  // refusal that has to end the render.
  explicit WrongBand(int start, int end) : start_(start), end_(end) {}
  bool NextBand(int, int& start_row, int& end_row) override {
    start_row = start_;
    end_row = end_;
    return true;
  }

 private:
  const int start_;
  const int end_;
};

TEST(Pipeline, BandOutsideTheImageIsFatalWithItsRows) {
  // A start below 0, an empty band whose end equals its start, and an end past the 7 rows.
  for (const auto& [start, end] : {std::pair{-1, 2}, {3, 3}, {5, 8}}) {
    TempDir dir;
    dir.Write("out.ppm", "an earlier image");
    PipelineRun run(dir, SceneScript("none"), 2);
    WrongBand bands(start, end);
    PipelineHooks hooks;
    hooks.bands = &bands;
    try {
      // Two threads are asked for, yet the error has to arrive here as a FatalError; another type
      // would pass the handler by and fail the test.
      run.LoadAndRender(hooks);
      ADD_FAILURE() << "no error for rows " << start << " to " << end;
    } catch (const FatalError& error) {
      EXPECT_EQ(error.exit_status(), kExitFatal);
      EXPECT_EQ(error.text(), "veltra: the band source gave rows " + std::to_string(start) +
                                  " to " + std::to_string(end) + " of an image of 7 rows\n");
    }
    EXPECT_EQ(dir.Read("out.ppm"), "an earlier image");
  }
}

TEST(Pipeline, StatisticsFollowTheRenderWhenAskedFor) {
  for (const bool stats : {false, true}) {
    TempDir dir;
    PipelineRun run(dir, SceneScript("none"), 1);
    run.options.show_statistics = stats;
    run.options.diagnostics.warnings = WarningMode::kNone;  // the stretched picture is meant
    ASSERT_EQ(run.LoadAndRender(PipelineHooks{}).status, kExitOk);
    // One primary ray per pixel and, for each that meets the sphere or the floor, a shadow ray.
    const std::string& errors = run.console.errors();
    // 63 is 9 * 7, one primary ray for each pixel; the comparison stops before the value of the
    // total.
    if (stats) {
      EXPECT_EQ(errors.rfind("veltra: primary rays: 63, total rays: ", 0), 0u) << errors;
    } else {
      EXPECT_EQ(errors, "");
    }
  }
}

}  // namespace
}  // namespace veltra
