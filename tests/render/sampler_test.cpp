#include "render/sampler.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/random.h"
#include "hierarchy/search.h"
#include "render/camera.h"
#include "render/context.h"
#include "render/render_fixture.h"
#include "scene/scene.h"

namespace veltra {
namespace {

// One thing a sampler handed on, in the order it did.
struct Event {
  enum Kind { kWindowPixel, kImagePixel, kRow, kSample } kind;
  double x = 0.0;  // column of a pixel, row index of a row, image position of a sample
  double y = 0.0;
  std::uint32_t rgb = 0;
  std::vector<std::uint8_t> row;  // the bytes of a finished row
};

class RecordingSurface final : public DrawingSurface {
 public:
  RecordingSurface(std::vector<Event>& events, Event::Kind kind) : events_(events), kind_(kind) {}
  void SetPixel(int x, int y, std::uint32_t rgb) override {
    events_.push_back({kind_, double(x), double(y), rgb, {}});
  }

 private:
  std::vector<Event>& events_;
  Event::Kind kind_;
};

// Records everything, and paints the samples through the seam when a paint function is set.
class RecordingOutput final : public SamplerOutput {
 public:
  DrawingSurface& window_surface() override { return window_; }
  DrawingSurface& image_surface() override { return image_; }
  void FinishRow(std::uint8_t* row, int y) override {
    events.push_back(
        {Event::kRow, double(y), 0.0, 0, std::vector<std::uint8_t>(row, row + width * 3)});
    if (on_row) on_row(y);
  }
  void BuffersFailed() override { ++buffers_failed; }
  void InspectSample(double x, double y, Color& color) override {
    if (paint) color = paint(x, y);
    events.push_back({Event::kSample, x, y, 0, {}});
  }

  std::vector<Event> events;
  int width = 0;
  std::function<Color(double x, double y)> paint;
  std::function<void(int y)> on_row;
  int buffers_failed = 0;

 private:
  RecordingSurface window_{events, Event::kWindowPixel};
  RecordingSurface image_{events, Event::kImagePixel};
};

// A scene without objects (every ray misses and gets the background) and a sampler's context.
class SamplerTest : public ::testing::Test {
 protected:
  SamplerTest() {
    scene.camera.position = {0.0, 0.0, 0.0};
    scene.camera.look_at = {0.0, 1.0, 0.0};
    scene.settings.output_name = "unused";
    SetSize(4, 3);
    view.scene = &scene;
    view.index = &index;
  }

  void SetSize(int width, int height) {
    scene.settings.width = width;
    scene.settings.height = height;
    output.width = width;
    rows = {{0, height}};
  }

  // Runs the sampler with a fresh random stream (each run starts where the program starts).
  void Run(SamplerFunction sampler,
           std::size_t buffer_limit = std::numeric_limits<std::size_t>::max()) {
    output.events.clear();
    random = Rand15();
    TraceContext trace{view, random, scratch};
    sampler(SamplerJob{.trace = trace,
                       .rows = rows,
                       .index = 0,
                       .output = output,
                       .console = console,
                       .buffer_limit = buffer_limit});
  }

  std::vector<Event> Events(Event::Kind kind) const {
    std::vector<Event> found;
    for (const Event& event : output.events) {
      if (event.kind == kind) found.push_back(event);
    }
    return found;
  }
  std::size_t SampleCount() const { return Events(Event::kSample).size(); }
  std::vector<std::vector<std::uint8_t>> RowBytes() const {
    std::vector<std::vector<std::uint8_t>> bytes;
    for (const Event& event : Events(Event::kRow)) bytes.push_back(event.row);
    return bytes;
  }

  Scene scene;
  SceneIndex index = BuildSceneIndex(nullptr);
  RenderView view;
  Rand15 random;
  SearchScratch scratch;
  RowRangeTable rows;
  RecordingOutput output;
  Console console = Console::Capturing();
};

struct NamedSampler {
  const char* name;
  SamplerFunction sampler;
};
const NamedSampler kSamplers[] = {
    {"plain", SamplePlain}, {"quick", SampleQuick}, {"adaptive", SampleAdaptive}};

// ---- Colours to bytes ---------------------------------------------------------------------------

TEST(ChannelToByte, TruncatesAndKeepsTheLowEightBits) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double channel;
    int byte;
  } cases[] = {
      {0.0, 0},
      {1.0, 255},
      {std::nextafter(1.0, 0.0), 254},  // truncated, not rounded
      {0.5, 127},
      {-0.01, 254},  // (int)-2.55 is -2, whose low byte is 254
      {2.0, 254},    // 510 keeps its low byte
      {1e300, 255},  // beyond int: saturates to INT_MAX
      {-1e300, 0},   // saturates to INT_MIN
      {inf, 255},
      {-inf, 0},
      {std::nan(""), 0},
      {2147483647.0 / 255.0, 255},  // exactly INT_MAX
      {-2147483648.0 / 255.0, 0},   // exactly INT_MIN
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChannelToByte(c.channel), c.byte) << "channel " << c.channel;
}

