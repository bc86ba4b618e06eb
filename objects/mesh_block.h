// The mesh block: triangles read from a mesh file (PLY, OBJ, STL, OFF, glTF, ...) become the
// scene's triangle or patch objects, exactly as if they had been typed as blocks.
#pragma once

namespace veltra {

struct ParseContext;

// Reads a mesh block after its word "mesh", reads the file it names and adds its triangles, in
// file order, as triangles (flat) or patches (smooth), each with the current surface; prints
// " Mesh NAME: N triangles". A file that cannot be read ends the load with a script error at the
// block's line that names the file and the reason.
void ParseMesh(ParseContext& context);

}  // namespace veltra
