// The scene a script describes: the camera, the render settings, the objects and the lights.
#pragma once

#include "objects/object.h"
#include "scene/camera.h"
#include "scene/settings.h"

namespace veltra {

struct Scene {
  Camera camera;
  RenderSettings settings;
  ObjectLists lists;
};

}  // namespace veltra
