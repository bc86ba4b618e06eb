// The camera: the viewing frame and the primary rays.
#pragma once

#include <limits>

#include "core/color.h"
#include "core/random.h"
#include "core/ray.h"
#include "render/context.h"
#include "scene/camera.h"
#include "scene/settings.h"

namespace veltra {

// Derives the viewing frame and fills primary with the camera position and the central view
// direction.
void SetupCamera(const Camera& camera, const RenderSettings& settings, CameraFrame& frame,
                 Ray& primary);
// Sets the camera up for a render: the view's frame and central ray, from its scene's camera.
void SetupView(RenderView& view);
// Points ray (origin unchanged) through the image position x, y in pixel units.
void AimPrimaryRay(const RenderView& view, double x, double y, Ray& ray);

// The term of a flat primary direction that depends on the row alone, kept from one sample
// to the next: the samples of a row share it.
struct PrimaryRow {
  double y = std::numeric_limits<double>::quiet_NaN();  // never equal to a row, so unset
  Vector offset;                                        // v * view_up for that row
};
// AimPrimaryRay, taking the row term from row when the row is the same and updating it
// otherwise (the same operations, so the same directions).
void AimPrimaryRay(const RenderView& view, double x, double y, Ray& ray, PrimaryRow& row);
// AimPrimaryRay's flat directions through x = first_x, first_x + 1, ... (count of them) at
// height y, into directions: the same operations, so the same directions, worked out one after
// another so that their square roots and divisions overlap. false, with nothing aimed, for a
// fisheye camera.
bool AimPrimaryRow(const RenderView& view, double first_x, double y, int count, Vector* directions,
                   PrimaryRow& row);
// A random point of the square lens around eye: eye + a lens_u + b lens_v with a and b uniform
// over -1 to 1. Draws four numbers: a, the sign of a, b, the sign of b.
Vector LensPoint(Rand15& random, const CameraFrame& frame, const Vector& eye);
// Traces the primary ray into color, with depth of field when the camera has an aperture.
void TracePrimaryRay(TraceContext& trace, const Ray& ray, Color* color, int* depth);

}  // namespace veltra
