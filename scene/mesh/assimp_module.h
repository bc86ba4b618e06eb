// The reader through assimp, built as its own small library (libveltra_assimp.so beside the
// program) that is loaded the first time a mesh block needs it: assimp and the libraries it
// pulls in take several milliseconds to map and relocate, which every run would pay otherwise.
#pragma once

#include <string>

#include "scene/mesh/triangle_mesh.h"

// The one function the library exports: reads the file as ReadWithAssimp says (bytes is taken
// over) into mesh and returns true, or returns false with the reason in failure. Running out of
// memory throws std::bad_alloc.
extern "C" bool VeltraReadWithAssimp(const std::string& path, std::string& bytes,
                                     const veltra::MeshFileLoader& load, veltra::TriangleMesh& mesh,
                                     std::string& failure);
using VeltraReadWithAssimpFunction = decltype(&VeltraReadWithAssimp);
inline constexpr const char* kAssimpReaderSymbol = "VeltraReadWithAssimp";
inline constexpr const char* kAssimpReaderLibrary = "libveltra_assimp.so";
