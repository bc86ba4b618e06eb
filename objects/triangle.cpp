#include "objects/triangle.h"

#include <cmath>

#include "core/constants.h"
#include "objects/face.h"
#include "objects/kind_support.h"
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
//
// The polygon's test of the same name reckons the same distance w as (uj - pu) - (vj - pv) / m.
// The two round apart where w is within a few units in the last place of the tolerance, so a
// point there can be inside a triangle and outside the polygon of the same three vertices (a
// test shows one): each kind keeps its own arithmetic, and merging them would move such hits.
bool EdgeCrossesLeft(double ui, double vi, double uj, double vj, double pu, double pv) {
  const EdgeSpan span = SpanOfEdge(ui, vi, uj, vj, pu, pv);
  if (span != EdgeSpan::kStraddles) return span == EdgeSpan::kLeft;
  const double m = (vj - vi) / (uj - ui);
  const double w = ((vj - pv) - (uj - pu) * m) * (-1.0 / m);
  return w < kTolerance;
}

// The vertices of a block lexed ahead whole, when it holds three: any other block is read
// token by token, which reports what is wrong with it.
bool TakeLexedTriangle(Scanner& scanner, std::array<Vector, 3>& vertices) {
  const VectorBlock* block = LexedVectorBlock(scanner);
  if (block == nullptr || block->count != 3) return false;
  for (int k = 0; k < 3; ++k) {
    if (block->names[k] != kTokenVertex) return false;
  }
  TakeVectorBlock(scanner, *block);
  for (int k = 0; k < 3; ++k) vertices[k] = block->vectors[k];
  return true;
}

// Reads the vertices of the block token by token.
void ReadTriangleVertices(Scanner& scanner, std::array<Vector, 3>& vertices) {
  ExpectOpenBrace(scanner);
  if (NextToken(scanner) == kTokenCloseBrace) ParseError(scanner, kTooFewVertices);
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
}

}  // namespace

void ParseTriangle(ParseContext& context) {
  Scanner& scanner = context.scanner;
  std::array<Vector, 3> vertices;
  if (!TakeLexedTriangle(scanner, vertices)) ReadTriangleVertices(scanner, vertices);
  AddCreatedObject(context, [&](ObjectLists& lists) { return CreateTriangle(lists, vertices); });
  ++context.counts.triangle;
}

Triangle* CreateTriangle(ObjectLists& lists, const std::array<Vector, 3>& vertices) {
  Triangle* triangle = NewObject<Triangle>(lists, KIND_TRIANGLE, kTriangleOperations);
  triangle->plane = PlaneThrough(vertices[0], vertices[1], vertices[2]);
  for (int i = 0; i < 3; ++i) {
    triangle->vertex_u[i] = Component(vertices[i], triangle->plane.u_axis);
    triangle->vertex_v[i] = Component(vertices[i], triangle->plane.v_axis);
  }
  BoundVertices(lists, vertices.data(), 3, *triangle);
  WidenBounds(kTolerance, *triangle);
  AddObject(lists, triangle);
  return triangle;
}

int IntersectTriangle(const SceneObject& object, const Ray& ray, Hit& hit) {
  const Triangle& triangle = AsTriangle(object);
  const FacePlane& plane = triangle.plane;
  hit.entering = 0;
  const double den = Dot(plane.normal, ray.direction);
  if (std::fabs(den) < kTolerance) return 0;
  const double t = (Dot(plane.normal, ray.origin) + plane.offset) * (-1.0 / den);
  if (t < kTolerance) return 0;
  const Vector point = ray.origin + t * ray.direction;
  const double pu = Component(point, plane.u_axis);
  const double pv = Component(point, plane.v_axis);
  int crossings = 0;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    if (EdgeCrossesLeft(triangle.vertex_u[i], triangle.vertex_v[i], triangle.vertex_u[j],
                        triangle.vertex_v[j], pu, pv)) {
      ++crossings;
    }
  }
  if (crossings % 2 == 0) return 0;
  return RecordHit(object, t, 1, hit);
}

Vector TriangleNormal(const SceneObject& object, const Vector&) {
  return AsTriangle(object).plane.normal;
}

int PrintTriangle(const SceneObject&, Console& console) {
  return PrintFormatted(console, "triangle\n");
}

const ObjectOperations& TriangleOperations() {
  return kTriangleOperations;
}

}  // namespace veltra
