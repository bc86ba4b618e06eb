// The OFF reader: ASCII OFF files (with the C, N and ST prefixes of their header).
#pragma once

#include <string_view>

#include "scene/mesh/triangle_mesh.h"

namespace veltra {

// Reads the vertices (and their normals, for an NOFF header) and the faces of an OFF file;
// polygons are split into fans from their first vertex, faces of fewer than three vertices
// (points and lines) are left out, and what follows the numbers a line needs (colours, texture
// coordinates) is read past. A header count the file does not hold, a short line or a bad number
// throws MeshReadError; nothing is kept for a count before the file shows it.
TriangleMesh ReadOff(std::string_view bytes);

}  // namespace veltra
