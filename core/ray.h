#pragma once

#include "core/vector.h"

namespace veltra {

// Every ray the renderer builds has a unit direction, so a hit distance is a length.
struct Ray {
  Vector origin;
  Vector direction;
};

struct SceneObject;

// Result of an intersection.
struct Hit {
  double distance = 0.0;                // ray parameter t of origin + t * direction
  int entering = 0;                     // 1 when a transmitted ray would enter the object
  const SceneObject* object = nullptr;  // the object hit
};

}  // namespace veltra
