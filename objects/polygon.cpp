#include "objects/polygon.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/constants.h"
#include "objects/face.h"
#include "objects/kind_support.h"
#include "scene/parse_context.h"

namespace veltra {
namespace {

constexpr ObjectOperations kPolygonOperations = {IntersectPolygon, PolygonNormal, PrintPolygon};

constexpr int kMinimumVertices = 4;

const Polygon& AsPolygon(const SceneObject& object) {
  return static_cast<const Polygon&>(object);
}

// Whether the edge from (ui, vi) to (uj, vj) crosses the line v = pv to the left of pu, or less
// than the tolerance to its right. An end exactly on the line counts as above it.
//
// The triangle's test of the same name reckons w as ((vj - pv) - (uj - pu) * m) * (-1 / m),
// which rounds apart from this one near the tolerance: each kind keeps its own arithmetic (see
// there).
bool EdgeCrossesLeft(double ui, double vi, double uj, double vj, double pu, double pv) {
  const EdgeSpan span = SpanOfEdge(ui, vi, uj, vj, pu, pv);
  if (span != EdgeSpan::kStraddles) return span == EdgeSpan::kLeft;
  const double m = (vj - vi) / (uj - ui);
  const double w = (uj - pu) - (vj - pv) / m;
  return w < kTolerance;
}

// The vertex entries up to the closing "}". They are stored as they come, so that a count far
// beyond what the block holds reserves nothing.
std::vector<Vector> ReadPolygonVertices(Scanner& scanner, int count) {
  std::vector<Vector> vertices;
  for (NextToken(scanner); scanner.token_code != kTokenCloseBrace; NextToken(scanner)) {
    if (scanner.token_code != kTokenVertex) {
      ParseError(scanner, " Unkown parameter in polygon structure");
    }
    if (vertices.size() == static_cast<std::size_t>(count)) {
      ParseError(scanner, " Too many vertices in polygon structure");
    }
    ReadVector(scanner);
    vertices.push_back(scanner.last_vector);
  }
  if (vertices.size() < static_cast<std::size_t>(count)) {
    ParseError(scanner, " Too few vertices in polygon structure");
  }
  return vertices;
}

}  // namespace

void ParsePolygon(ParseContext& context) {
  Scanner& scanner = context.scanner;
  ExpectOpenBrace(scanner);
  ReadInteger(scanner);
  const int count = scanner.last_integer;
  if (count < kMinimumVertices) ParseError(scanner, " valid number of vertices expected");
  // The vertices are read inside, so that running out of memory while they are stored is
  // reported as it is for the polygon itself.
  AddCreatedObject(context, [&](ObjectLists& lists) {
    const std::vector<Vector> vertices = ReadPolygonVertices(scanner, count);
    return CreatePolygon(lists, vertices.data(), count);
  });
  ++context.counts.polygon;
}

Polygon* CreatePolygon(ObjectLists& lists, const Vector* vertices, int vertex_count) {
  Vector* stored = lists.store.MakeArray<Vector>(static_cast<std::size_t>(vertex_count));
  std::copy(vertices, vertices + vertex_count, stored);
  Polygon* polygon = NewObject<Polygon>(lists, KIND_POLYGON, kPolygonOperations);
  polygon->vertices = stored;
  polygon->vertex_count = vertex_count;
  polygon->plane = PlaneThrough(stored[0], stored[1], stored[2]);
  BoundVertices(lists, stored, vertex_count, *polygon);
  AddObject(lists, polygon);
  return polygon;
}

int IntersectPolygon(const SceneObject& object, const Ray& ray, Hit& hit) {
  const Polygon& polygon = AsPolygon(object);
  const FacePlane& plane = polygon.plane;
  const double den = Dot(plane.normal, ray.direction);
  if (std::fabs(den) < kTolerance) return 0;
  const double t = -(Dot(plane.normal, ray.origin) + plane.offset) / den;
  if (t < kTolerance) return 0;
  const Vector point = ray.origin + t * ray.direction;
  const double pu = Component(point, plane.u_axis);
  const double pv = Component(point, plane.v_axis);
  const Vector* vertices = polygon.vertices;
  int crossings = 0;
  for (int i = 0; i < polygon.vertex_count; ++i) {
    const int j = i + 1 == polygon.vertex_count ? 0 : i + 1;
    if (EdgeCrossesLeft(Component(vertices[i], plane.u_axis), Component(vertices[i], plane.v_axis),
                        Component(vertices[j], plane.u_axis), Component(vertices[j], plane.v_axis),
                        pu, pv)) {
      ++crossings;
    }
  }
  if (crossings % 2 == 0) return 0;
  return RecordHit(object, t, 1, hit);
}

Vector PolygonNormal(const SceneObject& object, const Vector&) {
  return AsPolygon(object).plane.normal;
}

int PrintPolygon(const SceneObject&, Console& console) {
  return PrintFormatted(console, "polygon\n");
}

const ObjectOperations& PolygonOperations() {
  return kPolygonOperations;
}

}  // namespace veltra
