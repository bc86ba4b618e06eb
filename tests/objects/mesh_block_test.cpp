// The mesh block read by the loader from scripts and mesh files in memory: what it creates,
// where it puts it, how it smooths, what it prints and how it fails.
#include "objects/mesh_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hierarchy/hierarchy.h"
#include "objects/patch.h"
#include "objects/triangle.h"
#include "scene/loader.h"
#include "scene/mesh/assimp_reader.h"
#include "support/test_support.h"

namespace veltra {
namespace {

using testing::ParseFixture;

const std::string kHead =
    "camera { position <0 -5 0> look_at <0 0 0> }\n"
    "settings { output_type \"ppm\" output_name \"out\" }\n"
    "surface { color 1 0 0 }\n";  // the block starts on line 4

// A PLY file in ASCII of these vertices and triangles; normals when given.
std::string AsciiPly(const std::vector<Vector>& vertices,
                     const std::vector<std::array<int, 3>>& triangles,
                     const std::vector<Vector>& normals = {}) {
  std::string text = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(vertices.size()) +
                     "\nproperty float x\nproperty float y\nproperty float z\n";
  if (!normals.empty()) text += "property float nx\nproperty float ny\nproperty float nz\n";
  text += "element face " + std::to_string(triangles.size()) +
          "\nproperty list uchar int vertex_indices\nend_header\n";
  auto number = [](double v) { return std::to_string(v); };
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const Vector& v = vertices[i];
    text += number(v.x) + " " + number(v.y) + " " + number(v.z);
    if (!normals.empty()) {
      text += " " + number(normals[i].x) + " " + number(normals[i].y) + " " + number(normals[i].z);
    }
    text += "\n";
  }
  for (const auto& t : triangles) {
    text += "3 " + std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) +
            "\n";
  }
  return text;
}

