// PLACEHOLDER until the camera is built.
#include "render/camera.h"

namespace veltra {

void SetupCamera(const Camera&, const RenderSettings&, CameraFrame&, Ray&) {}
void AimPrimaryRay(const RenderView&, double, double, Ray&) {}
void TracePrimaryRay(TraceContext& trace, const Ray&, Color* color, int*) {
  *color = trace.view.scene->settings.background;
}

}  // namespace veltra
