#include "objects/patch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/constants.h"
#include "objects/face.h"
#include "objects/flat_kinds.h"
#include "scene/loader.h"
#include "scene/parse_context.h"

namespace veltra::testing {
namespace {

PatchInput Input(const Vector& p0, const Vector& p1, const Vector& p2, const Vector& n0,
                 const Vector& n1, const Vector& n2) {
  return PatchInput{p0, n0, p1, n1, p2, n2};
}

PatchInput CornerInput(const Vector& n0 = {0, 0, 1}, const Vector& n1 = {0, 0, 1},
                       const Vector& n2 = {0, 0, 1}) {
  return Input({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, n0, n1, n2);
}

const Patch* Create(ObjectLists& lists, PatchInput input) {
  return CreatePatch(lists, input);
}

void ExpectSameKindData(const Patch& a, const Patch& b) {
  EXPECT_EQ(a.origin, b.origin);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(VertexNormal(a, k), VertexNormal(b, k));
    EXPECT_EQ(a.to_local[k], b.to_local[k]);
  }
  EXPECT_EQ(a.bounds_min, b.bounds_min);
  EXPECT_EQ(a.bounds_max, b.bounds_max);
}

const char* const kInterleaved =
    "{ vertex <0 0 0> normal <0 0 1> vertex <1 0 0> normal <1 0 1> vertex <0 1 0> normal <0 1 1> }";
const char* const kVerticesFirst =
    "{ vertex <0 0 0> vertex <1 0 0> vertex <0 1 0> normal <0 0 1> normal <1 0 1> normal <0 1 1> }";

TEST(Patch, BothOrdersMakeTheSamePatch) {
  ParseFixture fixture;
  const Patch& patch = ParseBlockAs<Patch>(fixture, ParsePatch, kInterleaved);
  const Patch& reordered = ParseBlockAs<Patch>(fixture, ParsePatch, kVerticesFirst);
  ExpectSameKindData(patch, reordered);
  EXPECT_EQ(fixture.context.counts.patch, 2);
  for (const Patch* each : {&patch, &reordered}) {
    EXPECT_EQ(each->kind, KIND_PATCH);
    EXPECT_NE(SurfaceOf(*each), nullptr);
    ExpectPrint(*each, "patch\n");
  }
}

TEST(Patch, BothKeywordsMakeTheSamePatchAndCountAsPatches) {
  ParseFixture fixture;
  fixture.files.Add(
      "scene.vtr",
      "camera { position <0 -5 0> look_at <0 0 0> }\n"
      "settings { output_type \"ppm\" output_name \"out\" }\n"
      "surface { color 1 0 0 }\n"
      "patch " +
          std::string(kInterleaved) + "\nsmooth_triangle " + kVerticesFirst +
          "\n"
          "triangle { vertex <0 0 0> vertex <1 0 0> vertex <0 1 0> }\n"
          "polygon { 4 vertex <0 0 0> vertex <1 0 0> vertex <1 1 0> vertex <0 1 0> }\n");
  ASSERT_EQ(LoadScene(fixture.context, "scene.vtr"), 0);
  const std::string& output = fixture.console.output();
  EXPECT_NE(output.find(" Number of polygon(s):\t\t1\n Number of triangle(s):\t\t1\n"
                        " Number of patch(es):\t\t2\n"),
            std::string::npos)
      << output;
  ASSERT_EQ(fixture.scene.lists.object_count, 4);
  // Newest first: the polygon, the triangle, the smooth triangle, the patch.
  const SceneObject* smooth = fixture.scene.lists.objects->next->next;
  ASSERT_EQ(smooth->kind, KIND_PATCH);
  ASSERT_EQ(smooth->next->kind, KIND_PATCH);
  ExpectSameKindData(static_cast<const Patch&>(*smooth), static_cast<const Patch&>(*smooth->next));
}

TEST(Patch, CreationOfTheCornerPatch) {
  ObjectLists lists;
  const Patch* patch = Create(lists, CornerInput());
  EXPECT_EQ(patch->origin, (Vector{0, 0, 0}));
  EXPECT_EQ(patch->to_local[0], (Vector{1, 0, 0}));
  EXPECT_EQ(patch->to_local[1], (Vector{0, 1, 0}));
  EXPECT_EQ(patch->to_local[2], (Vector{0, 0, 1}));
  EXPECT_EQ(patch->bounds_min, (Vector{-0.001, -0.001, -0.001}));
  EXPECT_EQ(patch->bounds_max, (Vector{1.001, 1.001, 0.001}));
}

TEST(Patch, ToLocalGivesTheWeightsOfATiltedPatch) {
  ObjectLists lists;
  const Vector p0{1, 2, 3}, p1{3, 1, 4}, p2{0, 4, 5};
  const Patch* patch = Create(lists, Input(p0, p1, p2, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}));
  const Vector face = Normalized(Cross(p1 - p0, p2 - p0));
  const Vector point = p0 + 0.3 * (p1 - p0) + 0.2 * (p2 - p0) + 0.7 * face;
  const Vector d = point - p0;
  EXPECT_NEAR(Dot(patch->to_local[0], d), 0.3, 1e-14);
  EXPECT_NEAR(Dot(patch->to_local[1], d), 0.2, 1e-14);
  EXPECT_NEAR(Dot(patch->to_local[2], d), 0.7, 1e-14);
}

TEST(Patch, VertexNormalsAreTurnedToTheFaceAndMadeUnit) {
  ObjectLists lists;
  const Patch* patch = Create(lists, CornerInput({0, 0, -1}, {1, 0, 0}, {0, 0, 3}));
  EXPECT_EQ(VertexNormal(*patch, 0), (Vector{0, 0, 1}));   // pointed away from the face
  EXPECT_EQ(VertexNormal(*patch, 1), (Vector{-1, 0, 0}));  // perpendicular to it
  EXPECT_EQ(VertexNormal(*patch, 2), (Vector{0, 0, 1}));   // only scaled
  PatchInput input = CornerInput({0, 0, -1}, {1, 0, 0}, {0, 0, 3});
  OrientVertexNormals(input);
  EXPECT_EQ(input.normal1, (Vector{0, 0, 1}));
  EXPECT_EQ(input.normal2, (Vector{-1, 0, 0}));
  EXPECT_EQ(input.normal3, (Vector{0, 0, 3}));  // not normalised here
}

TEST(Patch, ZeroVertexNormalTakesTheFaceNormal) {
  ObjectLists lists;
  const Patch* patch =
      Create(lists, Input({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, -1}, {0, 0, -1}));
  EXPECT_EQ(VertexNormal(*patch, 0), (Vector{0, 0, -1}));
  const Vector normal = PatchNormal(*patch, {0.25, 0.25, 0});
  EXPECT_EQ(normal, (Vector{0, 0, -1}));
}

TEST(Patch, IntersectionCases) {
  const RayCase cases[] = {
      {"inside, from the front", {0.25, 0.25, 5}, {0, 0, -1}, 1, 5},
      {"inside, from the back", {0.25, 0.25, -5}, {0, 0, 1}, 1, 5},
      {"on the long edge", {0.5, 0.5, 5}, {0, 0, -1}, 1, 5},
      {"on the lowest edge", {0.5, 0, 5}, {0, 0, -1}, 1, 5},
      {"on the left edge", {0, 0.5, 5}, {0, 0, -1}, 1, 5},
      {"on the corner", {0, 0, 5}, {0, 0, -1}, 1, 5},
      {"beyond the long edge", {0.6, 0.6, 5}, {0, 0, -1}, 0, 0},
      {"just left of the left edge", {-1e-12, 0.5, 5}, {0, 0, -1}, 0, 0},
      {"just below the lowest edge", {0.5, -1e-12, 5}, {0, 0, -1}, 0, 0},
      {"along the plane", {0, 0, 5}, {1, 0, 0}, 0, 0},
      {"plane behind the origin", {0.25, 0.25, 5}, {0, 0, 1}, 0, 0},
      {"plane nearer than the tolerance", {0.25, 0.25, 0.0009}, {0, 0, -1}, 0, 0},
      {"plane just beyond the tolerance", {0.25, 0.25, 0.0011}, {0, 0, -1}, 1, 0.0011},
  };
  ObjectLists lists;
  ExpectRayCases(*Create(lists, CornerInput()), cases, {1, 1e-12, MissRecord::kAnything});
}

bool SameBits(const Vector& a, const Vector& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The k-th vertex normal a patch of this input holds, worked out from the input alone: turned to
// the side of the face, then made unit, or the unit face normal where it cannot be.
Vector NormalOfInput(PatchInput input, int k) {
  OrientVertexNormals(input);
  Vector normal = k == 0 ? input.normal1 : (k == 1 ? input.normal2 : input.normal3);
  if (NormalizeFaceNormal(normal)) return normal;
  Vector face = Cross(input.vertex2 - input.vertex1, input.vertex3 - input.vertex1);
  NormalizeFaceNormal(face);
  return face;
}

// Patches around shared vertices: a normal shared by two patches is one entry of the table, a
// normal turned to the face in one patch and not in its neighbour is the same entry negated, and
// each patch gets back the very bits it would hold alone, for its normals and its shading.
TEST(Patch, NeighboursShareTheirVertexNormalsAndKeepTheirOwnBits) {
  const Vector a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{1, 1, 0}, e{2, 0, 0};
  const Vector na{0, 0.3, 1}, nb{0.2, 0, 1}, nc{0, 0, 2}, nd{0.1, 0.1, 1}, zero{0, 0, 0};
  const PatchInput inputs[] = {
      Input(a, b, c, na, nb, nc),     // faces +z
      Input(b, d, c, nb, nd, nc),     // faces +z: shares b and c with the first
      Input(b, d, e, nb, nd, zero),   // faces -z: b and d turned, e takes the face normal
      Input(a, b, c, -na, -nb, -nc),  // the first again, its normals typed the other way
  };
  ObjectLists lists;
  std::vector<const Patch*> patches;
  for (PatchInput input : inputs) patches.push_back(Create(lists, input));
  for (std::size_t p = 0; p < patches.size(); ++p) {
    SCOPED_TRACE(p);
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(SameBits(VertexNormal(*patches[p], k), NormalOfInput(inputs[p], k))) << k;
    }
    const Vector point =
        0.2 * inputs[p].vertex1 + 0.3 * inputs[p].vertex2 + 0.5 * inputs[p].vertex3;
    const Vector d0 = point - patches[p]->origin;
    const double wa = Dot(patches[p]->to_local[0], d0);
    const double wb = Dot(patches[p]->to_local[1], d0);
    Vector blended = (1.0 - wa - wb) * NormalOfInput(inputs[p], 0) +
                     wa * NormalOfInput(inputs[p], 1) + wb * NormalOfInput(inputs[p], 2);
    Normalize(blended);
    EXPECT_TRUE(SameBits(PatchNormal(*patches[p], point), blended));
  }
  auto reference = [&](int p, int k) { return NormalReference(*patches[p], k); };
  EXPECT_EQ(reference(1, 0), reference(0, 1));                          // nb
  EXPECT_EQ(reference(1, 2), reference(0, 2));                          // nc
  EXPECT_EQ(reference(2, 0), reference(0, 1) ^ NormalTable::kNegated);  // nb turned
  EXPECT_EQ(reference(2, 1), reference(1, 1) ^ NormalTable::kNegated);  // nd turned
  for (int k = 0; k < 3; ++k) EXPECT_EQ(reference(3, k), reference(0, k));
  // na, nb, nc (unit +z), nd, and the third patch's face normal, -z: its zeros' signs differ
  // from those of +z negated, so it has an entry of its own.
  ASSERT_NE(lists.patch_normals, nullptr);
  EXPECT_EQ(lists.patch_normals->entries().size(), 5u);
  for (const Patch* patch : patches) {
    EXPECT_EQ(patch->operations, &lists.patch_normals->operations());
    EXPECT_EQ(patch->operations->intersect, PatchOperations().intersect);
  }
}

// What the intersection reads lies right after the header, the references last, and the record
// is the 176 bytes the memory per triangle of a mesh counts on.
TEST(Patch, RecordLayout) {
  ObjectLists lists;
  const Patch* patch = Create(lists, CornerInput());
  const char* record = reinterpret_cast<const char*>(patch);
  EXPECT_EQ(reinterpret_cast<const char*>(&patch->to_local[0]) - record, 72);
  EXPECT_EQ(reinterpret_cast<const char*>(&patch->origin) - record, 144);
  EXPECT_EQ(reinterpret_cast<const char*>(&patch->normal_references[0]) - record, 168);
  EXPECT_EQ(sizeof(Patch), 176u);
  EXPECT_EQ(sizeof(SceneObject), 72u);
}

TEST(Patch, NormalBlendsTheVertexNormals) {
  ObjectLists lists;
  const Patch* patch = Create(lists, CornerInput({0, 0, 1}, {1, 0, 1}, {0, 1, 1}));
  const double r = 1.0 / std::sqrt(2.0);
  const Vector expected = Normalized(Vector{0.25 * r, 0.25 * r, 0.5 + 0.25 * r + 0.25 * r});
  const Vector normal = PatchNormal(*patch, {0.25, 0.25, 0});
  EXPECT_NEAR(normal.x, expected.x, 1e-15);
  EXPECT_NEAR(normal.y, expected.y, 1e-15);
  EXPECT_NEAR(normal.z, expected.z, 1e-15);
  const Vector near_second = PatchNormal(*patch, {1 - 1e-9, 0, 0});
  EXPECT_NEAR(near_second.x, r, 1e-8);
  EXPECT_NEAR(near_second.y, 0, 1e-8);
  EXPECT_NEAR(near_second.z, r, 1e-8);
}

TEST(Patch, NormalOfAHitDoesNotDependOnLaterRays) {
  ObjectLists lists;
  const Patch* patch = Create(lists, CornerInput({0, 0, 1}, {1, 0, 1}, {0, 1, 1}));
  const Ray first = MakeRay({0.1, 0.1, 2}, {0.05, 0.1, -1});
  Hit hit;
  ASSERT_TRUE(Hits(*patch, first, hit));
  const Vector first_point = first.origin + hit.distance * first.direction;
  const Vector before = PatchNormal(*patch, first_point);
  ASSERT_TRUE(Hits(*patch, MakeRay({0.7, 0.2, 2}, {0, 0, -1}), hit));
  EXPECT_EQ(PatchNormal(*patch, first_point), before);
  EXPECT_NE(PatchNormal(*patch, {0.7, 0.2, 0}), before);
}

TEST(Patch, PatchesWithoutAFaceAreNeverHit) {
  const PatchInput cases[] = {
      Input({0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 1}, {0, 0, 1}, {0, 0, 0}),  // collinear
      Input({0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0, 1}),  // coincident
      Input({0, 0, 0}, {1e-170, 0, 0}, {0, 1e-170, 0}, {0, 0, 1}, {0, 0, 1},
            {0, 0, 1}),                                                                 // too small
      Input({0, 0, 0}, {1e200, 0, 0}, {0, 1e200, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}),  // too large
  };
  for (const PatchInput& input : cases) {
    SCOPED_TRACE(::testing::Message() << "second vertex x " << input.vertex2.x);
    ObjectLists lists;
    const Patch* patch = Create(lists, input);
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(IsFinite(patch->to_local[k]));
      EXPECT_TRUE(IsFinite(VertexNormal(*patch, k)));
    }
    ExpectNeverHit(*patch);
  }
}

