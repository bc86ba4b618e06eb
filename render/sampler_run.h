// What the samplers share: the running state of one call, tracing one sample, turning it into
// bytes, drawing a pixel, and allocating the buffers. Used by the sampler sources only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "core/color.h"
#include "core/ray.h"
#include "render/camera.h"
#include "render/sampler.h"

namespace veltra {

// The state a sampler call owns from its start to its end.
class SamplerRun {
 public:
  // The primary ray starts as the view's central ray.
  explicit SamplerRun(const SamplerJob& job);

  const SamplerJob& job() const { return job_; }
  const RenderSettings& settings() const { return settings_; }
  int start_row() const { return job_.rows[static_cast<std::size_t>(job_.index)].start_row; }
  // Read again after every row, as the band's end may move.
  int end_row() const { return job_.rows[static_cast<std::size_t>(job_.index)].end_row; }
  bool jitter() const { return settings_.jitter != 0; }
  // A draw of the call's random stream scaled to 0..1.
  double RandomUnit() { return job_.trace.random.NextUnit(); }

  // Aims the primary ray at image position (x, y) and traces it into color.
  void Trace(double x, double y, Color& color);
  // Traces the sample of pixel (x, y), at its centre or jittered within it, and stores its
  // bytes at pixel.
  void TracePixelSample(int x, int y, std::uint8_t* pixel);
  // Draws pixel (x, y) with the bytes at pixel on both surfaces.
  void DrawPixel(int x, int y, const std::uint8_t* pixel);
  void FinishRow(std::uint8_t* row, int y) { job_.output.FinishRow(row, y); }

 private:
  // Pixels whose centre directions are aimed at once, ahead of their samples.
  static constexpr int kAimedAhead = 32;

  // Traces the primary ray along direction (aimed through x, y) into color.
  void TraceAimed(double x, double y, const Vector& direction, Color& color);
  // The direction through the centre of pixel (x, y), from the directions aimed ahead (aiming
  // the next ones from x when x is not among them); null for a fisheye camera.
  const Vector* CentreDirection(int x, int y);

  const SamplerJob& job_;
  const RenderSettings& settings_;
  // The surfaces of the job's output, asked for once; null for one that ignores every pixel.
  DrawingSurface* window_surface_;
  DrawingSurface* image_surface_;
  Ray ray_;
  PrimaryRow row_;
  int depth_ = 0;  // the depth counter of every primary ray
  Color color_;    // the traced sample of TracePixelSample
  Vector aimed_[kAimedAhead];
  int aimed_count_ = 0;  // directions held in aimed_ (none until the first are aimed)
  int aimed_y_ = 0;      // their row (the quick sampler's first row can be -1)
  int aimed_x_ = 0;      // the pixel of aimed_[0]
};

// Stores the three bytes of a colour at pixel.
void StoreColorBytes(const Color& color, std::uint8_t* pixel);

// Bytes of a buffer of count entries of entry_bytes each; nothing when count is negative or
// the product does not fit.
std::optional<std::size_t> BufferBytes(long long count, std::size_t entry_bytes);

// The sum of the byte counts; nothing when one is unknown or the sum does not fit.
std::optional<std::size_t> TotalBytes(
    std::initializer_list<std::optional<std::size_t>> byte_counts);

// The bytes of the buffers one call of each sampler allocates for rows of width pixels.
std::optional<std::size_t> PlainBufferBytes(int width);
std::optional<std::size_t> QuickBufferBytes(int width);
std::optional<std::size_t> AdaptiveBufferBytes(int width);

// Checks that buffers of total bytes can be had (the total known and within the job's buffer
// limit), then runs allocate, which sizes them. When the check fails or allocate runs out of
// memory, prints "Memory alloction failed.", tells the job's output, and returns false.
bool AllocateBuffers(const SamplerJob& job, std::optional<std::size_t> total,
                     const std::function<void()>& allocate);

}  // namespace veltra
