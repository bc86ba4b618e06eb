// The scene a script describes: the camera, the render settings, the objects and the lights.
#pragma once

#include "scene/camera.h"
#include "scene/object.h"
#include "scene/settings.h"

namespace veltra {

struct Scene {
  Camera camera;
  RenderSettings settings;
  ObjectLists lists;
};

}  // namespace veltra
