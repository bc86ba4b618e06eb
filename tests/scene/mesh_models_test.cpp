// Every OBJ, PLY, STL, OFF and glTF model of Debian's assimp-testmodels that assimp itself
// accepts, read by the mesh block: the triangle count and the box must be those assimp gives
// with its own node transforms baked in, and rays sent at the model must hit it with finite
// normals and colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "hierarchy/search.h"
#include "render/render_fixture.h"
#include "render/tracer.h"
#include "scene/loader.h"
#include "scene/parse_context.h"
#include "support/test_support.h"

#ifdef VELTRA_HAVE_ASSIMP
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#endif

namespace veltra {
namespace {

namespace fs = std::filesystem;

const fs::path kModels = "/usr/share/assimp/models";

// The script from memory; "model.EXT" is the model, and any other name is looked for beside it
// (an OBJ's materials, a glTF's buffers). Model names hold dashes and leading digits, which a
// script's string cannot.
class ModelSources final : public SourceProvider {
 public:
  ModelSources(std::string script, fs::path model)
      : script_(std::move(script)), model_(std::move(model)) {}
  bool Load(const std::string& path, std::string& text) override {
    if (path == "scene.vtr") {
      text = script_;
      return true;
    }
    const fs::path file = path.rfind("model.", 0) == 0 ? model_ : model_.parent_path() / path;
    return files_.Load(file.string(), text);
  }

 private:
  std::string script_;
  fs::path model_;
  FileSources files_;
};

std::string LowerExtension(const fs::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

std::vector<fs::path> TestModels() {
  std::vector<fs::path> models;
  if (!fs::is_directory(kModels)) return models;
  for (const auto& entry : fs::recursive_directory_iterator(kModels)) {
    const std::string extension = LowerExtension(entry.path());
    if (entry.is_regular_file() &&
        (extension == ".obj" || extension == ".ply" || extension == ".stl" || extension == ".off" ||
         extension == ".gltf" || extension == ".glb")) {
      models.push_back(entry.path());
    }
  }
  std::sort(models.begin(), models.end());
  return models;
}

struct Box {
  Vector low{1e300, 1e300, 1e300};
  Vector high{-1e300, -1e300, -1e300};
  void Add(const Vector& p) {
    low = {std::fmin(low.x, p.x), std::fmin(low.y, p.y), std::fmin(low.z, p.z)};
    high = {std::fmax(high.x, p.x), std::fmax(high.y, p.y), std::fmax(high.z, p.z)};
  }
};

#ifdef VELTRA_HAVE_ASSIMP

// What assimp makes of the file with the node transforms baked into the vertices.
struct AssimpView {
  bool accepted = false;
  long triangles = 0;
  bool finite = true;
  Box box;
  std::vector<Ray> probes;  // the centre and unit normal of a few triangles spread over the mesh
};

// The centre and unit normal of the triangle, or nothing for a degenerate one.
void AddProbe(const aiVector3D& a, const aiVector3D& b, const aiVector3D& c, AssimpView& view) {
  const Vector p[3] = {{a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z}};
  Vector normal = Cross(p[1] - p[0], p[2] - p[0]);
  const double length = Length(normal);
  if (!(length > 1e-9 * std::max(1.0, LengthSquared(p[1] - p[0])))) return;
  Ray probe;
  probe.origin = (1.0 / 3.0) * (p[0] + p[1] + p[2]);
  probe.direction = (1.0 / length) * normal;
  view.probes.push_back(probe);
}

AssimpView ViewWithAssimp(const fs::path& model) {
  AssimpView view;
  Assimp::Importer importer;
  const aiScene* scene =
      importer.ReadFile(model.string(), aiProcess_Triangulate | aiProcess_PreTransformVertices);
  if (scene == nullptr) return view;
  view.accepted = true;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh& mesh = *scene->mMeshes[m];
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices != 3) continue;
      if (view.triangles++ % 97 == 0 && face.mIndices[0] < mesh.mNumVertices &&
          face.mIndices[1] < mesh.mNumVertices && face.mIndices[2] < mesh.mNumVertices) {
        AddProbe(mesh.mVertices[face.mIndices[0]], mesh.mVertices[face.mIndices[1]],
                 mesh.mVertices[face.mIndices[2]], view);
      }
      for (int k = 0; k < 3; ++k) {
        const unsigned index = mesh.mFaces[f].mIndices[k];
        if (index >= mesh.mNumVertices) continue;  // assimp's own checks let this by
        const aiVector3D& v = mesh.mVertices[index];
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) view.finite = false;
        view.box.Add({v.x, v.y, v.z});
      }
    }
  }
  return view;
}

