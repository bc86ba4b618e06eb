#include "render/sampler.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "render/sampler_run.h"
#include "scene/settings.h"

namespace veltra {

std::uint8_t ChannelToByte(double channel) {
  const double product = channel * 255.0;
  // Clamped to the range of int without a branch (each select a maxsd or minsd): NaN fails the
  // first comparison and takes the lower bound, whose low byte is 0 as NaN's must be; beyond the
  // range the bounds give what saturation would, and within it truncation is unchanged.
  const double raised = product > -2147483648.0 ? product : -2147483648.0;
  const double clamped = raised < 2147483647.0 ? raised : 2147483647.0;
  const int value = static_cast<int>(clamped);
  return static_cast<std::uint8_t>(static_cast<unsigned>(value) & 0xFFu);
}

void SamplePlain(const SamplerJob& job) {
  SamplerRun run(job);
  const int width = run.settings().width;
  std::vector<std::uint8_t> row;
  if (!AllocateBuffers(job, PlainBufferBytes(width),
                       [&] { row.assign(static_cast<std::size_t>(width) * 3, 0); })) {
    return;
  }
  for (int y = run.start_row(); y < run.end_row(); ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* pixel = &row[static_cast<std::size_t>(x) * 3];
      run.TracePixelSample(x, y, pixel);
      run.DrawPixel(x, y, pixel);
    }
    run.FinishRow(row.data(), y);
  }
}

namespace {

// Samples of pixel positions 0 to width of row y (width + 1 of them, the last half a pixel
// beyond the right edge without jitter).
void TraceQuickSampleRow(SamplerRun& run, int width, int y, std::vector<std::uint8_t>& samples) {
  for (int x = 0; x <= width; ++x)
    run.TracePixelSample(x, y, &samples[static_cast<std::size_t>(x) * 3]);
}

}  // namespace

std::optional<std::size_t> PlainBufferBytes(int width) {
  return BufferBytes(width, 3);
}

std::optional<std::size_t> QuickBufferBytes(int width) {
  // width + 1 must be a valid column.
  if (width == std::numeric_limits<int>::max()) return std::nullopt;
  const std::optional<std::size_t> row_bytes = BufferBytes(width + 1LL, 3);
  return TotalBytes({row_bytes, row_bytes, row_bytes});
}

void SampleQuick(const SamplerJob& job) {
  SamplerRun run(job);
  const int width = run.settings().width;
  std::vector<std::uint8_t> previous;
  std::vector<std::uint8_t> current;
  std::vector<std::uint8_t> output;
  const auto allocate = [&] {
    for (std::vector<std::uint8_t>* buffer : {&previous, &current, &output})
      buffer->assign(static_cast<std::size_t>(width + 1LL) * 3, 0);
  };
  if (!AllocateBuffers(job, QuickBufferBytes(width), allocate)) return;
  const int start_row = run.start_row();
  if (start_row >= run.end_row()) return;
  // The row above the band supplies the upper samples of its first row, so that every row of
  // the band averages four samples.
  TraceQuickSampleRow(run, width, start_row - 1, previous);
  for (int y = start_row; y < run.end_row(); ++y) {
    TraceQuickSampleRow(run, width, y, current);
    for (int x = 0; x < width; ++x) {
      const std::size_t at = static_cast<std::size_t>(x) * 3;
      for (std::size_t channel = 0; channel < 3; ++channel) {
        const int sum = previous[at + channel] + previous[at + 3 + channel] +
                        current[at + channel] + current[at + 3 + channel];
        output[at + channel] = static_cast<std::uint8_t>(sum / 4);
      }
      run.DrawPixel(x, y, &output[at]);
    }
    run.FinishRow(output.data(), y);
    std::swap(previous, current);
  }
}

SamplerFunction SamplerFor(int aa_type) {
  switch (aa_type) {
    case kAaNone:
      return SamplePlain;
    case kAaQuick:
      return SampleQuick;
    case kAaAdaptive:
      return SampleAdaptive;
    default:
      return nullptr;
  }
}

std::optional<std::size_t> SamplerBufferBytes(int aa_type, int width) {
  switch (aa_type) {
    case kAaNone:
      return PlainBufferBytes(width);
    case kAaQuick:
      return QuickBufferBytes(width);
    case kAaAdaptive:
      return AdaptiveBufferBytes(width);
    default:
      return 0;
  }
}

}  // namespace veltra
