// A light source, kept on the light list as a record of kind KIND_LIGHT.
#pragma once

#include "core/color.h"
#include "core/vector.h"
#include "objects/object.h"

namespace veltra {

enum LightType : int { kLightPoint = 0, kLightSpot = 1 };
enum ShadowType : int { kShadowSharp = 0, kShadowSmooth = 1 };
enum AttenuationType : int { kAttenuationNone = 0, kAttenuationLinear = 1, kAttenuationSquare = 2 };

struct Light : SceneObject {
  Color color;                         // intensity per channel, every component above 0
  Vector position;
  Vector direction;                    // unit vector from position towards the target (spot lights)
  int light_type = kLightPoint;
  int shadow_type = kShadowSharp;
  int attenuation_type = kAttenuationSquare;
  int samples = 0;                     // shadow rays of a smooth shadow
  double radius = 0.0;                 // radius of the sphere a smooth shadow samples
  double cos_min_angle = 0.0;          // cosine of half the spot's inner angle
  double cos_max_angle = 0.0;          // cosine of half the spot's outer angle
};

}  // namespace veltra
