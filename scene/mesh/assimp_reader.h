// The reader of every other format (STL, glTF and GLB, 3DS, COLLADA, ...), through
// Debian's assimp when the build has it.
#pragma once

#include <string>

#include "scene/mesh/triangle_mesh.h"

namespace veltra {

// Whether this build reads meshes through assimp.
bool HaveAssimp();

// Reads every mesh of the file at path, each placed by the transforms of the scene-graph nodes
// that hold it, asking assimp for nothing but the splitting of polygons into triangles. Points
// and lines are left out. Vertex normals are kept only when every mesh has them, and never from
// STL (whose normals are the faces'). bytes is the file's content, already read; its companions
// are opened through load. Failures, and a build without assimp, throw MeshReadError. Nothing of
// assimp's scene outlives the call.
TriangleMesh ReadWithAssimp(const std::string& path, std::string bytes, const MeshFileLoader& load);

}  // namespace veltra