TEST(SamplerFor, ChoosesBySettingAndNoneForOtherValues) {
  EXPECT_EQ(SamplerFor(0), &SamplePlain);
  EXPECT_EQ(SamplerFor(1), &SampleQuick);
  EXPECT_EQ(SamplerFor(2), &SampleAdaptive);
  EXPECT_EQ(SamplerFor(3), nullptr);
  EXPECT_EQ(SamplerFor(-1), nullptr);
}

// ---- What every sampler hands on ----------------------------------------------------------------

TEST_F(SamplerTest, UniformSceneGivesTheSameBytesAndCallOrderInEverySampler) {
  scene.settings.background = {0.5, 0.25, 1.0};
  const std::uint32_t rgb = 127 | 63 << 8 | 255 << 16;
  for (int jitter : {0, 1}) {
    scene.settings.jitter = jitter;
    for (const NamedSampler& s : kSamplers) {
      SCOPED_TRACE(std::string(s.name) + (jitter ? " with jitter" : ""));
      Run(s.sampler);
      // Per row: window then image for each pixel from left to right, then the row.
      std::vector<Event> pixels_and_rows;
      for (const Event& event : output.events) {
        if (event.kind != Event::kSample) pixels_and_rows.push_back(event);
      }
      ASSERT_EQ(pixels_and_rows.size(), 3u * (4 * 2 + 1));
      std::size_t at = 0;
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
          for (Event::Kind kind : {Event::kWindowPixel, Event::kImagePixel}) {
            const Event& event = pixels_and_rows[at++];
            EXPECT_EQ(event.kind, kind);
            EXPECT_EQ(event.x, x);
            EXPECT_EQ(event.y, y);
            EXPECT_EQ(event.rgb, rgb);
          }
        }
        const Event& row = pixels_and_rows[at++];
        EXPECT_EQ(row.kind, Event::kRow);
        EXPECT_EQ(row.x, y);
        EXPECT_EQ(row.row, (std::vector<std::uint8_t>{127, 63, 255, 127, 63, 255, 127, 63, 255, 127,
                                                      63, 255}));
      }
      EXPECT_EQ(console.output(), "");
    }
  }
}

TEST_F(SamplerTest, EmptyOrReversedRangeTracesAndHandsOnNothing) {
  for (RowRange range : {RowRange{2, 2}, RowRange{3, 1}}) {
    rows = {range};
    for (const NamedSampler& s : kSamplers) {
      Run(s.sampler);
      EXPECT_TRUE(output.events.empty())
          << s.name << " " << range.start_row << ".." << range.end_row;
    }
  }
}

TEST_F(SamplerTest, CoversItsRangeAndReadsTheEndAgainAfterEveryRow) {
  SetSize(2, 10);
  for (const NamedSampler& s : kSamplers) {
    rows = {{0, 10}, {3, 6}};
    auto run_entry_1 = [&] {
      output.events.clear();
      random = Rand15();
      TraceContext trace{view, random, scratch};
      s.sampler(SamplerJob{
          .trace = trace, .rows = rows, .index = 1, .output = output, .console = console});
    };
    run_entry_1();
    std::vector<double> handed;
    for (const Event& row : Events(Event::kRow)) handed.push_back(row.x);
    EXPECT_EQ(handed, (std::vector<double>{3, 4, 5})) << s.name;

    // The band shrinks while the first row is handed on: no row follows.
    output.on_row = [&](int) { rows[1].end_row = 4; };
    run_entry_1();
    output.on_row = nullptr;
    EXPECT_EQ(Events(Event::kRow).size(), 1u) << s.name;
  }
}

