/*
 * Carries one sampler call from image positions to drawn pixels, and guards the sizing of its
 * buffers. A sample is aimed, traced, shown to the output's inspection hook and only then cut to
 * bytes, so a colour changed there reaches the image. The aimed ray, the trace context and the
 * directions aimed ahead are reused from sample to sample, so one run must not be shared between
 * threads.
 */
#include "render/sampler_run.h"

#include <limits>
#include <new>

#include "render/camera.h"

namespace veltra {

namespace {

// The surface, or null when it ignores every pixel.
DrawingSurface* DrawnSurface(DrawingSurface& surface) {
  return dynamic_cast<NullSurface*>(&surface) != nullptr ? nullptr : &surface;
}

}  // namespace

// Keeps references to the job and the scene's settings, so both must outlive the run.
SamplerRun::SamplerRun(const SamplerJob& job)
    : job_(job),
      settings_(job.trace.view.scene->settings),
      window_surface_(DrawnSurface(job.output.window_surface())),
      image_surface_(DrawnSurface(job.output.image_surface())),
      ray_(job.trace.view.central_ray) {}

void SamplerRun::Trace(double x, double y, Color& color) {
  // Relaxed order is enough: the flag only says stop, and no other data is read on the strength of
  // it.
  if (job_.cancel != nullptr && job_.cancel->load(std::memory_order_relaxed)) {
    throw SamplingCancelled{};
  }
  AimPrimaryRay(job_.trace.view, x, y, ray_, row_);
  TracePrimaryRay(job_.trace, ray_, &color, &depth_);
  job_.output.InspectSample(x, y, color);
}

void SamplerRun::TraceAimed(double x, double y, const Vector& direction, Color& color) {
  if (job_.cancel != nullptr && job_.cancel->load(std::memory_order_relaxed)) {
    throw SamplingCancelled{};
  }
  ray_.direction = direction;
  TracePrimaryRay(job_.trace, ray_, &color, &depth_);
  job_.output.InspectSample(x, y, color);
}

const Vector* SamplerRun::CentreDirection(int x, int y) {
  // aimed_count_ starts at 0, so the first call finds an empty window and aims even for pixel (0,
  // 0). After aiming at x = 0 the window serves 0 to 31, and x = 32 aims again, overwriting the
  // directions that earlier pointers refer to.
  if (y != aimed_y_ || x < aimed_x_ || x >= aimed_x_ + aimed_count_) {
    if (!AimPrimaryRow(job_.trace.view, x + 0.5, y + 0.5, kAimedAhead, aimed_, row_)) {
      return nullptr;
    }
    aimed_count_ = kAimedAhead;
    aimed_y_ = y;
    aimed_x_ = x;
  }
  return &aimed_[x - aimed_x_];
}

void SamplerRun::TracePixelSample(int x, int y, std::uint8_t* pixel) {
  if (jitter()) {
    // The first draw moves y, the second x.
    const double offset_y = RandomUnit();
    // Drawn in a statement of its own because C++ leaves the evaluation order of function
    // arguments open, and swapped draws would change the picture.
    const double offset_x = RandomUnit();
    Trace(x + offset_x, y + offset_y, color_);
  } else if (const Vector* direction = CentreDirection(x, y)) {
    TraceAimed(x + 0.5, y + 0.5, *direction, color_);
  } else {
    Trace(x + 0.5, y + 0.5, color_);
  }
  StoreColorBytes(color_, pixel);
}

void SamplerRun::DrawPixel(int x, int y, const std::uint8_t* pixel) {
  if (window_surface_ == nullptr && image_surface_ == nullptr) return;
  const std::uint32_t rgb = ScreenColor(pixel[0], pixel[1], pixel[2]);
  if (window_surface_ != nullptr) window_surface_->SetPixel(x, y, rgb);
  if (image_surface_ != nullptr) image_surface_->SetPixel(x, y, rgb);
}

void StoreColorBytes(const Color& color, std::uint8_t* pixel) {
  pixel[0] = ChannelToByte(color.red);
  pixel[1] = ChannelToByte(color.green);
  pixel[2] = ChannelToByte(color.blue);
}

std::optional<std::size_t> BufferBytes(long long count, std::size_t entry_bytes) {
  if (count < 0) return std::nullopt;
  const auto entries = static_cast<unsigned long long>(count);
  // Dividing the limit tests the product without computing it, as an unsigned overflow would wrap
  // silently to a small size.
  if (entry_bytes != 0 && entries > std::numeric_limits<std::size_t>::max() / entry_bytes) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(entries) * entry_bytes;
}

std::optional<std::size_t> TotalBytes(
    std::initializer_list<std::optional<std::size_t>> byte_counts) {
  std::size_t total = 0;
  for (const std::optional<std::size_t>& bytes : byte_counts) {
    // total never exceeds the maximum, so this subtraction cannot wrap, whereas adding first
    // could.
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
