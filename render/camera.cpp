/*
 * Turns a camera description into rays. SetupCamera derives a perpendicular frame, the
 * field-of-view tangents and the lens axes; the Aim functions read these to turn pixel positions
 * into directions, so the setup must come first. TracePrimaryRay then calls TraceRay once for a
 * pinhole camera, or averages several lens rays when there is an aperture.
 */
#include "render/camera.h"

#include <cmath>

#include "render/tracer.h"

namespace veltra {
namespace {

// Rows count downwards, so v falls as y grows: with height 100, y = 0 gives tan_half_fov_vertical,
// y = 25 half of it and y = 100 its negative.
[[gnu::always_inline]] inline Vector FlatRowOffset(const RenderSettings& settings,
                                                   const CameraFrame& frame, double y) {
  const double v = -(2.0 * y / settings.height - 1.0) * frame.tan_half_fov_vertical;
  return v * frame.view_up;
}

[[gnu::always_inline]] inline Vector FlatDirection(const RenderSettings& settings,
                                                   const CameraFrame& frame, double x,
                                                   const Vector& row_offset) {
  const double u = (2.0 * x / settings.width - 1.0) * frame.tan_half_fov;
  return Normalized(frame.view_direction + u * frame.right + row_offset);
}

// The angles from the view direction grow linearly with the distance from the image centre.
Vector FisheyeDirection(const Camera& camera, const RenderSettings& settings,
                        const CameraFrame& frame, double x, double y) {
  const double width = settings.width;
  const double height = settings.height;
  const double ax = ((x - width / 2.0) / width) * camera.half_fov * 2.0;
  const double ay = ((y - height / 2.0) / height) * frame.half_fov_vertical * -2.0;
  // The sum is not of unit length in general: at ax = ay = 45 degrees its squared length is 0.25 +
  // 0.5 + 0.5 = 1.25.
  return Normalized(std::cos(ay) * std::cos(ax) * frame.view_direction +
                    std::sin(ax) * frame.right + std::sin(ay) * frame.view_up);
}

}  // namespace

// PlanRandomDraws counts four draws per lens ray, so a change in their number here must be made
// there too, or DrawsBeforeRow no longer matches the stream.
Vector LensPoint(Rand15& random, const CameraFrame& frame, const Vector& eye) {
  double a = random.NextUnit();
  if (random.NextUnit() > 0.5) a = -a;
  Vector point = eye + a * frame.lens_u;
  double b = random.NextUnit();
  if (random.NextUnit() > 0.5) b = -b;
  return point + b * frame.lens_v;
}

void SetupCamera(const Camera& camera, const RenderSettings& /*settings*/, CameraFrame& frame,
                 Ray& primary) {
  const Vector up = Normalized(camera.up);
  frame.view_direction = Normalized(camera.look_at - camera.position);
  // This equals view_direction x up, so camera.up may lean towards the view but must not be
  // parallel to it, where the product is zero.
  frame.right = -Normalized(Cross(up, frame.view_direction));
  frame.view_up = Normalized(Cross(frame.right, frame.view_direction));
  frame.lens_u = Vector{};
  frame.lens_v = Vector{};
  if (camera.aperture > 0.0) {
    frame.lens_u = camera.aperture * frame.right;
    // Points along -view_up, which makes no difference because LensPoint draws both signs.
    frame.lens_v = Normalized(Cross(frame.view_direction, frame.right)) * camera.aperture;
  }
  primary.origin = camera.position;
  primary.direction = frame.view_direction;
  // The ratio divides the angle, not its tangent; the vertical tangent below needs this value
  // first.
  frame.half_fov_vertical = camera.half_fov / camera.ratio;
  frame.tan_half_fov = std::tan(camera.half_fov);
  frame.tan_half_fov_vertical = std::tan(frame.half_fov_vertical);
}

void SetupView(RenderView& view) {
  SetupCamera(view.scene->camera, view.scene->settings, view.frame, view.central_ray);
}

void AimPrimaryRay(const RenderView& view, double x, double y, Ray& ray) {
  PrimaryRow row;
  AimPrimaryRay(view, x, y, ray, row);
}

void AimPrimaryRay(const RenderView& view, double x, double y, Ray& ray, PrimaryRow& row) {
  const Camera& camera = view.scene->camera;
  const RenderSettings& settings = view.scene->settings;
  if (camera.projection_type == kProjectionFisheye) {
    ray.direction = FisheyeDirection(camera, settings, view.frame, x, y);
    return;
  }
  // The initial NaN differs from any y, so the first call fills the row. Just y is compared: a
  // PrimaryRow must not be carried over to another view or changed settings.
  if (y != row.y) {
    row.y = y;
    row.offset = FlatRowOffset(settings, view.frame, y);
  }
  ray.direction = FlatDirection(settings, view.frame, x, row.offset);
}

bool AimPrimaryRow(const RenderView& view, double first_x, double y, int count, Vector* directions,
                   PrimaryRow& row) {
  const RenderSettings& settings = view.scene->settings;
  if (view.scene->camera.projection_type == kProjectionFisheye) return false;
  if (y != row.y) {
    row.y = y;
    row.offset = FlatRowOffset(settings, view.frame, y);
  }
  for (int i = 0; i < count; ++i) {
    // Adding i to first_x afresh, instead of stepping x, keeps rounding from building up.
    directions[i] = FlatDirection(settings, view.frame, first_x + i, row.offset);
  }
  return true;
}

namespace {

// The average of the camera's lens rays through the focal point of ray. Kept out of
// TracePrimaryRay, so that a pinhole camera's rays go on to TraceRay without saving the
// registers of this loop.
[[gnu::noinline]] void TraceLensRays(TraceContext& trace, const Ray& ray, Color* color,
                                     int* depth) {
  const Camera& camera = trace.view.scene->camera;
  // Every lens ray passes through the focal point, so what lies there stays sharp.
  const Vector focus = ray.origin + camera.focal_length * ray.direction;
  // PlanRandomDraws applies the same minimum of one; the two must agree.
  const int samples = camera.samples > 0 ? camera.samples : 1;
  Color sum;
  for (int i = 0; i < samples; ++i) {
    Ray lens_ray;
    lens_ray.origin = LensPoint(trace.random, trace.view.frame, ray.origin);
    lens_ray.direction = focus - lens_ray.origin;
    // A lens point on the focal point itself (focal length 0) keeps the primary direction.
    if (LengthSquared(lens_ray.direction) > 0.0) {
      Normalize(lens_ray.direction);
    } else {
      lens_ray.direction = ray.direction;
    }
    Color c;
    TraceRay(trace, lens_ray, &c, depth);
    sum += c;
  }
  *color = sum / static_cast<double>(samples);
}

}  // namespace

void TracePrimaryRay(TraceContext& trace, const Ray& ray, Color* color, int* depth) {
  ++trace.primary_rays;
  if (trace.view.scene->camera.aperture > 0.0) {
    TraceLensRays(trace, ray, color, depth);
  } else {
    TraceRay(trace, ray, color, depth);
  }
}

}  // namespace veltra
