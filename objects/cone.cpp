#include "objects/cone.h"

#include <cmath>

#include "core/constants.h"
#include "objects/kind_support.h"
#include "scene/parse_context.h"

namespace veltra {
namespace {

constexpr ObjectOperations kConeOperations = {IntersectCone, ConeNormal, PrintCone};

const Cone& AsCone(const SceneObject& object) {
  return static_cast<const Cone&>(object);
}

// The values of a cone or cylinder block.
struct ConeBlock {
  BlockParameter<Vector> base;
  BlockParameter<Vector> cap;
  BlockParameter<double> radius;       // cylinder
  BlockParameter<double> base_radius;  // cone
  BlockParameter<double> cap_radius;   // cone
};

// Reads the parameter that starts with the current token into block; returns false when the
// token starts no parameter of this block.
bool ReadConeParameter(Scanner& scanner, bool cylinder, ConeBlock& block) {
  switch (scanner.token_code) {
    case kTokenBase:
      ReadParameter(scanner, block.base);
      return true;
    case kTokenCap:
      ReadParameter(scanner, block.cap);
      return true;
    case kTokenRadius:
      if (!cylinder) return false;
      ReadParameter(scanner, block.radius);
      return true;
    case kTokenBaseRadius:
      if (cylinder) return false;
      ReadParameter(scanner, block.base_radius);
      return true;
    case kTokenCapRadius:
      if (cylinder) return false;
      ReadParameter(scanner, block.cap_radius);
      return true;
    default:
      return false;
  }
}

// Reads the block from its "{" to its "}". structure is the message for an empty block or a
// parameter missing or repeated; unknown the message for a token the block does not take.
ConeBlock ReadConeBlock(Scanner& scanner, bool cylinder, const char* structure,
                        const char* unknown) {
  ConeBlock block;
  ExpectOpenBrace(scanner);
  if (NextToken(scanner) == kTokenCloseBrace) ParseError(scanner, structure);
  for (; scanner.token_code != kTokenCloseBrace; NextToken(scanner)) {
    if (!ReadConeParameter(scanner, cylinder, block)) ParseError(scanner, unknown);
  }
  const bool complete = cylinder ? block.radius.count == 1
                                 : block.base_radius.count == 1 && block.cap_radius.count == 1;
  if (block.base.count != 1 || block.cap.count != 1 || !complete) ParseError(scanner, structure);
  return block;
}

}  // namespace

void ParseCone(ParseContext& context) {
  Scanner& scanner = context.scanner;
  const ConeBlock block = ReadConeBlock(scanner, false, " Error in cone structure",
                                        " Unkown parameter in cone structure");
  const double base_radius = block.base_radius.value;
  const double cap_radius = block.cap_radius.value;
  if (cap_radius == 0.0 && base_radius == 0.0) {
    ParseError(scanner, " base radius and cap radius cannot be both null");
  }
  if (cap_radius < 0.0 || base_radius < 0.0) {
    ParseError(scanner, " base radius or cap radius cannot be negative");
  }
  AddCreatedObject(context, [&](ObjectLists& lists) {
    return CreateCone(lists, block.base.value, base_radius, block.cap.value, cap_radius);
  });
  ++context.counts.cone;
}

void ParseCylinder(ParseContext& context) {
  Scanner& scanner = context.scanner;
  const ConeBlock block = ReadConeBlock(scanner, true, " error in cylinder structure declaration",
                                        " Unkown parameter in cylinder structure");
  const double radius = block.radius.value;
  if (!(radius > 0.0)) ParseError(scanner, " radius cannot be null or negative");
  AddCreatedObject(context, [&](ObjectLists& lists) {
    return CreateCone(lists, block.base.value, radius, block.cap.value, radius);
  });
  ++context.counts.cylinder;
}

Cone* CreateCone(ObjectLists& lists, const Vector& base, double base_radius, const Vector& cap,
                 double cap_radius) {
  Cone* cone = NewObject<Cone>(lists, KIND_CONE, kConeOperations);
  cone->base = base;
  cone->base_radius = base_radius;
  cone->cap = cap;
  cone->cap_radius = cap_radius;
  Vector axis = cap - base;
  cone->length = Length(axis);
  // With base and cap together (or so far apart that the length overflows) there is no axis:
  // the axis, the frame and the slope stay 0, so every term of the intersection is 0 and every
  // ray misses, and the box is that of two balls round the ends, without a NaN.
  if (cone->length > 0.0 && std::isfinite(cone->length)) {
    // A very short axis, whose squared length is subnormal, still comes out of unit length.
    cone->axis = UnitVector(axis);
    cone->slope = (cap_radius - base_radius) / cone->length;
    // An axis close to z would make a poor cross product with z.
    const bool along_z = 1.0 - std::fabs(cone->axis.z) < kTolerance;
    const Vector reference = along_z ? Vector{0.0, 1.0, 0.0} : Vector{0.0, 0.0, 1.0};
    cone->frame_u = Normalized(Cross(cone->axis, reference));
    cone->frame_v = Cross(cone->frame_u, cone->axis);
  }
  cone->base_offset = -Dot(cone->axis, base);
  const double base_height = Dot(cone->axis, base);
  const double cap_height = Dot(cone->axis, cap);
  cone->axis_min = base_height < cap_height ? base_height : cap_height;
  cone->axis_max = base_height < cap_height ? cap_height : base_height;
  for (int i = 0; i < 3; ++i) {
    const double e = Dot(lists.axes[i], cone->axis);
    const double f = std::sqrt(1.0 - e * e);  // half-extent along axis i of a unit circle
    double low = Component(base, i) - base_radius * f;
    double high = Component(base, i) + base_radius * f;
    const double cap_low = Component(cap, i) - cap_radius * f;
    const double cap_high = Component(cap, i) + cap_radius * f;
    if (cap_low < low) low = cap_low;
    if (cap_high > high) high = cap_high;
    Component(cone->bounds_min, i) = low;
    Component(cone->bounds_max, i) = high;
  }
  AddObject(lists, cone);
  return cone;
}

namespace {

// True when the point of the ray at parameter t lies between the two end planes.
bool WithinEnds(const Cone& cone, const Ray& ray, double t) {
  const Vector p = ray.origin + t * ray.direction;
  const double height = Dot(cone.axis, p);
  return cone.axis_min <= height && height <= cone.axis_max;
}

// Inside and outside are not told apart: every hit is recorded as not entering.
int RecordConeHit(const SceneObject& object, double t, Hit& hit) {
  return RecordHit(object, t, 0, hit);
}

}  // namespace

int IntersectCone(const SceneObject& object, const Ray& ray, Hit& hit) {
  const Cone& cone = AsCone(object);
  const Vector d = ray.origin - cone.base;
  const double s = Dot(cone.frame_u, d);
  const double t = Dot(cone.frame_v, d);
  const double z = Dot(cone.axis, d);
  const double du = Dot(cone.frame_u, ray.direction);
  const double dv = Dot(cone.frame_v, ray.direction);
  const double dz = Dot(cone.axis, ray.direction);
  const double r0 = cone.base_radius;
  const double k = cone.slope;
  const double k2 = k * k;
  const double a = du * du + dv * dv - k2 * (dz * dz);
  const double b = 2.0 * (du * s + dv * t - k2 * dz * z - r0 * k * dz);
  const double c = s * s + t * t - (r0 + k * z) * (r0 + k * z);
  double candidate = 0.0;
  if (a == 0.0) {
    if (b == 0.0) return 0;  // no finite solution
    candidate = -c / b;
    if (candidate < kTolerance) return 0;
  } else {
    const double discriminant = b * b - 4.0 * a * c;
    if (discriminant < 0.0) return 0;
    const double q = std::sqrt(discriminant);
    const double t1 = (-b - q) / (2.0 * a);
    const double t2 = (q - b) / (2.0 * a);
    if (t1 < 0.0 && t2 < 0.0) return 0;
    // a may be negative, so t1 is not always the nearer root.
    const double near = t1 < t2 ? t1 : t2;
    const double far = t1 < t2 ? t2 : t1;
    if (near > kTolerance && WithinEnds(cone, ray, near)) return RecordConeHit(object, near, hit);
    candidate = far;
  }
  if (!(candidate > kTolerance) || !WithinEnds(cone, ray, candidate)) return 0;
  return RecordConeHit(object, candidate, hit);
}

Vector ConeNormal(const SceneObject& object, const Vector& point) {
  const Cone& cone = AsCone(object);
  const double h = Dot(cone.axis, point) + cone.base_offset;
  Vector radial = point - h * cone.axis - cone.base;
  Normalize(radial);
  Vector n = radial - cone.slope * cone.axis;
  Normalize(n);
  return n;
}

int PrintCone(const SceneObject& object, Console& console) {
  const Cone& cone = AsCone(object);
  return PrintFormatted(console, "Cone: %g %g %g %g %g %g %g %g\n", cone.base.x, cone.base.y,
                        cone.base.z, cone.base_radius, cone.cap.x, cone.cap.y, cone.cap.z,
                        cone.cap_radius);
}

const ObjectOperations& ConeOperations() {
  return kConeOperations;
}

}  // namespace veltra