TEST_F(SamplerTest, AllocationFailureIsReportedAndNothingRendered) {
  for (const NamedSampler& s : kSamplers) {
    SetSize(4, 3);
    Run(s.sampler, 11);  // below even a plain row of 12 bytes
    EXPECT_TRUE(output.events.empty()) << s.name;
    EXPECT_EQ(console.output(), "Memory alloction failed.\n") << s.name;
    console.ClearCaptured();

    // Too wide for any buffer: refused before anything is allocated.
    SetSize(INT_MAX, 1);
    Run(s.sampler, std::size_t{1} << 20);
    EXPECT_TRUE(output.events.empty()) << s.name;
    EXPECT_EQ(console.output(), "Memory alloction failed.\n") << s.name;
    console.ClearCaptured();
  }
  // What SamplerBufferBytes counts is what each sampler needs: that much is enough, a byte
  // less is not.
  const struct {
    SamplerFunction sampler;
    int aa_type;
  } counted[] = {{SamplePlain, kAaNone}, {SampleQuick, kAaQuick}, {SampleAdaptive, kAaAdaptive}};
  for (const auto& c : counted) {
    SetSize(5, 2);
    const std::size_t bytes = *SamplerBufferBytes(c.aa_type, 5);
    Run(c.sampler, bytes);
    EXPECT_EQ(Events(Event::kRow).size(), 2u) << c.aa_type;
    EXPECT_EQ(console.output(), "") << c.aa_type;
    output.buffers_failed = 0;
    Run(c.sampler, bytes - 1);
    EXPECT_TRUE(output.events.empty()) << c.aa_type;
    EXPECT_EQ(output.buffers_failed, 1) << c.aa_type;
    EXPECT_EQ(console.output(), "Memory alloction failed.\n") << c.aa_type;
    console.ClearCaptured();
  }
  EXPECT_EQ(SamplerBufferBytes(kAaQuick, INT_MAX), std::nullopt);
  // Without a limit the quick and adaptive samplers still refuse sizes their rows cannot index.
  SetSize(INT_MAX, 1);
  for (SamplerFunction sampler : {SampleQuick, SampleAdaptive}) {
    Run(sampler);
    EXPECT_EQ(console.output(), "Memory alloction failed.\n");
    console.ClearCaptured();
  }
}

// ---- Plain --------------------------------------------------------------------------------------

TEST_F(SamplerTest, PlainTracesPixelCentresWithoutJitter) {
  Run(SamplePlain);
  const std::vector<Event> samples = Events(Event::kSample);
  ASSERT_EQ(samples.size(), 12u);
  for (std::size_t k = 0; k < samples.size(); ++k) {
    EXPECT_EQ(samples[k].x, k % 4 + 0.5);
    EXPECT_EQ(samples[k].y, k / 4 + 0.5);
  }
}

TEST_F(SamplerTest, PlainJitterDrawsYThenXAndRepeatsRunToRun) {
  scene.settings.jitter = 1;
  Run(SamplePlain);
  const std::vector<Event> first = Events(Event::kSample);
  Rand15 replay;
  ASSERT_EQ(first.size(), 12u);
  for (std::size_t k = 0; k < first.size(); ++k) {
    const double r1 = replay.Next() * kRandScale;
    const double r2 = replay.Next() * kRandScale;
    EXPECT_EQ(first[k].x, static_cast<double>(k % 4) + r2);
    EXPECT_EQ(first[k].y, static_cast<double>(k / 4) + r1);
  }
  Run(SamplePlain);
  const std::vector<Event> second = Events(Event::kSample);
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t k = 0; k < first.size(); ++k) {
    EXPECT_EQ(second[k].x, first[k].x);
    EXPECT_EQ(second[k].y, first[k].y);
  }
}

// ---- Quick --------------------------------------------------------------------------------------

// A colour that varies from sample to sample, so that averages show which samples they take.
Color Ramp(double x, double y) {
  const double value = std::fmod(x * 0.37 + y * 0.61, 1.0);
  return {value, 1.0 - value, std::fmod(value * 3.0, 1.0)};
}

TEST_F(SamplerTest, QuickTracesTheRowAboveItsRangeFirstAndAveragesFourSamples) {
  rows = {{1, 3}};
  output.paint = Ramp;
  Run(SampleQuick);
  const std::vector<Event> samples = Events(Event::kSample);
  ASSERT_EQ(samples.size(), 5u * 3);  // width + 1 samples for rows 0 (above the range), 1 and 2
  for (std::size_t k = 0; k < samples.size(); ++k) {
    EXPECT_EQ(samples[k].x, k % 5 + 0.5);
    EXPECT_EQ(samples[k].y, k / 5 + 0.5);  // the first row at start_row - 0.5
  }
  auto byte = [](int sx, int sy, int channel) {
    const Color c = Ramp(sx + 0.5, sy + 0.5);
    return int(ChannelToByte(channel == 0 ? c.red : channel == 1 ? c.green : c.blue));
  };
  const auto handed = Events(Event::kRow);
  ASSERT_EQ(handed.size(), 2u);
  for (const Event& row : handed) {
    const int y = int(row.x);
    for (int x = 0; x < 4; ++x) {
      for (int channel = 0; channel < 3; ++channel) {
        const int sum = byte(x, y - 1, channel) + byte(x + 1, y - 1, channel) +
                        byte(x, y, channel) + byte(x + 1, y, channel);
        EXPECT_EQ(row.row[std::size_t(x) * 3 + channel], sum / 4) << "pixel " << x << "," << y;
      }
    }
  }
}