TEST(Patch, BlockErrors) {
  const BlockErrorCase cases[] = {
      {"\nvertex <0 0 0>", " Opening bracket '{' expected", 2},
      {"{\n}", " Too few vertices in patch structure", 2},
      {"{\nvertex <0 0 0> vertex <1 0 0>\nnormal <0 0 1> normal <0 0 1> normal <0 0 1>\n}",
       " Too few vertices in patch structure", 4},
      {"{\nvertex <0 0 0> vertex <1 0 0> vertex <0 1 0>\nnormal <0 0 1> normal <0 0 1>\n}",
       " Too few normals in patch structure", 4},
      {"{\nnormal <0 0 1>\n}", " Too few vertices in patch structure", 3},
      // A fourth entry fails before its (broken) vector is read.
      {"{\nvertex <0 0 0> vertex <1 0 0> vertex <0 1 0>\nvertex <",
       " Too many vertices in patch structure", 3},
      {"{\nnormal <0 0 1> normal <0 0 1> normal <0 0 1>\nnormal <",
       " Too many normals in patch structure", 3},
      {"{\nvertex <0 0 0>\nradius 1", " Unkown parameter in patch structure", 3},
      {"{\nvertex <0 0 0>\n", " Unkown parameter in patch structure", 3},
  };
  for (const BlockErrorCase& error : cases) ExpectBlockError(ParsePatch, error);
}

