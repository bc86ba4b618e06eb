// What the mesh block does to a mesh once it is read: placing it in the scene and giving it
// vertex normals.
#pragma once

#include "core/vector.h"
#include "scene/mesh/triangle_mesh.h"

namespace veltra {

// The block's transforms. Scale, rotate (degrees about x, then y, then z) and translate apply
// in that order; a fit replaces scale and translate: after the rotation, the mesh is scaled
// uniformly and moved so that its box is centred in the fit box and fits inside it.
struct MeshPlacement {
  bool has_scale = false;
  Vector scale{1.0, 1.0, 1.0};  // no component 0
  bool has_rotate = false;
  Vector rotate_degrees;
  bool has_translate = false;
  Vector translate;
  bool has_fit = false;
  Vector fit_min;  // each component at most fit_max's
  Vector fit_max;
};

// Moves the positions and turns the normals (if any) by the placement. Steps the block does not
// give are not applied, so a mesh without transforms keeps its coordinates bit for bit.
void PlaceMesh(const MeshPlacement& placement, TriangleMesh& mesh);

// Sets mesh.normals to angle-weighted vertex normals: each vertex sums the unit normals of the
// triangles around it, each weighted by the triangle's angle at the vertex. Vertices at the same
// position share their sum, so a file that repeats its vertices per face (STL, or OBJ through
// assimp) shades smooth as well. Degenerate triangles add nothing; the normals are not scaled to
// unit length (the patches do that). Expected linear time in the size of the mesh.
void ComputeVertexNormals(TriangleMesh& mesh);

// Whether the triangle's vertices are collinear or coincide, so that it has no face normal and,
// as a typed triangle, is never hit.
bool IsDegenerate(const TriangleMesh& mesh, const std::array<std::uint32_t, 3>& triangle);

}  // namespace veltra
