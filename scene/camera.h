// The camera as the script describes it; the render derives its viewing frame from it.
#pragma once

#include "core/vector.h"

namespace veltra {

enum ProjectionType : int { kProjectionFlat = 0, kProjectionFisheye = 1 };

// The defaults are restored at the start of every camera block.
struct Camera {
  Vector position;                        // eye point (required)
  Vector look_at;                         // point looked at (required)
  Vector up{0.0, 0.0, 1.0};               // approximate up direction
  double half_fov = 0.39269908169872414;  // half the horizontal field of view, radians (45 deg)
  double ratio = 1.3333333333333333;      // horizontal to vertical
  double aperture = 0.0;                  // half side of the square lens; 0: no depth of field
  double focal_length = 10.0;             // distance along each primary ray to the focus
  int samples = 16;                       // lens samples per primary ray
  int projection_type = kProjectionFlat;
};

}  // namespace veltra
