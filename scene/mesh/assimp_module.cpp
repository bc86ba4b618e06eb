// The reader through assimp, built as its own small library (see scene/mesh/assimp_module.h).
#include "scene/mesh/assimp_module.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>

namespace veltra {
namespace {

// A file held whole in memory, shared with the files' cache.
class HeldFile final : public Assimp::IOStream {
 public:
  // bytes_ is bound to the string that held_ keeps alive, so a stream stays readable for as long
  // as it exists, whatever becomes of the cache it came from.
  explicit HeldFile(std::shared_ptr<const std::string> held)
      : held_(std::move(held)), bytes_(*held_) {}
  size_t Read(void* buffer, size_t size, size_t count) override {
    // A zero size would otherwise divide by zero on the next line.
    if (size == 0) return 0;
    // Whole items alone are copied, as fread counts them: with 10 bytes left, a size of 4 and a
    // count of 5, min(5, 2) gives 2 items, 8 bytes move and the last 2 stay unread.
    const size_t whole = std::min(count, (bytes_.size() - position_) / size);
    std::memcpy(buffer, bytes_.data() + position_, whole * size);
    position_ += whole * size;
    return whole;
  }
  size_t Write(const void*, size_t, size_t) override { return 0; }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    size_t base = 0;
    if (origin == aiOrigin_CUR) base = position_;
    if (origin == aiOrigin_END) base = bytes_.size();
    // position_ stays within the bytes, so base is at most their size and the subtraction cannot
    // wrap, whereas testing base + offset could overflow. From the end, an offset of 0 is the one
    // that succeeds.
    if (offset > bytes_.size() - base) return aiReturn_FAILURE;
    position_ = base + offset;
    return aiReturn_SUCCESS;
  }
  size_t Tell() const override { return position_; }
  size_t FileSize() const override { return bytes_.size(); }
  void Flush() override {}

 private:
  // Must stay declared before bytes_: members are initialised in order of declaration, and bytes_
  // is taken from *held_.
  std::shared_ptr<const std::string> held_;
  const std::string& bytes_;
  size_t position_ = 0;
};

// Gives assimp the files the loader reads, each read once however often assimp opens it (its
// format checks open a file before its reader does), and nothing to write.
class LoaderFiles final : public Assimp::IOSystem {
 public:
  LoaderFiles(const MeshFileLoader& load, const std::string& path, std::string bytes)
      : load_(load) {
    // The main file is entered under the path that ReadFile is given later, so opening that path
    // finds these bytes without calling load_ again.
    held_[path] = std::make_shared<const std::string>(std::move(bytes));
  }
  bool Exists(const char* path) const override { return Find(path) != nullptr; }
  char getOsSeparator() const override { return '/'; }
  Assimp::IOStream* Open(const char* path, const char* mode) override {
    if (std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr) return nullptr;
    std::shared_ptr<const std::string> held = Find(path);
    // Each opening gets its own HeldFile, and so its own position, over the same shared bytes.
    // Close deletes it.
    return held == nullptr ? nullptr : new HeldFile(std::move(held));
  }
  void Close(Assimp::IOStream* file) override { delete file; }

 private:
  // Looks in held_ first and asks load_ on a miss. A failed load is not remembered, so the same
  // path is asked for again next time. Exists is const and goes through here, which is why held_
  // is mutable: a file tested for existence is already loaded when it is opened.
  std::shared_ptr<const std::string> Find(const std::string& path) const {
    const auto found = held_.find(path);
    if (found != held_.end()) return found->second;
    std::string bytes;
    if (!load_(path, bytes)) return nullptr;
    return held_[path] = std::make_shared<const std::string>(std::move(bytes));
  }

  // Held by reference: the loader must outlive this object.
  const MeshFileLoader& load_;
  mutable std::map<std::string, std::shared_ptr<const std::string>> held_;
};

// A node's transform, carried in doubles down the graph.
struct Transform {
  double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  // True while m is still the default matrix; it lets points pass through without arithmetic.
  bool identity = true;
};

// Computes parent times local, so a point goes through the local transform first. Both are taken
// as 3x4 with an implied last row of 0 0 0 1, which is why just the fourth column adds the
// parent's own translation: a parent shift of 5 in x and a local shift of 2 give 5 + 1 * 2 = 7.
Transform Combined(const Transform& parent, const aiMatrix4x4& local) {
  const double l[3][4] = {{local.a1, local.a2, local.a3, local.a4},
                          {local.b1, local.b2, local.b3, local.b4},
                          {local.c1, local.c2, local.c3, local.c4}};
  // Returning the parent as it is also keeps its identity flag, which a multiplication would
  // clear.
  if (local.IsIdentity()) return parent;
  Transform result;
  result.identity = false;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      double sum = c == 3 ? parent.m[r][3] : 0.0;
      for (int k = 0; k < 3; ++k) sum += parent.m[r][k] * l[k][c];
      result.m[r][c] = sum;
    }
  }
  return result;
}

Vector Placed(const Transform& t, const aiVector3D& v) {
  const Vector p{v.x, v.y, v.z};
  if (t.identity) return p;
  return {t.m[0][0] * p.x + t.m[0][1] * p.y + t.m[0][2] * p.z + t.m[0][3],
          t.m[1][0] * p.x + t.m[1][1] * p.y + t.m[1][2] * p.z + t.m[1][3],
          t.m[2][0] * p.x + t.m[2][1] * p.y + t.m[2][2] * p.z + t.m[2][3]};
}