// An octahedron with outward faces: each vertex meets four faces at equal angles, so its
// angle-weighted normal points along the vertex.
const std::vector<Vector> kOctahedron = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                         {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
const std::vector<std::array<int, 3>> kOctahedronFaces = {
    {0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};

// The same octahedron as an ASCII STL: every face has its own three vertices.
std::string OctahedronStl() {
  std::string text = "solid octahedron\n";
  for (const auto& face : kOctahedronFaces) {
    text += "facet normal 0 0 0\nouter loop\n";
    for (const int i : face) {
      const Vector& v = kOctahedron[i];
      text += "vertex " + std::to_string(v.x) + " " + std::to_string(v.y) + " " +
              std::to_string(v.z) + "\n";
    }
    text += "endloop\nendfacet\n";
  }
  return text + "endsolid octahedron\n";
}

struct MeshScene {
  // Loads the head, then the block, with the mesh file in memory under name.
  void Load(const std::string& block, const std::string& name, const std::string& file) {
    fixture.files.Add(name, file);
    fixture.files.Add("scene.vtr", kHead + block + "\n");
    fixture.context.diagnostics.warnings = WarningMode::kNone;  // the head's unlit scene is meant
    ASSERT_EQ(LoadScene(fixture.context, "scene.vtr"), 0) << fixture.console.output();
  }
  // The objects in creation order.
  std::vector<const SceneObject*> Objects() const {
    std::vector<const SceneObject*> objects;
    for (const SceneObject* o = fixture.scene.lists.objects; o != nullptr; o = o->next) {
      objects.insert(objects.begin(), o);
    }
    return objects;
  }
  ParseFixture fixture;
};

void ExpectNear(const Vector& actual, const Vector& expected, double tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(MeshLoad, TrianglesComeInFileOrderWithTheCurrentSurfaceAndAreCounted) {
  MeshScene load;
  load.Load("mesh { file \"models\\oct.ply\" }", "models/oct.ply",
            AsciiPly(kOctahedron, kOctahedronFaces));
  const std::vector<const SceneObject*> objects = load.Objects();
  ASSERT_EQ(objects.size(), 8u);
  for (std::size_t i = 0; i < objects.size(); ++i) {
    ASSERT_EQ(objects[i]->kind, KIND_TRIANGLE);
    EXPECT_EQ(SurfaceOf(*objects[i])->color.red, 1.0);
    // The box of face i: its three vertices, widened by the tolerance.
    Vector low{1e10, 1e10, 1e10};
    for (const int v : kOctahedronFaces[i]) {
      low = {std::fmin(low.x, kOctahedron[v].x), std::fmin(low.y, kOctahedron[v].y),
             std::fmin(low.z, kOctahedron[v].z)};
    }
    EXPECT_EQ(objects[i]->bounds_min, (low - Vector{0.001, 0.001, 0.001})) << i;
  }
  const std::string& output = load.fixture.console.output();
  EXPECT_NE(output.find("\n Parsing scene.vtr\n Mesh models/oct.ply: 8 triangles Warning"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find(" Number of triangle(s):\t\t8\n Number of patch(es):\t\t0\n"),
            std::string::npos);
  EXPECT_EQ(load.fixture.scene.lists.object_count, 8);
}

TEST(MeshLoad, TransformsApplyScaleThenRotateThenTranslate) {
  // One triangle with a vertex at <1 0 0>: scaled by 2, turned 90 degrees about z, moved up 1,
  // it goes to <0 2 1>; the others follow.
  const struct {
    const char* block;
    Vector low;
    Vector high;
  } cases[] = {
      {"", {0, 0, 0}, {1, 1, 0}},
      {"scale 2 rotate <0 0 90> translate <0 0 1>", {-2, 0, 1}, {0, 2, 1}},
      {"scale <1 3 1>", {0, 0, 0}, {1, 3, 0}},
      {"rotate <90 0 0>", {0, 0, 0}, {1, 0, 1}},
      {"rotate <0 -90 0>", {0, 0, 0}, {0, 1, 1}},
      {"rotate <90 90 0>", {0, 0, -1}, {1, 0, 0}},
      // The box 1 x 1 x 0 fills the 4-wide fit box in x and y, centred on <10 0 5>.
      {"fit <8 -2 0> <12 2 10>", {8, -2, 5}, {12, 2, 5}},
      {"rotate <0 0 90> fit <0 0 0> <1 1 1>", {0, 0, 0.5}, {1, 1, 0.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    MeshScene load;
    load.Load(std::string("mesh { file \"t.ply\" ") + c.block + " }", "t.ply",
              AsciiPly({{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {{0, 1, 2}}));
    const SceneObject* triangle = load.Objects().at(0);
    ExpectNear(triangle->bounds_min, c.low - Vector{0.001, 0.001, 0.001}, 1e-12);
    ExpectNear(triangle->bounds_max, c.high + Vector{0.001, 0.001, 0.001}, 1e-12);
  }
}

// The unit normals the patches of the load hold, at each of their vertices.
std::vector<Vector> PatchNormals(const std::vector<const SceneObject*>& objects) {
  std::vector<Vector> normals;
  for (const SceneObject* object : objects) {
    EXPECT_EQ(object->kind, KIND_PATCH);
    if (object->kind != KIND_PATCH) continue;
    const Patch& patch = static_cast<const Patch&>(*object);
    for (int k = 0; k < 3; ++k) normals.push_back(VertexNormal(patch, k));
  }
  return normals;
}

TEST(MeshLoad, SmoothOnMakesAngleWeightedNormalsWhetherVerticesAreSharedOrNot) {
  for (const auto& [name, file] :
       {std::pair<std::string, std::string>{"oct.ply", AsciiPly(kOctahedron, kOctahedronFaces)},
        {"oct.stl", OctahedronStl()}}) {
    if (name == "oct.stl" && !HaveAssimp()) continue;
    SCOPED_TRACE(name);
    MeshScene load;
    load.Load("mesh { file \"" + name + "\" smooth \"on\" scale 2 }", name, file);
    const std::vector<const SceneObject*> objects = load.Objects();
    ASSERT_EQ(objects.size(), 8u);
    const std::vector<Vector> normals = PatchNormals(objects);
    for (std::size_t k = 0; k < normals.size(); ++k) {
      ExpectNear(normals[k], kOctahedron[kOctahedronFaces[k / 3][k % 3]], 1e-6);
    }
    EXPECT_NE(load.fixture.console.output().find(
                  " Number of triangle(s):\t\t0\n Number of patch(es):\t\t8\n"),
              std::string::npos);
  }
}

TEST(MeshLoad, FileNormalsMakePatchesUnlessSmoothingIsOff) {
  // Every vertex normal of the file leans towards +y: the patches must keep them, turned with
  // the mesh by a rotation of 90 degrees about x (towards +z) and scaled to unit length.
  const std::vector<Vector> normals(6, Vector{0, 3, 4});
  const std::string file = AsciiPly(kOctahedron, kOctahedronFaces, normals);
  const struct {
    const char* smooth;
    int kind;
  } cases[] = {{"", KIND_PATCH},
               {"smooth \"auto\"", KIND_PATCH},
               {"smooth \"on\"", KIND_PATCH},
               {"smooth \"off\"", KIND_TRIANGLE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.smooth);
    MeshScene load;
    load.Load(std::string("mesh { file \"n.ply\" rotate <90 0 0> ") + c.smooth + " }", "n.ply",
              file);
    const std::vector<const SceneObject*> objects = load.Objects();
    ASSERT_EQ(objects.size(), 8u);
    EXPECT_EQ(objects[0]->kind, c.kind);
    if (c.kind != KIND_PATCH) continue;
    for (const Vector& n : PatchNormals(objects)) {
      // Each is the file's normal turned, or its opposite where it faced away from its face.
      ExpectNear({std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)}, {0, 0.8, 0.6}, 1e-12);
    }
  }
  MeshScene without_normals;
  without_normals.Load("mesh { file \"o.ply\" smooth \"auto\" }", "o.ply",
                       AsciiPly(kOctahedron, kOctahedronFaces));
  EXPECT_EQ(without_normals.Objects()[0]->kind, KIND_TRIANGLE);
}

TEST(MeshLoad, DegenerateTrianglesAreKeptAndCountedInAWarning) {
  MeshScene load;
  load.Load(
      "mesh { file \"d.ply\" }", "d.ply",
      AsciiPly({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}}, {{0, 1, 2}, {0, 1, 3}, {1, 1, 2}}));
  EXPECT_EQ(load.Objects().size(), 3u);
  EXPECT_NE(load.fixture.console.output().find(" Mesh d.ply: 3 triangles"), std::string::npos);
  EXPECT_EQ(load.fixture.console.errors(),
            " Warning: mesh d.ply has 2 degenerate triangles (kept, never hit)\n");
}

// A height field of 2 n^2 triangles over a grid of (n + 1)^2 shared vertices, as a binary PLY.
std::string GridPly(int n) {
  std::string text =
      "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string((n + 1) * (n + 1)) +
      "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
      std::to_string(2 * n * n) + "\nproperty list uchar int vertex_indices\nend_header\n";
  auto put = [&text](auto value) {
    text.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      put(static_cast<float>(i));
      put(static_cast<float>(j));
      put(static_cast<float>(std::sin(i * 0.3) * std::cos(j * 0.2)));
    }
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const int v = j * (n + 1) + i;
      for (const int corners : {0, 1}) {
        put(static_cast<std::uint8_t>(3));
        put(v);
        put(corners == 0 ? v + 1 : v + n + 2);
        put(corners == 0 ? v + n + 2 : v + n + 1);
      }
    }
  }
  return text;
}

// The records, the table of their normals and the hierarchy's groups stay within 300 bytes a
// triangle, as for typed meshes (flat 160 bytes a record, smooth 176 and a share of the normals,
// one for each of the grid's vertices), and nothing else of the load is left in the store. The
// search index, made for the render, adds about 80 bytes a triangle on top.
TEST(MeshLoad, KeepsAtMostThreeHundredBytesATriangleWithTheHierarchy) {
  for (const char* smooth : {"off", "on"}) {
    SCOPED_TRACE(smooth);
    MeshScene load;
    load.Load(std::string("mesh { file \"g.ply\" smooth \"") + smooth + "\" }", "g.ply",
              GridPly(100));
    ObjectLists& lists = load.fixture.scene.lists;
    ASSERT_EQ(lists.object_count, 20000);
    BuildHierarchy(lists, kDefaultGroupSize);
    std::size_t bytes = lists.store.bytes_used();
    if (lists.patch_normals != nullptr) {
      const std::vector<Vector>& normals = lists.patch_normals->entries();
      EXPECT_LE(normals.size(), 101u * 101u);
      EXPECT_EQ(normals.capacity(), normals.size());  // trimmed at the end of the load
      bytes += normals.capacity() * sizeof(Vector);
    }
    EXPECT_LE(bytes, std::size_t{300} * 20000) << bytes / 20000.0 << " bytes a triangle";
  }
}

// One table holds the normals of every patch of a load, typed or from mesh blocks, in the scene
// or in what it includes: a normal typed in both files is one entry, and the mesh's patches
// share the normals of its vertices.
TEST(MeshLoad, PatchesOfEveryBlockAndIncludeShareOneTableOfNormals) {
  const std::string patch =
      "patch { vertex <0 0 0> normal <0 0.5 1> vertex <1 0 0> normal <0.25 0 1> "
      "vertex <0 1 0> normal <0 0 1> }\n";
  MeshScene load;
  load.fixture.files.Add("more.inc", patch);
  load.Load(patch + "include \"more.inc\"\nmesh { file \"oct.ply\" smooth \"on\" }", "oct.ply",
            AsciiPly(kOctahedron, kOctahedronFaces));
  const std::vector<const SceneObject*> objects = load.Objects();
  ASSERT_EQ(objects.size(), 10u);
  const auto& typed = static_cast<const Patch&>(*objects[0]);
  const auto& included = static_cast<const Patch&>(*objects[1]);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(NormalReference(included, k), NormalReference(typed, k));
  ASSERT_NE(load.fixture.scene.lists.patch_normals, nullptr);
  const NormalTable& table = *load.fixture.scene.lists.patch_normals;
  // Three typed normals, and the octahedron's six vertex normals, the unit axes: +z is the
  // typed (0, 0, 1); the opposite three are made with zeros of their own signs, which the
  // negated +x, +y, +z do not have, so they take entries too.
  EXPECT_EQ(table.entries().size(), 3u + 5u);
  for (const SceneObject* object : objects) {
    EXPECT_EQ(object->operations->kind_data, &table);
  }
  const std::vector<Vector> normals = PatchNormals({objects.begin() + 2, objects.end()});
  for (std::size_t k = 0; k < normals.size(); ++k) {
    ExpectNear(normals[k], kOctahedron[kOctahedronFaces[k / 3][k % 3]], 1e-6);
  }
}

TEST(MeshBlock, Errors) {
  const std::string good = AsciiPly({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  const std::string ply3 =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
      "property float y\nproperty float z\nelement face 1\n"
      "property list uchar int vertex_indices\nend_header\n";
  const struct {
    std::string block;
    std::string file;  // held as m.ply
    std::string message;
    int line;
  } cases[] = {
      {"mesh { }", good, " mesh needs a file", 4},
      {"mesh file \"m.ply\" }", good, " Opening bracket '{' expected", 4},
      {"mesh { file \"m.ply\" size 2 }", good, " Unkown parameter in mesh structure", 4},
      {"mesh { file \"m.ply\"", good, " Unkown parameter in mesh structure", 5},
      {"mesh { file \"m.ply\" scale }", good, " mesh scale expects a number or a vector", 4},
      {"mesh { file \"m.ply\" scale <1 0 1> }", good, " mesh scale cannot be 0", 4},
      {"mesh { file \"m.ply\" scale <1 1> }", good, " z componente expected", 4},
      {"mesh { file \"m.ply\" smooth \"yes\" }", good,
       " mesh smooth must be \"auto\", \"on\" or \"off\"", 4},
      {"mesh { file \"m.ply\" fit <1 0 0> <0 1 1> }", good,
       " mesh fit box must have its first corner below its second", 4},
      {"mesh { file \"m.ply\" scale 2 fit <0 0 0> <1 1 1> }", good,
       " mesh fit replaces scale and translate: give one or the other", 4},
      {"mesh { file \"other.ply\" }", good, " Mesh file other.ply: cannot be opened", 4},
      {"mesh {\n file \"m.ply\"\n}", "solid\n",
       " Mesh file m.ply: not a PLY file (it does not start with 'ply')", 4},
      {"mesh { file \"m.ply\" }", ply3 + "0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n",
       " Mesh file m.ply: triangle 0 names vertex 3, beyond the 3 vertices", 4},
      {"mesh { file \"m.ply\" }", ply3 + "0 0 0\nnan 0 0\n0 1 0\n3 0 1 2\n",
       " Mesh file m.ply: vertex 1 has a coordinate that is not a finite number", 4},
      {"mesh { file \"m.ply\" }", ply3 + "0 0 0\n1 0 0\n0 1 inf\n3 0 1 2\n",
       " Mesh file m.ply: vertex 2 has a coordinate that is not a finite number", 4},
      {"mesh { file \"m.ply\" }", AsciiPly({{0, 0, 0}}, {}), " Mesh file m.ply: holds no triangles",
       4},
      {"mesh { file \"m.ply\" }", ply3 + "0 0 0\n1 0 0\n",
       " Mesh file m.ply: the file ends before the 3 vertex records its header promises", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    ParseFixture fixture;
    fixture.files.Add("m.ply", c.file);
    fixture.files.Add("scene.vtr", kHead + c.block + "\n");
    testing::ExpectScriptError([&] { LoadScene(fixture.context, "scene.vtr"); }, c.message, c.line);
  }
}

TEST(MeshBlock, TheWordStartsABlockOnlyAtTheTopLevel) {
  ParseFixture fixture;
  fixture.files.Add("scene.vtr", kHead + "sphere { mesh }\n");
  testing::ExpectScriptError([&] { LoadScene(fixture.context, "scene.vtr"); },
                             " Unkown parameter in sphere structure", 4);
  ParseFixture other;
  other.files.Add("scene.vtr", kHead + "meshes { }\n");
  testing::ExpectScriptError([&] { LoadScene(other.context, "scene.vtr"); }, " Unkown term", 4);
}

TEST(MeshBlock, OnlyTheOwnReadersWhenAssimpIsNotAllowed) {
  ParseFixture fixture;
  fixture.context.read_meshes_with_assimp = false;
  fixture.files.Add("m.stl", OctahedronStl());
  fixture.files.Add("scene.vtr", kHead + "mesh { file \"m.stl\" }\n");
  testing::ExpectScriptError([&] { LoadScene(fixture.context, "scene.vtr"); },
                             " Mesh file m.stl: only PLY, OFF and OBJ files are read here", 4);
}

}  // namespace
}  // namespace veltra
