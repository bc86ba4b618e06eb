// A light source, kept on the light list as a record of kind KIND_LIGHT.
#pragma once

#include "core/color.h"
#include "core/vector.h"
#include "scene/object.h"

namespace veltra {

enum LightType : int { kLightPoint = 0, kLightSpot = 1 };
enum ShadowType : int { kShadowSharp = 0, kShadowSmooth = 1 };
enum AttenuationType : int { kAttenuationNone = 0, kAttenuationLinear = 1, kAttenuationSquare = 2 };

// cos 5 and cos 15 degrees: the cones of a spot light given no "min_angle" or "max_angle".
inline constexpr double kDefaultCosMinAngle = 0.9961946980917455;
inline constexpr double kDefaultCosMaxAngle = 0.9659258262890683;

// What a light block describes; CreateLight stores it in a Light record.
struct LightFields {
  Color color;  // intensity per channel, every component above 0
  Vector position;
  // Unit vector from position towards the target (spot lights); zero when no target was given.
  Vector direction;
  int light_type = kLightPoint;
  int shadow_type = kShadowSharp;
  int attenuation_type = kAttenuationSquare;
  int samples = 0;                             // shadow rays of a smooth shadow
  double radius = 0.0;                         // radius of the sphere a smooth shadow samples
  double cos_min_angle = kDefaultCosMinAngle;  // cosine of half the spot's inner angle
  double cos_max_angle = kDefaultCosMaxAngle;  // cosine of half the spot's outer angle
};

struct Light : SceneObject, LightFields {};

}  // namespace veltra
