#include "objects/plane.h"

#include "core/constants.h"
#include "objects/kind_support.h"
#include "scene/parse_context.h"

namespace veltra {
namespace {

constexpr ObjectOperations kPlaneOperations = {IntersectPlane, PlaneNormal, PrintPlane};

const Plane& AsPlane(const SceneObject& object) {
  return static_cast<const Plane&>(object);
}

}  // namespace

void ParsePlane(ParseContext& context) {
  Scanner& scanner = context.scanner;
  ExpectOpenBrace(scanner);
  Vector negated_normal;
  double negated_distance = 0.0;
  int normals = 0;
  int distances = 0;
  while (NextToken(scanner) != kTokenCloseBrace) {
    switch (scanner.token_code) {
      case kTokenNormal:
        ReadVector(scanner);
        negated_normal = -scanner.last_vector;
        ++normals;
        break;
      case kTokenDistance:
        ReadDecimal(scanner);
        negated_distance = -scanner.last_decimal;
        ++distances;
        break;
      default:
        ParseError(scanner, " Unkown parameter in plane structure");
    }
  }
  if (normals != 1 || distances != 1) ParseError(scanner, " error in plane structure declaration");
  if (negated_normal.x == 0.0 && negated_normal.y == 0.0 && negated_normal.z == 0.0) {
    ParseError(scanner, " plane normal cannot be <0 0 0>");
  }
  AddCreatedObject(context, [&](ObjectLists& lists) {
    return CreatePlane(lists, negated_normal, negated_distance);
  });
  ++context.counts.plane;
}

Plane* CreatePlane(ObjectLists& lists, const Vector& negated_normal, double negated_distance) {
  Plane* plane = lists.store.Make<Plane>();
  plane->kind = KIND_PLANE;
  plane->operations = &kPlaneOperations;
  plane->normal = UnitVector(negated_normal);
  plane->d = -negated_distance;
  plane->bounds_min = {-kFar, -kFar, -kFar};
  plane->bounds_max = {kFar, kFar, kFar};
  AddObject(lists, plane);
  return plane;
}

int IntersectPlane(const SceneObject& object, const Ray& ray, Hit& hit) {
  const Plane& plane = AsPlane(object);
  hit.entering = 0;
  const double v = Dot(ray.direction, plane.normal);
  // Parallel to the plane, or travelling along the script's normal: seen from behind.
  if (!(v >= kTolerance)) return 0;
  const double t = -(Dot(ray.origin, plane.normal) + plane.d) / v;
  if (!(t >= 0.0)) return 0;  // a distance of exactly 0 counts
  hit.distance = t;
  hit.entering = 1;
  hit.object = &object;
  return 1;
}

Vector PlaneNormal(const SceneObject& object, const Vector&) {
  return AsPlane(object).normal;
}

int PrintPlane(const SceneObject& object, Console& console) {
  const Plane& plane = AsPlane(object);
  return PrintFormatted(console, "Plane: Nx = %g, Ny = %g, Nz = %g, D = %g\n", plane.normal.x,
                        plane.normal.y, plane.normal.z, plane.d);
}

}  // namespace veltra
