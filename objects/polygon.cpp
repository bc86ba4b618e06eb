#include "objects/polygon.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/constants.h"
#include "objects/face.h"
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
bool EdgeCrossesLeft(double ui, double vi, double uj, double vj, double pu, double pv) {
  if (vi == vj) return false;
  if ((vi < pv) == (vj < pv)) return false;
  const bool i_left = ui < pu;
  const bool j_left = uj < pu;
  if (i_left && j_left) return true;
  if (i_left == j_left) return false;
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
  try {
    const std::vector<Vector> vertices = ReadPolygonVertices(scanner, count);
    Polygon* polygon = CreatePolygon(context.scene.lists, vertices.data(), count);
    CopySurface(context, *polygon);
  } catch (const std::bad_alloc&) {
    ParseError(scanner, " memory allocation failed");
  }
  ++context.counts.polygon;
}

Polygon* CreatePolygon(ObjectLists& lists, const Vector* vertices, int vertex_count) {
  Vector* stored = lists.store.MakeArray<Vector>(static_cast<std::size_t>(vertex_count));
  std::copy(vertices, vertices + vertex_count, stored);
  Polygon* polygon = lists.store.Make<Polygon>();
  polygon->kind = KIND_POLYGON;
  polygon->operations = &kPolygonOperations;
  polygon->vertices = stored;
  polygon->vertex_count = vertex_count;
  const Vector e1 = stored[0] - stored[1];
  const Vector e2 = stored[2] - stored[1];
  polygon->plane_normal = Cross(e1, e2);
  if (NormalizeFaceNormal(polygon->plane_normal)) {
    const FaceProjection projection = ChooseProjection(polygon->plane_normal);
    polygon->u_axis = projection.u_axis;
    polygon->v_axis = projection.v_axis;
    polygon->plane_offset = -Dot(polygon->plane_normal, stored[0]);
  }
  BoundVertices(lists, stored, vertex_count, *polygon);
  AddObject(lists, polygon);
  return polygon;
}

int IntersectPolygon(const SceneObject& object, const Ray& ray, Hit& hit) {
  const Polygon& polygon = AsPolygon(object);
  const double den = Dot(polygon.plane_normal, ray.direction);
  if (std::fabs(den) < kTolerance) return 0;
  const double t = -(Dot(polygon.plane_normal, ray.origin) + polygon.plane_offset) / den;
  if (t < kTolerance) return 0;
  const Vector point = ray.origin + t * ray.direction;
  const double pu = Component(point, polygon.u_axis);
  const double pv = Component(point, polygon.v_axis);
  const Vector* vertices = polygon.vertices;
  int crossings = 0;
  for (int i = 0; i < polygon.vertex_count; ++i) {
    const int j = i + 1 == polygon.vertex_count ? 0 : i + 1;
    if (EdgeCrossesLeft(Component(vertices[i], polygon.u_axis),
                        Component(vertices[i], polygon.v_axis),
                        Component(vertices[j], polygon.u_axis),
                        Component(vertices[j], polygon.v_axis), pu, pv)) {
      ++crossings;
    }
  }
  if (crossings % 2 == 0) return 0;
  hit.distance = t;
  hit.entering = 1;
  hit.object = &object;
  return 1;
}

Vector PolygonNormal(const SceneObject& object, const Vector&) {
  return AsPolygon(object).plane_normal;
}

int PrintPolygon(const SceneObject&, Console& console) {
  console.Print("polygon\n");
  return 1;
}

}  // namespace veltra
