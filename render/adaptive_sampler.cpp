// Adaptive anti-aliasing: each pixel starts from its four corners on a 5 x 5 grid of
// quarter-pixel steps, and cells whose corners disagree are split down to quarter-pixel cells.
// Points on a pixel's edges are shared with its neighbours: the right edge passes to the next
// pixel, the bottom edge waits in the edge cache for the row below.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "render/sampler.h"
#include "render/sampler_run.h"

namespace veltra {
namespace {

constexpr int kGridSize = 5;  // grid points per side of a pixel
constexpr int kPixelSteps = kGridSize - 1;
constexpr double kGridStep = 0.25;  // a grid step in pixels

// A grid point's bytes and whether it holds a sample for the current pixel. The edge cache
// uses the same layout.
struct GridPoint {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t valid = 0;
};

// Copies the valid flag always, and the bytes only when the flag is set.
void TakePoint(GridPoint& to, const GridPoint& from) {
  to.valid = from.valid;
  if (from.valid) {
    to.red = from.red;
    to.green = from.green;
    to.blue = from.blue;
  }
}

// Grid entry (i, j) stands for image position (x + i / 4, y + j / 4) of pixel (x, y).
using SampleGrid = GridPoint[kGridSize][kGridSize];

class AdaptivePixelSampler {
 public:
  explicit AdaptivePixelSampler(SamplerRun& run)
      : run_(run), aa_distance_(run.settings().aa_distance) {}

  // Leaves the average of the cell with top-left corner (i, j) and size step (4, 2 or 1) in
  // color, in byte units 0 to 255. The same color receives the traced samples meanwhile.
  void SampleCell(int i, int j, double x0, double y0, Color& color, int step, SampleGrid& grid) {
    const int corners[4][2] = {{i, j}, {i + step, j}, {i, j + step}, {i + step, j + step}};
    int sum[3] = {0, 0, 0};
    for (const auto& corner : corners) {
      GridPoint& point = grid[corner[0]][corner[1]];
      if (!point.valid) TracePoint(corner[0], corner[1], x0, y0, color, point);
      sum[0] += point.red;
      sum[1] += point.green;
      sum[2] += point.blue;
    }
    int average[3] = {sum[0] / 4, sum[1] / 4, sum[2] / 4};
    if (step != 1 && CornersDisagree(corners, average, grid)) {
      const int half = step / 2;
      const int cells[4][2] = {{i, j}, {i + half, j}, {i, j + half}, {i + half, j + half}};
      int cell_sum[3] = {0, 0, 0};
      for (const auto& cell : cells) {
        SampleCell(cell[0], cell[1], x0, y0, color, half, grid);
        cell_sum[0] += static_cast<int>(color.red);
        cell_sum[1] += static_cast<int>(color.green);
        cell_sum[2] += static_cast<int>(color.blue);
      }
      for (int channel = 0; channel < 3; ++channel) average[channel] = cell_sum[channel] / 4;
    }
    color = Color{static_cast<double>(average[0]), static_cast<double>(average[1]),
                  static_cast<double>(average[2])};
  }

 private:
  bool CornersDisagree(const int (&corners)[4][2], const int (&average)[3],
                       const SampleGrid& grid) const {
    for (const auto& corner : corners) {
      const GridPoint& point = grid[corner[0]][corner[1]];
      if (std::abs(average[0] - point.red) >= aa_distance_ ||
          std::abs(average[1] - point.green) >= aa_distance_ ||
          std::abs(average[2] - point.blue) >= aa_distance_) {
        return true;
      }
    }
    return false;
  }

  // Traces grid point (ci, cj) of the pixel whose top-left corner is (x0, y0), jittered by up
  // to an eighth of a pixel each way when jitter is on (the first draw moves y).
  void TracePoint(int ci, int cj, double x0, double y0, Color& color, GridPoint& point) {
    double x = x0 + ci * kGridStep;
    double y = y0 + cj * kGridStep;
    if (run_.jitter()) {
      const double offset_y = run_.RandomUnit() * kGridStep - 0.125;
      const double offset_x = run_.RandomUnit() * kGridStep - 0.125;
      y = offset_y + cj * kGridStep + y0;
      x = offset_x + ci * kGridStep + x0;
    }
    run_.Trace(x, y, color);
    std::uint8_t bytes[3];
    StoreColorBytes(color, bytes);
    point = GridPoint{bytes[0], bytes[1], bytes[2], 1};
  }

  SamplerRun& run_;
  const int aa_distance_;
};

}  // namespace

std::optional<std::size_t> AdaptiveBufferBytes(int width) {
  // 4 * width + 1 cache entries must be countable in an int.
  const bool width_fits = width <= (std::numeric_limits<int>::max() - 1) / kPixelSteps;
  const auto cache_bytes =
      width_fits ? BufferBytes(kPixelSteps * static_cast<long long>(width) + 1, sizeof(GridPoint))
                 : std::nullopt;
  return TotalBytes({BufferBytes(width, 3), cache_bytes});
}

void SampleAdaptive(const SamplerJob& job) {
  SamplerRun run(job);
  const int width = run.settings().width;
  std::vector<std::uint8_t> row;
  // Cache entry k stands for image position (k / 4, y) on the top edge of the current row,
  // which is the bottom edge of the row above; all start invalid.
  std::vector<GridPoint> cache;
  const auto allocate = [&] {
    row.assign(static_cast<std::size_t>(width) * 3, 0);
    cache.assign(static_cast<std::size_t>(width) * kPixelSteps + 1, GridPoint{});
  };
  if (!AllocateBuffers(job, AdaptiveBufferBytes(width), allocate)) return;

  SampleGrid grid = {};
  AdaptivePixelSampler sampler(run);
  Color color;
  for (int y = run.start_row(); y < run.end_row(); ++y) {
    for (int j = 0; j < kGridSize; ++j) grid[0][j].valid = 0;
    for (int x = 0; x < width; ++x) {
      GridPoint* top_edge = &cache[static_cast<std::size_t>(x) * kPixelSteps];
      for (int i = 1; i < kGridSize; ++i) TakePoint(grid[i][0], top_edge[i]);
      for (int i = 1; i < kGridSize; ++i) {
        for (int j = 1; j < kGridSize; ++j) grid[i][j].valid = 0;
      }
      sampler.SampleCell(0, 0, x, y, color, kPixelSteps, grid);
      std::uint8_t* pixel = &row[static_cast<std::size_t>(x) * 3];
      pixel[0] = static_cast<std::uint8_t>(static_cast<int>(color.red) & 0xFF);
      pixel[1] = static_cast<std::uint8_t>(static_cast<int>(color.green) & 0xFF);
      pixel[2] = static_cast<std::uint8_t>(static_cast<int>(color.blue) & 0xFF);
      for (int i = 0; i < kGridSize; ++i) TakePoint(top_edge[i], grid[i][kPixelSteps]);
      for (int j = 0; j < kGridSize; ++j) TakePoint(grid[0][j], grid[kPixelSteps][j]);
      run.DrawPixel(x, y, pixel);
    }
    run.FinishRow(row.data(), y);
  }
}

}  // namespace veltra
