/*
 * Turns a plane block into a scene object and intersects and prints such planes. ParsePlane checks
 * the block before CreatePlane builds the record and lists it, and later calls reach it through
 * the operations table.
 */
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
  BlockParameter<Vector> normal;
  BlockParameter<double> distance;
  while (NextToken(scanner) != kTokenCloseBrace) {
    switch (scanner.token_code) {
      case kTokenNormal:
        ReadParameter(scanner, normal);
        break;
      case kTokenDistance:
        ReadParameter(scanner, distance);
        break;
      default:
        ParseError(scanner, " Unkown parameter in plane structure");
    }
  }
  // Rejects a parameter that is repeated as well as one that is missing.
  if (normal.count != 1 || distance.count != 1) {
    ParseError(scanner, " error in plane structure declaration");
  }
  // A zero vector has no direction, so it could not be scaled to unit length.
  if (normal.value.x == 0.0 && normal.value.y == 0.0 && normal.value.z == 0.0) {
    ParseError(scanner, " plane normal cannot be <0 0 0>");
  }
  AddCreatedObject(context, [&](ObjectLists& lists) {
    return CreatePlane(lists, -normal.value, -distance.value);
  });
  ++context.counts.plane;
}

Plane* CreatePlane(ObjectLists& lists, const Vector& negated_normal, double negated_distance) {
  Plane* plane = NewObject<Plane>(lists, KIND_PLANE, kPlaneOperations);
  plane->normal = UnitVector(negated_normal);
  // Undoes the caller's negation, while the normal stays negated. Normal <0 2 0> with distance 5
  // stores (0, -1, 0) and d = 5, the plane y = 5: the distance counts along the unit normal.
  plane->d = -negated_distance;
  // The plane has no end, so its box reaches kFar both ways on every axis.
  plane->bounds_min = {-kFar, -kFar, -kFar};
  plane->bounds_max = {kFar, kFar, kFar};
  AddObject(lists, plane);
  return plane;
}

int IntersectPlane(const SceneObject& object, const Ray& ray, Hit& hit) {
  return IntersectPlaneFrom(object, SeePlaneFrom(object, ray.origin), ray.direction, hit);
}

int PrintPlane(const SceneObject& object, Console& console) {
  const Plane& plane = AsPlane(object);
  return PrintFormatted(console, "Plane: Nx = %g, Ny = %g, Nz = %g, D = %g\n", plane.normal.x,
                        plane.normal.y, plane.normal.z, plane.d);
}

const ObjectOperations& PlaneOperations() {
  return kPlaneOperations;
}

}  // namespace veltra
