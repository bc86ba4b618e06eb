#include "scene/mesh/triangle_mesh.h"

#include <cmath>
#include <string>

namespace veltra {
namespace {

bool IsFinite(const Vector& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

void CheckMesh(const TriangleMesh& mesh) {
  for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
    if (!IsFinite(mesh.positions[v])) {
      throw MeshReadError("vertex " + std::to_string(v) +
                          " has a coordinate that is not a finite number");
    }
  }
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    for (const std::uint32_t index : mesh.triangles[t]) {
      if (index >= mesh.positions.size()) {
        throw MeshReadError("triangle " + std::to_string(t) + " names vertex " +
                            std::to_string(index) + ", beyond the " +
                            std::to_string(mesh.positions.size()) + " vertices");
      }
    }
  }
}

}  // namespace veltra
