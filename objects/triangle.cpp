#include "objects/triangle.h"

#include <cmath>
#include <new>

#include "core/constants.h"
#include "objects/face.h"
#include "scene/parse_context.h"

namespace veltra {
namespace {

constexpr ObjectOperations kTriangleOperations = {IntersectTriangle, TriangleNormal, PrintTriangle};

constexpr const char* kTooFewVertices = " Too few vertices in triangle structure";

const Triangle& AsTriangle(const SceneObject& object) {
  return static_cast<const Triangle&>(object);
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
  const double w = ((vj - pv) - (uj - pu) * m) * (-1.0 / m);
  return w < kTolerance;
}

}  // namespace

void ParseTriangle(ParseContext& context) {
  Scanner& scanner = context.scanner;
  ExpectOpenBrace(scanner);
  if (NextToken(scanner) == kTokenCloseBrace) ParseError(scanner, kTooFewVertices);
  std::array<Vector, 3> vertices;
  int count = 0;
  for (; scanner.token_code != kTokenCloseBrace; NextToken(scanner)) {
    if (scanner.token_code != kTokenVertex) {
      ParseError(scanner, " Unkown parameter in triangle structure");
    }
    if (count == 3) ParseError(scanner, " Too many vertices in triangle structure");
    ReadVector(scanner);
    vertices[count++] = scanner.last_vector;
  }
  if (count < 3) ParseError(scanner, kTooFewVertices);
  try {
    Triangle* triangle = CreateTriangle(context.scene.lists, vertices);
    CopySurface(context, *triangle);
  } catch (const std::bad_alloc&) {
    ParseError(scanner, " memory allocation failed");
  }
  ++context.counts.triangle;
}

Triangle* CreateTriangle(ObjectLists& lists, const std::array<Vector, 3>& vertices) {
  Triangle* triangle = lists.store.Make<Triangle>();
  triangle->kind = KIND_TRIANGLE;
  triangle->operations = &kTriangleOperations;
  const Vector e1 = vertices[0] - vertices[1];
  const Vector e2 = vertices[2] - vertices[1];
  triangle->plane_normal = Cross(e1, e2);
  if (NormalizeFaceNormal(triangle->plane_normal)) {
    const FaceProjection projection = ChooseProjection(triangle->plane_normal);
    triangle->u_axis = projection.u_axis;
    triangle->v_axis = projection.v_axis;
    triangle->plane_offset = -Dot(triangle->plane_normal, vertices[0]);
  }
  for (int i = 0; i < 3; ++i) {
    triangle->vertex_u[i] = Component(vertices[i], triangle->u_axis);
    triangle->vertex_v[i] = Component(vertices[i], triangle->v_axis);
  }
  BoundVertices(lists, vertices.data(), 3, *triangle);
  WidenBounds(kTolerance, *triangle);
  AddObject(lists, triangle);
  return triangle;
}

int IntersectTriangle(const SceneObject& object, const Ray& ray, Hit& hit) {
  const Triangle& triangle = AsTriangle(object);
  hit.entering = 0;
  const double den = Dot(triangle.plane_normal, ray.direction);
  if (std::fabs(den) < kTolerance) return 0;
  const double t = (Dot(triangle.plane_normal, ray.origin) + triangle.plane_offset) * (-1.0 / den);
  if (t < kTolerance) return 0;
  const Vector point = ray.origin + t * ray.direction;
  const double pu = Component(point, triangle.u_axis);
  const double pv = Component(point, triangle.v_axis);
  int crossings = 0;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    if (EdgeCrossesLeft(triangle.vertex_u[i], triangle.vertex_v[i], triangle.vertex_u[j],
                        triangle.vertex_v[j], pu, pv)) {
      ++crossings;
    }
  }
  if (crossings % 2 == 0) return 0;
  hit.distance = t;
  hit.entering = 1;
  hit.object = &object;
  return 1;
}

Vector TriangleNormal(const SceneObject& object, const Vector&) {
  return AsTriangle(object).plane_normal;
}

int PrintTriangle(const SceneObject&, Console& console) {
  console.Print("triangle\n");
  return 1;
}

}  // namespace veltra
