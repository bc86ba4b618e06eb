#include "scene/camera_block.h"

#include <cfloat>
#include <cmath>
#include <string>

#include "core/constants.h"
#include "scene/parse_context.h"

namespace veltra {
namespace {

struct CameraCounts {
  int position = 0;
  int look_at = 0;
  int focal_length = 0;
  int focal_point = 0;
};

constexpr TextChoice kProjectionTypes[] = {{"flat", kProjectionFlat},
                                           {"fisheye", kProjectionFisheye}};

// Reads one parameter of the block, the token of its keyword already read.
void ReadCameraParameter(Scanner& scanner, Camera& camera, CameraCounts& counts,
                         Vector& focal_point) {
  switch (scanner.token_code) {
    case kTokenPosition:
      camera.position = ReadVectorValue(scanner);
      ++counts.position;
      break;
    case kTokenLookAt:
      camera.look_at = ReadVectorValue(scanner);
      ++counts.look_at;
      break;
    case kTokenUp:
      camera.up = ReadVectorValue(scanner);
      break;
    case kTokenFov:
      camera.half_fov = ReadDecimalValue(scanner) * 0.5 * kDegreesToRadians;
      break;
    case kTokenRatio:
      camera.ratio = ReadDecimalValue(scanner);
      break;
    case kTokenAperture:
      camera.aperture = ReadDecimalValue(scanner);
      break;
    case kTokenFocalLength:
      camera.focal_length = ReadDecimalValue(scanner);
      ++counts.focal_length;
      break;
    case kTokenSamples:
    case kTokenCameraSamples:
      ReadInteger(scanner);
      if (scanner.last_integer < 1) ParseError(scanner, " camera samples must be greater than 0");
      camera.samples = scanner.last_integer;
      break;
    case kTokenProjectionType:
      camera.projection_type =
          ReadChoice(scanner, kProjectionTypes, " invalid camera projection type specified");
      break;
    case kTokenFocalPoint:
      focal_point = ReadVectorValue(scanner);
      ++counts.focal_point;
      break;
    default:
      ParseError(scanner, " Unkown parameter in camera structure");
  }
}

// Whether v scales to a unit vector: its squared length neither underflows nor overflows.
bool CanScaleToUnit(const Vector& v) {
  const double length_squared = LengthSquared(v);
  return length_squared >= DBL_MIN && length_squared <= DBL_MAX;
}

// The view needs a direction, and an up vector that is not along it, to build its frame. The
// render scales the view direction, the up vector and their cross product to unit length; each
// must survive that, or every primary ray would be NaN.
void CheckViewFrame(const Scanner& scanner, const Camera& camera) {
  const Vector view = camera.look_at - camera.position;
  const char* parallel = " camera up vector must not be parallel to the viewing direction";
  if (view == Vector{}) ParseError(scanner, " camera look_at must differ from its position");
  if (Cross(view, camera.up) == Vector{}) ParseError(scanner, parallel);
  if (!CanScaleToUnit(view)) {
    ParseError(scanner, " camera look_at too near to or too far from its position");
  }
  if (!CanScaleToUnit(camera.up) ||
      !CanScaleToUnit(Cross(Normalized(camera.up), Normalized(view)))) {
    ParseError(scanner, parallel);
  }
}

}  // namespace

void ParseCamera(ParseContext& context) {
  Scanner& scanner = context.scanner;
  Camera& camera = context.scene.camera;
  camera = Camera{};
  CameraCounts counts;
  Vector focal_point;
  ExpectOpenBrace(scanner);
  while (NextToken(scanner) != kTokenCloseBrace)
    ReadCameraParameter(scanner, camera, counts, focal_point);
  if (counts.position != 1 || counts.look_at != 1)
    ParseError(scanner, " error in camera structure declaration");
  if (counts.focal_length > 0 && counts.focal_point > 0) {
    ParseError(scanner, " focal lenght OR focal point must be defined");
  }
  if (counts.focal_point > 0) {
    const double dx = camera.position.x - focal_point.x;
    const double dy = camera.position.y - focal_point.y;
    const double dz = camera.position.z - focal_point.z;
    camera.focal_length = std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  CheckViewFrame(scanner, camera);
}

}  // namespace veltra
