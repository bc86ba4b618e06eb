// The OBJ reader: the vertices, vertex normals and faces of a Wavefront OBJ file.
#pragma once

#include <string_view>

#include "scene/mesh/triangle_mesh.h"

namespace veltra {

// Reads the "v" and "vn" lines and the "f" lines (indices from 1, or negative ones counting back
// from the latest vertex; "v", "v/vt", "v//vn" and "v/vt/vn" corners), polygons split into fans
// from their first corner, in file order. Everything else (groups, objects, materials, texture
// coordinates, points and lines) is read past. The mesh has vertex normals only when every
// corner of every face names one; a position met with two normals is kept once for each. A bad
// number or an index outside the vertices read so far throws MeshReadError with its line.
TriangleMesh ReadObj(std::string_view bytes);

}  // namespace veltra
