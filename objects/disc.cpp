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

// The values of a disc or ring block.
struct DiscBlock {
  BlockParameter<Vector> normal;
  BlockParameter<Vector> center;
  BlockParameter<double> radius;        // disc
  BlockParameter<double> inner_radius;  // ring
  BlockParameter<double> outer_radius;  // ring
};

// Reads the parameter that starts with the current token into block; returns false when the
// token starts no parameter of this block.
bool ReadDiscParameter(Scanner& scanner, bool ring, DiscBlock& block) {
  switch (scanner.token_code) {
    case kTokenNormal:
      ReadParameter(scanner, block.normal);
      return true;
    case kTokenCenter:
      ReadParameter(scanner, block.center);
      return true;
    case kTokenRadius:
      if (ring) return false;
      ReadParameter(scanner, block.radius);
      return true;
    case kTokenInternalRadius:
      if (!ring) return false;
      ReadParameter(scanner, block.inner_radius);
      return true;
    case kTokenExternalRadius:
      if (!ring) return false;
      ReadParameter(scanner, block.outer_radius);
      return true;
    default:
      return false;
  }
}

// Reads the block from its "{" to its "}"; unknown is the message for a token the block does
// not take. Discs and rings share the message for a parameter missing or repeated.
DiscBlock ReadDiscBlock(Scanner& scanner, bool ring, const char* unknown) {
  DiscBlock block;
  ExpectOpenBrace(scanner);
  while (NextToken(scanner) != kTokenCloseBrace) {
    if (!ReadDiscParameter(scanner, ring, block)) ParseError(scanner, unknown);
  }
  const bool complete = ring ? block.inner_radius.count == 1 && block.outer_radius.count == 1
                             : block.radius.count == 1;
  if (block.normal.count != 1 || block.center.count != 1 || !complete) {
    ParseError(scanner, " missing parameter(s) in disc structure");
  }
  return block;
}

}  // namespace

void ParseDisc(ParseContext& context) {
  Scanner& scanner = context.scanner;
  const DiscBlock block = ReadDiscBlock(scanner, false, " Unkown parameter in disc structure");
  const double radius = block.radius.value;
  if (!(radius > 0.0)) ParseError(scanner, " radius cannot be null or negative");
  AddCreatedObject(context, [&](ObjectLists& lists) {
    return CreateDisc(lists, block.center.value, block.normal.value, 0.0, radius);
  });
  ++context.counts.disc;
}

void ParseRing(ParseContext& context) {
  Scanner& scanner = context.scanner;
  const DiscBlock block = ReadDiscBlock(scanner, true, " Unkown parameter in ring structure");
  double inner = block.inner_radius.value;
  double outer = block.outer_radius.value;
  if (!(inner > 0.0 && outer > 0.0)) {
    ParseError(scanner, " external and internal radius cannot be null or negative");
  }
  if (inner == outer) ParseError(scanner, " both radius are equal");
  if (inner > outer) std::swap(inner, outer);  // the smaller radius is always the hole
  AddCreatedObject(context, [&](ObjectLists& lists) {
    return CreateDisc(lists, block.center.value, block.normal.value, inner, outer);
  });
  ++context.counts.ring;
}

Disc* CreateDisc(ObjectLists& lists, const Vector& center, const Vector& normal,
                 double inner_radius, double outer_radius) {
  Disc* disc = NewObject<Disc>(lists, KIND_DISC, kDiscOperations);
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
  return RecordHit(object, t, 1, hit);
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

const ObjectOperations& DiscOperations() {
  return kDiscOperations;
}

}  // namespace veltra
