#include "render/sampler_run.h"

#include <limits>
#include <new>

#include "render/camera.h"

namespace veltra {

SamplerRun::SamplerRun(const SamplerJob& job)
    : job_(job), settings_(job.trace.view.scene->settings), ray_(job.trace.view.central_ray) {}

void SamplerRun::Trace(double x, double y, Color& color) {
  if (job_.cancel != nullptr && job_.cancel->load(std::memory_order_relaxed)) {
    throw SamplingCancelled{};
  }
  AimPrimaryRay(job_.trace.view, x, y, ray_, row_);
  TracePrimaryRay(job_.trace, ray_, &color, &depth_);
  job_.output.InspectSample(x, y, color);
}

void SamplerRun::TracePixelSample(int x, int y, std::uint8_t* pixel) {
  double sample_x = x + 0.5;
  double sample_y = y + 0.5;
  if (jitter()) {
    // The first draw moves y, the second x.
    const double offset_y = RandomUnit();
    const double offset_x = RandomUnit();
    sample_x = x + offset_x;
    sample_y = y + offset_y;
  }
  Trace(sample_x, sample_y, color_);
  StoreColorBytes(color_, pixel);
}

void SamplerRun::DrawPixel(int x, int y, const std::uint8_t* pixel) {
  const std::uint32_t rgb = ScreenColor(pixel[0], pixel[1], pixel[2]);
  job_.output.window_surface().SetPixel(x, y, rgb);
  job_.output.image_surface().SetPixel(x, y, rgb);
}

void StoreColorBytes(const Color& color, std::uint8_t* pixel) {
  pixel[0] = ChannelToByte(color.red);
  pixel[1] = ChannelToByte(color.green);
  pixel[2] = ChannelToByte(color.blue);
}

std::optional<std::size_t> BufferBytes(long long count, std::size_t entry_bytes) {
  if (count < 0) return std::nullopt;
  const auto entries = static_cast<unsigned long long>(count);
  if (entry_bytes != 0 && entries > std::numeric_limits<std::size_t>::max() / entry_bytes) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(entries) * entry_bytes;
}

std::optional<std::size_t> TotalBytes(
    std::initializer_list<std::optional<std::size_t>> byte_counts) {
  std::size_t total = 0;
  for (const std::optional<std::size_t>& bytes : byte_counts) {
    if (!bytes || *bytes > std::numeric_limits<std::size_t>::max() - total) return std::nullopt;
    total += *bytes;
  }
  return total;
}

bool AllocateBuffers(const SamplerJob& job, std::optional<std::size_t> total,
                     const std::function<void()>& allocate) {
  if (total && *total <= job.buffer_limit) {
    try {
      allocate();
      return true;
    } catch (const std::bad_alloc&) {
    }
  }
  job.console.Write(kSamplerOutOfMemoryText);
  job.output.BuffersFailed();
  return false;
}

}  // namespace veltra