// A sphere that fills the view: the quick sampler's rows, its first row's samples above the
// image included, are the plain sampler's.
TEST(QuickSampler, SamplesEveryRowAlongItsOwnRays) {
  testing::RenderFixture fixture;
  Surface wall;
  wall.color = {0.8, 0.4, 0.2};
  wall.ambient = 1.0;
  fixture.AddSphere({0.0, 1000.0, 0.0}, 990.0, wall);
  fixture.Finish();
  Scene& scene = fixture.scene;
  scene.camera.position = {0.0, 0.0, 0.0};
  scene.camera.look_at = {0.0, 1.0, 0.0};
  scene.settings.width = 37;  // not a multiple of the pixels aimed at once
  scene.settings.height = 3;
  scene.settings.output_name = "unused";
  SetupView(fixture.view);
  const RowRangeTable rows = {{0, 3}};
  Console console = Console::Capturing();
  auto rows_of = [&](SamplerFunction sampler) {
    RecordingOutput output;
    output.width = scene.settings.width;
    fixture.random = Rand15();
    sampler(SamplerJob{.trace = fixture.trace,
                       .rows = rows,
                       .index = 0,
                       .output = output,
                       .console = console,
                       .buffer_limit = std::numeric_limits<std::size_t>::max()});
    std::vector<std::vector<std::uint8_t>> bytes;
    for (const Event& event : output.events) {
      if (event.kind == Event::kRow) bytes.push_back(event.row);
    }
    return bytes;
  };
  const auto plain = rows_of(SamplePlain);
  ASSERT_EQ(plain.size(), 3u);
  ASSERT_NE(plain[0][0], 0);  // the wall, not the background
  EXPECT_EQ(rows_of(SampleQuick), plain);
}

TEST_F(SamplerTest, QuickJittersTheRowAboveLikeTheOthers) {
  scene.settings.jitter = 1;
  rows = {{2, 3}};
  Run(SampleQuick);
  const std::vector<Event> samples = Events(Event::kSample);
  ASSERT_EQ(samples.size(), 10u);
  Rand15 replay;
  for (std::size_t k = 0; k < samples.size(); ++k) {
    const double r1 = replay.Next() * kRandScale;
    const double r2 = replay.Next() * kRandScale;
    EXPECT_EQ(samples[k].x, static_cast<double>(k % 5) + r2);
    EXPECT_EQ(samples[k].y, static_cast<double>(1 + k / 5) + r1);
  }
}

// ---- Adaptive -----------------------------------------------------------------------------------

// Traced samples of a w x h image without splits: every pixel's corners, each traced once, but
// the first corner of every row again.
std::size_t CornerSamples(std::size_t w, std::size_t h) {
  return (w + 1) * (h + 1) + (h - 1);
}
// With every cell split: all 25 grid points of each pixel, shared in the same way.
std::size_t AllGridSamples(std::size_t w, std::size_t h) {
  return (4 * w + 1) * (4 * h + 1) + (h - 1);
}

TEST_F(SamplerTest, AdaptiveSharesCornersAndSplitsEverythingAtDistanceZero) {
  for (int jitter : {0, 1}) {
    scene.settings.jitter = jitter;
    scene.settings.aa_distance = 64;
    Run(SampleAdaptive);
    EXPECT_EQ(SampleCount(), CornerSamples(4, 3));
    scene.settings.aa_distance = 0;
    Run(SampleAdaptive);
    EXPECT_EQ(SampleCount(), AllGridSamples(4, 3));
  }
}

TEST_F(SamplerTest, AdaptiveAtDistanceZeroTracesAllTwentyFivePointsOfAPixel) {
  SetSize(1, 1);
  scene.settings.aa_distance = 0;
  Run(SampleAdaptive);
  std::set<std::pair<double, double>> points;
  for (const Event& sample : Events(Event::kSample)) points.insert({sample.x, sample.y});
  EXPECT_EQ(SampleCount(), 25u);
  std::set<std::pair<double, double>> grid;
  for (int i = 0; i <= 4; ++i) {
    for (int j = 0; j <= 4; ++j) grid.insert({i * 0.25, j * 0.25});
  }
  EXPECT_EQ(points, grid);
}