TEST(Patch, RandomRaysHitOnlyTheFace) {
  Rand15 random(41);
  // The patch takes no tolerance at its edges, so a much narrower undecided band will do.
  CheckRandomFaces(random, 1e-6, [](ObjectLists& lists, Rand15& random) {
    const Vector p0 = RandomPoint(random, 2.0), p1 = RandomPoint(random, 2.0),
                 p2 = RandomPoint(random, 2.0);
    PatchInput input = Input(p0, p1, p2, RandomUnitVector(random), RandomUnitVector(random),
                             RandomUnitVector(random));
    return RandomFace{CreatePatch(lists, input), {p0, p1, p2}};
  });
}

// The intersection as it was before planes behind the ray were told apart by the signs of the
// quotient's terms: the same operations in the same order, the quotient always taken.
int IntersectDividingAlways(const Patch& patch, const Ray& ray, Hit& hit) {
  const double den = Dot(patch.to_local[2], ray.direction);
  if (std::fabs(den) < kTolerance) return 0;
  const double t = Dot(patch.to_local[2], patch.origin - ray.origin) / den;
  if (t < kTolerance) return 0;
  const Vector d = (ray.origin + t * ray.direction) - patch.origin;
  const double a = Dot(patch.to_local[0], d);
  const double b = Dot(patch.to_local[1], d);
  if (!(a >= 0.0 && b >= 0.0 && a + b <= 1.0)) return 0;
  hit.distance = t;
  hit.entering = 1;
  hit.object = &patch;
  return 1;
}

bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Random patches (large, small, thin, without a face) against random rays whose origins lie
// behind, in front of and on the planes, with direction components of every size, zeros of
// both signs, infinities and NaNs: the intersection answers as the one that always divides,
// to the bit.
TEST(Patch, PlanesBehindTheRayMissAsTheQuotientSays) {
  std::mt19937_64 random(20);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> pick(0, 15);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double specials[] = {0.0,   -0.0,         1e-300,     -1e-300,     1e300,     -1e300, kInf,
                             -kInf, std::nan(""), kTolerance, -kTolerance, 0.9999e-3, 1.0,    -1.0};
  const auto component = [&](double scale) {
    const int k = pick(random);
    if (k < 4)
      return specials[std::uniform_int_distribution<std::size_t>(0,
                                                                 std::size(specials) - 1)(random)];
    return unit(random) * scale;
  };
  ObjectLists lists;
  long early = 0;
  long hits = 0;
  long rays = 0;
  for (int p = 0; p < 300; ++p) {
    const double size = std::pow(10.0, std::uniform_int_distribution<int>(-4, 4)(random));
    const Vector p0{unit(random) * size, unit(random) * size, unit(random) * size};
    const Vector e1{unit(random) * size, unit(random) * size, unit(random) * size};
    Vector e2{unit(random) * size, unit(random) * size, unit(random) * size};
    if (p % 10 == 0) e2 = 3.0 * e1;                        // no face
    if (p % 10 == 1) e2 = e1 + Vector{1e-9, 0, 0} * size;  // a sliver
    const Vector n0{unit(random), unit(random), 1.0};
    PatchInput input = Input(p0, p0 + e1, p0 + e2, n0, {0, 0, 1}, {1, 0, 0});
    const Patch& patch = *Create(lists, input);
    for (int r = 0; r < 3000; ++r) {
      Ray ray;
      const double a = unit(random) * 1.5;
      const double b = unit(random) * 1.5;
      const double height = r % 3 == 0 ? 0.0 : unit(random) * size * 4;
      ray.origin = p0 + a * e1 + b * e2 + height * patch.to_local[2];
      // Every other ray is aimed at a point of the face, or near it.
      const Vector aim = p0 + (0.3 + 0.4 * unit(random)) * e1 + (0.3 + 0.4 * unit(random)) * e2;
      ray.direction = r % 2 == 0 ? Vector{component(1), component(1), component(1)}
                                 : component(2.0) * (aim - ray.origin);
      Hit got;
      Hit want;
      const int found = IntersectPatch(patch, ray, got);
      ASSERT_EQ(found, IntersectDividingAlways(patch, ray, want)) << "patch " << p << " ray " << r;
      ++rays;
      if (found == 1) {
        ++hits;
        EXPECT_TRUE(SameBits(got.distance, want.distance));
        EXPECT_EQ(got.entering, want.entering);
        EXPECT_EQ(got.object, want.object);
      }
      const double den = Dot(patch.to_local[2], ray.direction);
      const double num = Dot(patch.to_local[2], patch.origin - ray.origin);
      if (std::fabs(den) >= kTolerance && (den > 0.0 ? num <= 0.0 : num >= 0.0)) ++early;
    }
  }
  // Both ways out are well used: the planes behind the ray and the hits.
  EXPECT_GT(early, rays / 5);
  EXPECT_GT(hits, rays / 20);
}

}  // namespace
}  // namespace veltra::testing