// Files that assimp accepts and the mesh block refuses, with the reason it gives.
struct Refusal {
  const char* file;
  const char* reason;
};
constexpr Refusal kRefusals[] = {
    {"OFF/invalid.off", "OFF face line with too few indices"},
    // "3.1+e2": assimp reads 3.1 and drops the rest.
    {"OBJ/number_formats.obj", "bad number '3.1+e2' on OBJ line 11"},
    // Not asked of assimp, which tries to make room for the 35 billion vertices its header
    // promises.
    {"invalid/OutOfMemory.off", "more OFF vertices than 2^32"},
};

const char* RefusalOf(const fs::path& model) {
  const std::string relative = fs::relative(model, kModels).string();
  for (const Refusal& refusal : kRefusals) {
    if (relative == refusal.file) return refusal.reason;
  }
  return nullptr;
}

// Sends a ray at the centre of each probe triangle, along its normal from outside the box: each
// must hit the mesh, with a finite normal, and trace to a finite colour.
void ExpectRaysHitCleanly(testing::RenderFixture& render, const AssimpView& view) {
  render.Finish();
  const double size = std::max(Length(view.box.high - view.box.low), 1e-6);
  int hits = 0;
  for (const Ray& probe : view.probes) {
    Ray ray;
    ray.origin = probe.origin + (2.0 * size) * probe.direction;
    ray.direction = -probe.direction;
    Hit hit;
    if (IntersectScene(render.index, ray, 1e10, hit, nullptr, render.scratch) == 1) {
      ++hits;
      const Vector point = ray.origin + hit.distance * ray.direction;
      const Vector normal = hit.object->operations->normal(*hit.object, point);
      EXPECT_TRUE(std::isfinite(normal.x) && std::isfinite(normal.y) && std::isfinite(normal.z));
    }
    Color color;
    int depth = 0;
    TraceRay(render.trace, ray, &color, &depth);
    EXPECT_TRUE(std::isfinite(color.red) && std::isfinite(color.green) &&
                std::isfinite(color.blue));
  }
  EXPECT_EQ(hits, static_cast<int>(view.probes.size()));
}

TEST(MeshModels, EveryModelAssimpAcceptsLoadsWithItsCountAndBox) {
  const std::vector<fs::path> models = TestModels();
  if (models.empty())
    GTEST_SKIP() << "assimp-testmodels is not installed (scripts/deps.sh installs it)";
  int compared = 0;
  for (const fs::path& model : models) {
    SCOPED_TRACE(model.string());
    const char* refusal = RefusalOf(model);
    AssimpView expected;
    if (refusal != nullptr) {
      expected.accepted = true;
      expected.triangles = 1;
    } else {
      expected = ViewWithAssimp(model);
    }
    if (!expected.accepted || expected.triangles == 0) continue;
    const std::string script =
        "camera { position <0 -5 0> look_at <0 0 0> }\n"
        "settings { output_type \"ppm\" output_name \"out\" }\n"
        "light { position <0 -50 50> color 1 1 1 attenuation_type \"none\" }\n"
        "surface { color 0.8 0.8 0.8 diffuse 0.8 }\n"
        "mesh { file \"model" +
        LowerExtension(model) + "\" }\n";
    ModelSources files(script, model);
    testing::RenderFixture render;
    Console console = Console::Capturing();
    ParseContext context(render.scene, console, files);
    if (!expected.finite || refusal != nullptr) {
      const std::string reason = refusal != nullptr ? refusal : "not a finite number";
      try {
        LoadScene(context, "scene.vtr");
        ADD_FAILURE() << "loaded";
      } catch (const ScriptError& error) {
        EXPECT_NE(error.message().find(reason), std::string::npos) << error.message();
      }
      continue;
    }
    try {
      ASSERT_EQ(LoadScene(context, "scene.vtr"), 0) << console.output();
    } catch (const ScriptError& error) {
      ADD_FAILURE() << error.message();
      continue;
    }
    EXPECT_EQ(render.scene.lists.object_count, expected.triangles);
    Box box;
    for (const SceneObject* o = render.scene.lists.objects; o != nullptr; o = o->next) {
      box.Add(o->bounds_min + Vector{0.001, 0.001, 0.001});
      box.Add(o->bounds_max - Vector{0.001, 0.001, 0.001});
    }
    // assimp bakes in single floats; the mesh block carries the transforms in doubles.
    const double tolerance = 1e-5 * std::max(1.0, Length(expected.box.high - expected.box.low));
    EXPECT_NEAR(box.low.x, expected.box.low.x, tolerance);
    EXPECT_NEAR(box.low.y, expected.box.low.y, tolerance);
    EXPECT_NEAR(box.low.z, expected.box.low.z, tolerance);
    EXPECT_NEAR(box.high.x, expected.box.high.x, tolerance);
    EXPECT_NEAR(box.high.y, expected.box.high.y, tolerance);
    EXPECT_NEAR(box.high.z, expected.box.high.z, tolerance);
    ExpectRaysHitCleanly(render, expected);
    ++compared;
  }
  // The package holds over forty such models; far fewer means the walk above went wrong.
  EXPECT_GT(compared, 40);
}

#endif

}  // namespace
}  // namespace veltra
