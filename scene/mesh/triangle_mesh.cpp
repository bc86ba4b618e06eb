/*
 * Turns number text into doubles and checks a filled mesh, stopping at the first fault with an
 * error that names the vertex or triangle, counted from 0.
 */
#include "scene/mesh/triangle_mesh.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace veltra {
namespace {

bool IsFinite(const Vector& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

bool ReadDecimalText(std::string_view text, double& value) {
  // from_chars takes no leading "+", so one is dropped here; "+-5", "++5" and a lone "+" keep
  // theirs and are refused below.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  if (text.empty() || end != last) return false;
  // Out of range, from_chars leaves the value alone: strtod gives the infinity or the zero.
  if (error == std::errc::result_out_of_range) {
    // strtod reads up to a terminating null, which a string_view does not promise, hence the copy.
    value = std::strtod(std::string(text).c_str(), nullptr);
    return true;
  }
  return error == std::errc();
}

void CheckMesh(const TriangleMesh& mesh) {
  for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
    if (!IsFinite(mesh.positions[v])) {
      throw MeshReadError("vertex " + std::to_string(v) +
                          " has a coordinate that is not a finite number");
    }
  }
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    for (const std::uint32_t index : mesh.triangles[t]) {
      // With 3 vertices the last index allowed is 2.
      if (index >= mesh.positions.size()) {
        throw MeshReadError("triangle " + std::to_string(t) + " names vertex " +
                            std::to_string(index) + ", beyond the " +
                            std::to_string(mesh.positions.size()) + " vertices");
      }
    }
  }
}

}  // namespace veltra
