// The PLY reader: ASCII and binary (either byte order) PLY files of vertices and faces.
#pragma once

#include <string_view>

#include "scene/mesh/triangle_mesh.h"

namespace veltra {

// Reads the vertex element (x, y, z, and nx, ny, nz when all three are there) and the face
// element (its vertex_indices or vertex_index list, polygons split into fans from their first
// vertex, faces of fewer than three vertices left out) of a PLY file; other elements and
// properties are read past. Nothing is kept for a header count before the file shows it holds
// it, and a file that ends early or a bad number or index is refused with MeshReadError (indices
// beyond the vertices are CheckMesh's to find).
TriangleMesh ReadPly(std::string_view bytes);

}  // namespace veltra
