#include "objects/disc.h"

#include <cmath>
#include <utility>

#include "core/constants.h"
#include "objects/kind_support.h"
#include "scene/parse_context.h"

namespace veltra {
namespace {

constexpr ObjectOperations kDiscOperations = {IntersectDisc, DiscNormal, PrintDisc};

const Disc& AsDisc(const SceneObject& object) {
  return static_cast<const Disc&>(object);
}

constexpr const char* kMissingParameters = " missing parameter(s) in disc structure";

}  // namespace

void ParseDisc(ParseContext& context) {
  Scanner& scanner = context.scanner;
  ExpectOpenBrace(scanner);
  Vector normal;
  Vector center;
  double radius = 0.0;
  int normals = 0;
  int centers = 0;
  int radii = 0;
  while (NextToken(scanner) != kTokenCloseBrace) {
    switch (scanner.token_code) {
      case kTokenNormal:
        ReadVector(scanner);
        normal = scanner.last_vector;
        ++normals;
        break;
      case kTokenCenter:
        ReadVector(scanner);
        center = scanner.last_vector;
        ++centers;
        break;
      case kTokenRadius:
        ReadDecimal(scanner);
        radius = scanner.last_decimal;
        ++radii;
        break;
      default:
        ParseError(scanner, " Unkown parameter in disc structure");
    }
  }
  if (normals != 1 || centers != 1 || radii != 1) ParseError(scanner, kMissingParameters);
  if (!(radius > 0.0)) ParseError(scanner, " radius cannot be null or negative");
  AddCreatedObject(
      context, [&](ObjectLists& lists) { return CreateDisc(lists, center, normal, 0.0, radius); });
  ++context.counts.disc;
}

void ParseRing(ParseContext& context) {
  Scanner& scanner = context.scanner;
  ExpectOpenBrace(scanner);
  Vector normal;
  Vector center;
  double inner = 0.0;
  double outer = 0.0;
  int normals = 0;
  int centers = 0;
  int inners = 0;
  int outers = 0;
  while (NextToken(scanner) != kTokenCloseBrace) {
    switch (scanner.token_code) {
      case kTokenNormal:
        ReadVector(scanner);
        normal = scanner.last_vector;
        ++normals;
        break;
      case kTokenCenter:
        ReadVector(scanner);
        center = scanner.last_vector;
        ++centers;
        break;
      case kTokenInternalRadius:
        ReadDecimal(scanner);
        inner = scanner.last_decimal;
        ++inners;
        break;
      case kTokenExternalRadius:
        ReadDecimal(scanner);
        outer = scanner.last_decimal;
        ++outers;
        break;
      default:
        ParseError(scanner, " Unkown parameter in ring structure");
    }
  }
  if (normals != 1 || centers != 1 || inners != 1 || outers != 1)
    ParseError(scanner, kMissingParameters);
  if (!(inner > 0.0 && outer > 0.0)) {
    ParseError(scanner, " external and internal radius cannot be null or negative");
  }
  if (inner == outer) ParseError(scanner, " both radius are equal");
  if (inner > outer) std::swap(inner, outer);  // the smaller radius is always the hole
  AddCreatedObject(
      context, [&](ObjectLists& lists) { return CreateDisc(lists, center, normal, inner, outer); });
  ++context.counts.ring;
}

Disc* CreateDisc(ObjectLists& lists, const Vector& center, const Vector& normal,
                 double inner_radius, double outer_radius) {
  Disc* disc = lists.store.Make<Disc>();
  disc->kind = KIND_DISC;
  disc->operations = &kDiscOperations;
  disc->center = center;
  // Unit length, so that the box below is the circle's exact extent and shading gets a unit normal.
  disc->normal = UnitVector(normal);
  disc->d = -Dot(disc->normal, center);
  disc->inner_radius_squared = inner_radius * inner_radius;
  disc->outer_radius_squared = outer_radius * outer_radius;
  for (int i = 0; i < 3; ++i) {
    const double a = Dot(lists.axes[i], disc->normal);
    const double h = outer_radius * std::sqrt(1.0 - a * a);
    Component(disc->bounds_min, i) = Component(center, i) - h;
    Component(disc->bounds_max, i) = Component(center, i) + h;
  }
  AddObject(lists, disc);
  return disc;
}

int IntersectDisc(const SceneObject& object, const Ray& ray, Hit& hit) {
  const Disc& disc = AsDisc(object);
  hit.entering = 0;
  const double v = Dot(ray.direction, disc.normal);
  if (v == 0.0) return 0;  // either side counts; only a parallel ray misses here
  const double t = -(Dot(ray.origin, disc.normal) + disc.d) / v;
  if (!(t >= kTolerance)) return 0;
  const Vector p = ray.origin + t * ray.direction;
  const double r2 = LengthSquared(disc.center - p);
  if (!(disc.inner_radius_squared <= r2 && r2 <= disc.outer_radius_squared)) return 0;
  hit.distance = t;
  hit.entering = 1;
  hit.object = &object;
  return 1;
}

Vector DiscNormal(const SceneObject& object, const Vector&) {
  return AsDisc(object).normal;
}

int PrintDisc(const SceneObject& object, Console& console) {
  const Disc& disc = AsDisc(object);
  return PrintFormatted(console, "Ring: Nx = %g, Ny = %g, Nz = %g\n Cx = %g, Cy = %g, Cz = %g\n",
                        disc.normal.x, disc.normal.y, disc.normal.z, disc.center.x, disc.center.y,
                        disc.center.z);
}

}  // namespace veltra