// A normal follows the inverse transpose of the transform's linear part: its cofactors, which
// differ from it by the determinant's factor only, and the normal is scaled to unit length later.
Vector PlacedNormal(const Transform& t, const aiVector3D& v) {
  const Vector n{v.x, v.y, v.z};
  if (t.identity) return n;
  const Vector row0{t.m[0][0], t.m[0][1], t.m[0][2]};
  const Vector row1{t.m[1][0], t.m[1][1], t.m[1][2]};
  const Vector row2{t.m[2][0], t.m[2][1], t.m[2][2]};
  const Vector c0 = Cross(row1, row2);
  const Vector c1 = Cross(row2, row0);
  const Vector c2 = Cross(row0, row1);
  return {c0.x * n.x + c1.x * n.y + c2.x * n.z, c0.y * n.x + c1.y * n.y + c2.y * n.z,
          c0.z * n.x + c1.z * n.y + c2.z * n.z};
}

// What the walk over the scene graph shares: the scene, the one mesh that everything is appended
// to, and the current nesting depth.
struct Collector {
  const aiScene& scene;
  bool keep_normals;
  TriangleMesh mesh;
  int depth = 0;
};

void AddMesh(Collector& collector, const aiMesh& source, const Transform& transform) {
  TriangleMesh& mesh = collector.mesh;
  // Keeps each vertex number, and the sum of first and a face's index below, within 32 bits.
  if (mesh.positions.size() + source.mNumVertices > UINT32_MAX) {
    throw MeshReadError("more vertices than 2^32");
  }
  // The source's indices count from 0 within its own mesh, so they are shifted by the vertices
  // already collected. A mesh named by several nodes is appended once for each, with its own
  // vertices.
  const auto first = static_cast<std::uint32_t>(mesh.positions.size());
  for (unsigned v = 0; v < source.mNumVertices; ++v) {
    mesh.positions.push_back(Placed(transform, source.mVertices[v]));
    // Adds one normal for each position, which keeps the two lists parallel. mNormals can be read
    // because keep_normals needs every mesh to have them.
    if (collector.keep_normals) mesh.normals.push_back(PlacedNormal(transform, source.mNormals[v]));
  }
  for (unsigned f = 0; f < source.mNumFaces; ++f) {
    const aiFace& face = source.mFaces[f];
    // Triangulation leaves points and lines with one or two indices; these are dropped.
    if (face.mNumIndices != 3) continue;
    std::array<std::uint32_t, 3> triangle;
    for (int k = 0; k < 3; ++k) {
      // Checked before first is added, since a number past this mesh could otherwise land on a
      // vertex of another one.
      if (face.mIndices[k] >= source.mNumVertices) {
        throw MeshReadError("face " + std::to_string(f) + " names vertex " +
                            std::to_string(face.mIndices[k]) + " of a mesh of " +
                            std::to_string(source.mNumVertices));
      }
      triangle[k] = first + face.mIndices[k];
    }
    mesh.triangles.push_back(triangle);
  }
}

void AddNode(Collector& collector, const aiNode& node, const Transform& parent) {
  // Limits the recursion. The root counts as 1, and the matching decrement at the end makes this
  // the depth of the branch, not the number of nodes.
  if (++collector.depth > 1000) throw MeshReadError("scene graph nested deeper than 1000 nodes");
  const Transform transform = Combined(parent, node.mTransformation);
  for (unsigned i = 0; i < node.mNumMeshes; ++i) {
    if (node.mMeshes[i] >= collector.scene.mNumMeshes) throw MeshReadError("node names no mesh");
    AddMesh(collector, *collector.scene.mMeshes[node.mMeshes[i]], transform);
  }
  for (unsigned i = 0; i < node.mNumChildren; ++i)
    AddNode(collector, *node.mChildren[i], transform);
  --collector.depth;
}

bool IsStl(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = path.substr(dot + 1);
  // tolower is undefined for negative values, which a plain char can hold, hence the cast.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "stl";
}

bool EveryMeshHasNormals(const aiScene& scene) {
  // Without this a scene of no meshes would count as having normals.
  if (scene.mNumMeshes == 0) return false;
  for (unsigned i = 0; i < scene.mNumMeshes; ++i) {
    if (!scene.mMeshes[i]->HasNormals()) return false;
  }
  return true;
}

}  // namespace

}  // namespace veltra

extern "C" bool VeltraReadWithAssimp(const std::string& path, std::string& bytes,
                                     const veltra::MeshFileLoader& load, veltra::TriangleMesh& mesh,
                                     std::string& failure) {
  using namespace veltra;
  try {
    Assimp::Importer importer;
    // The importer takes ownership of the handler and deletes it. It owns the scene too, so what
    // is kept has to be copied out before it goes out of scope.
    importer.SetIOHandler(new LoaderFiles(load, path, std::move(bytes)));
    const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate);
    if (scene == nullptr) {
      std::string reason = importer.GetErrorString();
      // Trailing blanks and line ends are cut from assimp's message; if nothing is left, a general
      // reason takes its place.
      while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.back()))) {
        reason.pop_back();
      }
      throw MeshReadError(reason.empty() ? "assimp could not read it" : reason);
    }
    if (scene->mRootNode == nullptr) throw MeshReadError("no scene graph in the file");
    Collector collector{*scene, EveryMeshHasNormals(*scene) && !IsStl(path), {}};
    AddNode(collector, *scene->mRootNode, Transform{});
    // Reached after the whole graph has been walked, so a failure leaves the caller's mesh
    // untouched.
    mesh = std::move(collector.mesh);
    return true;
  } catch (const MeshReadError& error) {
    failure = error.what();
    return false;
  }
}
