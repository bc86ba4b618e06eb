// The image samplers: they aim and trace the primary rays of a band of image rows, turn the
// colours into bytes and hand every finished pixel and row to the output the driver provides.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/color.h"
#include "core/console.h"
#include "core/drawing.h"
#include "render/context.h"

namespace veltra {

// ---- Row ranges -------------------------------------------------------------------------------

// A band of image rows: start_row up to, but not including, end_row.
struct RowRange {
  int start_row = 0;
  int end_row = 0;
};

// One entry per band. A sampler call covers one entry and reads its end_row again after every
// row.
using RowRangeTable = std::vector<RowRange>;

// What a sampler prints when it cannot have its buffers.
inline constexpr const char* kSamplerOutOfMemoryText = "Memory alloction failed.\n";

// ---- Where a sampler's results go -------------------------------------------------------------

// Provided by the render driver, so that the samplers know neither the screen nor the file.
class SamplerOutput {
 public:
  virtual ~SamplerOutput() = default;

  // Every finished pixel is drawn on the window's surface, then on the off-screen image's. A
  // sampler call asks for them once, at its start, and draws nothing on a NullSurface.
  virtual DrawingSurface& window_surface() = 0;
  virtual DrawingSurface& image_surface() = 0;

  // Takes finished row y: width pixels of red, green, blue bytes. The receiver may reorder the
  // bytes; the sampler does not read them again.
  virtual void FinishRow(std::uint8_t* row, int y) = 0;

  // Test seam: sees every traced sample, at its image position in pixel units, before its
  // colour becomes bytes, and may change that colour. The driver's output does nothing here.
  virtual void InspectSample(double x, double y, Color& color) {
    (void)x;
    (void)y;
    (void)color;
  }

  // Told when the sampler could not have its buffers and so rendered nothing: the render has
  // failed, and the image must not be written.
  virtual void BuffersFailed() {}
};

// ---- The samplers -----------------------------------------------------------------------------

// Everything one sampler call works with. A call keeps all its other state to itself, so bands
// of rows can run at once, each with its own trace context (random stream and search scratch).
struct SamplerJob {
  TraceContext& trace;
  const RowRangeTable& rows;
  int index = 0;  // the entry of rows this call covers
  SamplerOutput& output;
  Console& console;  // for "Memory alloction failed."
  // Bytes of buffers one call may allocate; more counts as a failed allocation (tests use it).
  std::size_t buffer_limit = std::numeric_limits<std::size_t>::max();
  // Looked at before every sample: once true, the call throws SamplingCancelled. Null: never.
  const std::atomic<bool>* cancel = nullptr;
};

// Thrown out of a sampler whose job's cancel flag went up (a slow scene's row can take seconds,
// too long to wait for its end).
struct SamplingCancelled {};

// One sample per pixel, at the centre or jittered within the pixel.
void SamplePlain(const SamplerJob& job);
// One sample per pixel corner position; each pixel averages the four around it.
void SampleQuick(const SamplerJob& job);
// The pixel's corners, subdivided down to quarter-pixel cells where they disagree.
void SampleAdaptive(const SamplerJob& job);

using SamplerFunction = void (*)(const SamplerJob& job);
// The sampler of an aa_type value (AaType), or null for any other value.
SamplerFunction SamplerFor(int aa_type);

// The bytes of the buffers one call of the aa_type's sampler allocates for rows of width
// pixels; nothing when they cannot be counted (and the sampler would refuse them).
std::optional<std::size_t> SamplerBufferBytes(int aa_type, int width);

// ---- Colours to bytes -------------------------------------------------------------------------

// (int)(channel * 255.0), truncated toward zero, low 8 bits kept. Products beyond the range of
// int saturate to its limits (so they give 255 above and 0 below) and NaN gives 0, as a
// saturating conversion does.
std::uint8_t ChannelToByte(double channel);

}  // namespace veltra