TEST_F(SamplerTest, AdaptiveSamplesLieOnQuarterPointsUpToTheRightAndBottomEdges) {
  rows = {{1, 3}};
  scene.settings.aa_distance = 0;
  Run(SampleAdaptive);
  double max_x = 0.0;
  double max_y = 0.0;
  for (const Event& sample : Events(Event::kSample)) {
    EXPECT_EQ(std::fmod(sample.x * 4.0, 1.0), 0.0);
    EXPECT_EQ(std::fmod(sample.y * 4.0, 1.0), 0.0);
    EXPECT_GE(sample.y, 1.0);
    max_x = std::max(max_x, sample.x);
    max_y = std::max(max_y, sample.y);
  }
  EXPECT_EQ(max_x, 4.0);  // the right edge of the image
  EXPECT_EQ(max_y, 3.0);  // the line below the last row of the range
}

TEST_F(SamplerTest, AdaptiveSplitsBelowTheLargestPossibleDifference) {
  // One white corner and three black ones: the average 63 differs from the white by 192.
  SetSize(1, 1);
  output.paint = [](double x, double y) { return x == 0.0 && y == 0.0 ? Color{1, 1, 1} : Color{}; };
  const struct {
    int aa_distance;
    std::size_t samples;
    int byte;
  } cases[] = {
      {193, 4, 63},  // never splits: the four corners' average
      {192, 14, 3},  // the top-left quarter splits again: (((255 / 4) / 4) / 4)
  };
  for (const auto& c : cases) {
    scene.settings.aa_distance = c.aa_distance;
    Run(SampleAdaptive);
    EXPECT_EQ(SampleCount(), c.samples) << "aa_distance " << c.aa_distance;
    ASSERT_EQ(Events(Event::kRow).size(), 1u);
    EXPECT_EQ(RowBytes()[0], (std::vector<std::uint8_t>(3, std::uint8_t(c.byte))));
  }
}

TEST_F(SamplerTest, AdaptiveValueIsTheMeanOfSubCellMeans) {
  // A vertical edge at x = 0.3 in a 1 x 1 image: white left of it, black right of it.
  SetSize(1, 1);
  scene.settings.aa_distance = 32;
  output.paint = [](double x, double) { return x < 0.3 ? Color{1, 1, 1} : Color{}; };
  Run(SampleAdaptive);
  // Step 4 splits; of its step-2 cells the left two split and the right two stay black. The
  // split ones: cells at x 0..0.25 white (255), at 0.25..0.5 half white (127), so each gives
  // (255 + 127 + 255 + 127) / 4 = 191, and the pixel (191 + 0 + 191 + 0) / 4 = 95.
  EXPECT_EQ(RowBytes()[0], (std::vector<std::uint8_t>{95, 95, 95}));
  // The corners, 3 more for the first quarter and 5 for its split, one for the top-right
  // quarter, one for the bottom-left and 4 for its split, which shares (1, 2) with the first.
  EXPECT_EQ(SampleCount(), 18u);
}

TEST_F(SamplerTest, AdaptiveJitterMovesPointsAnEighthAtMostAndRepeats) {
  scene.settings.jitter = 1;
  scene.settings.aa_distance = 0;
  Run(SampleAdaptive);
  const std::vector<Event> first = Events(Event::kSample);
  // The first point traced is the top-left corner: the first draw moves y.
  Rand15 replay;
  const double r1 = replay.Next() * kRandScale;
  const double r2 = replay.Next() * kRandScale;
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[0].y, (r1 * 0.25 - 0.125) + 0.0 * 0.25 + 0.0);
  EXPECT_EQ(first[0].x, (r2 * 0.25 - 0.125) + 0.0 * 0.25 + 0.0);
  for (const Event& sample : first) {
    EXPECT_LE(std::abs(sample.x * 4 - std::round(sample.x * 4)), 0.5);
    EXPECT_LE(std::abs(sample.y * 4 - std::round(sample.y * 4)), 0.5);
  }
  Run(SampleAdaptive);
  const std::vector<Event> second = Events(Event::kSample);
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t k = 0; k < first.size(); ++k) {
    EXPECT_EQ(second[k].x, first[k].x);
    EXPECT_EQ(second[k].y, first[k].y);
  }
}

}  // namespace
}  // namespace veltra
