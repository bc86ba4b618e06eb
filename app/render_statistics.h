// What a render counts while it traces.
#pragma once

#include <cstdint>

namespace veltra {

// Rays traced by a render.
struct RenderStatistics {
  std::uint64_t primary_rays = 0;  // rays from the camera, lens rays included
  std::uint64_t total_rays = 0;    // every ray: primary, reflected, refracted and shadow rays
  int threads = 1;                 // the threads that rendered
};

}  // namespace veltra
