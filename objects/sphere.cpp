/*
 * Parses, creates and prints spheres; the intersection and normal routines in its operations table
 * are inline in the header. ParseSphere gathers and checks the block's parameters before it hands
 * AddCreatedObject the call to CreateSphere, which also works out the squared radius and the
 * bounds.
 */
#include "objects/sphere.h"

#include <cmath>

#include "core/constants.h"
#include "objects/kind_support.h"
#include "scene/parse_context.h"

namespace veltra {
namespace {

constexpr ObjectOperations kSphereOperations = {IntersectSphere, SphereNormal, PrintSphere};

const Sphere& AsSphere(const SceneObject& object) {
  return static_cast<const Sphere&>(object);
}

}  // namespace

void ParseSphere(ParseContext& context) {
  Scanner& scanner = context.scanner;
  ExpectOpenBrace(scanner);
  if (NextToken(scanner) == kTokenCloseBrace)
    ParseError(scanner, " error in sphere structure declaration");
  BlockParameter<Vector> center;
  BlockParameter<double> radius;
  // Starts on the token that the empty-block test has already fetched, hence no first read here.
  for (; scanner.token_code != kTokenCloseBrace; NextToken(scanner)) {
    switch (scanner.token_code) {
      case kTokenCenter:
        ReadParameter(scanner, center);
        break;
      case kTokenRadius:
        ReadParameter(scanner, radius);
        // Written as "not above 0" so that a NaN radius is refused too.
        if (!(radius.value > 0.0)) ParseError(scanner, " sphere radius must be greater than 0");
        break;
      default:
        ParseError(scanner, " Unkown parameter in sphere structure");
    }
  }
  // Centre and radius may come in either order, but each exactly once: a missing or repeated one
  // is refused here.
  if (center.count != 1 || radius.count != 1) {
    ParseError(scanner, " error in sphere structure declaration");
  }
  AddCreatedObject(
      context, [&](ObjectLists& lists) { return CreateSphere(lists, center.value, radius.value); });
  ++context.counts.sphere;
}

Sphere* CreateSphere(ObjectLists& lists, const Vector& center, double radius) {
  Sphere* sphere = NewObject<Sphere>(lists, KIND_SPHERE, kSphereOperations);
  sphere->center = center;
  sphere->radius = radius;
  sphere->radius_squared = radius * radius;
  // A centre projecting to 5 on an axis with radius 2 gives bounds 3 and 7. The absolute value
  // keeps the minimum below the maximum for a negative radius, which only ParseSphere refuses.
  for (int i = 0; i < 3; ++i) {
    const double c = Dot(lists.axes[i], center);
    const double r = std::fabs(radius);
    Component(sphere->bounds_min, i) = c - r;
    Component(sphere->bounds_max, i) = c + r;
  }
  AddObject(lists, sphere);
  return sphere;
}

int PrintSphere(const SceneObject& object, Console& console) {
  const Sphere& sphere = AsSphere(object);
  return PrintFormatted(console, "Sphere: Cx = %g, Cy = %g, Cz = %g, R = %g\n", sphere.center.x,
                        sphere.center.y, sphere.center.z, sphere.radius);
}

const ObjectOperations& SphereOperations() {
  return kSphereOperations;
}

}  // namespace veltra
