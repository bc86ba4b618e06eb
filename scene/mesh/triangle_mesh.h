// A triangle mesh as a mesh file gives it, before it becomes objects: the readers of the file
// formats fill it, knowing nothing of scenes or objects.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/vector.h"

namespace veltra {

struct TriangleMesh {
  std::vector<Vector> positions;
  std::vector<Vector> normals;  // one per position, or none when the file gives none
  std::vector<std::array<std::uint32_t, 3>> triangles;  // indices into positions, file order
};

// Why a mesh file could not be read; the text says it for the user.
class MeshReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Fills bytes with the whole file at path and returns true, or returns false when it cannot
// be read. Readers open every file through one, so a file's companions (an OBJ's materials, a
// glTF's buffers) are found the way the file itself was.
using MeshFileLoader = std::function<bool(const std::string& path, std::string& bytes)>;

// Reads the whole of text as a decimal number, as the C library would (a leading "+" allowed, a
// value beyond the range of doubles infinite or zero); false when text is not one.
bool ReadDecimalText(std::string_view text, double& value);

// Throws MeshReadError unless every index names a position and every coordinate is finite.
void CheckMesh(const TriangleMesh& mesh);

}  // namespace veltra
