/*
 * Passes a mesh file to the reader in the separately loaded assimp library and turns its
 * false-with-a-reason result back into a MeshReadError. ReadWithAssimp looks the function up
 * through OpenAssimpReader on each call, before anything is parsed. Without VELTRA_HAVE_ASSIMP the
 * same two functions are still defined, one answering false and the other throwing, so callers
 * compile either way.
 */
#include "scene/mesh/assimp_reader.h"

#ifdef VELTRA_HAVE_ASSIMP

#include <dlfcn.h>

#include <string>

#include "core/program_library.h"
#include "scene/mesh/assimp_module.h"

namespace veltra {
namespace {

// The library's reader, loaded from the program's directory.
VeltraReadWithAssimpFunction OpenAssimpReader() {
  std::string library;
  std::string why;
  void* handle = OpenLibraryBesideProgram(kAssimpReaderLibrary, library, why);
  if (handle == nullptr) {
    throw MeshReadError(std::string("cannot load ") + kAssimpReaderLibrary +
                        " beside the program (" + why + ")");
  }
  const auto read =
      reinterpret_cast<VeltraReadWithAssimpFunction>(::dlsym(handle, kAssimpReaderSymbol));
  if (read == nullptr) throw MeshReadError(library + " has no " + kAssimpReaderSymbol);
  // The handle is left open: closing it could unmap the code that read points to.
  return read;
}

}  // namespace

bool HaveAssimp() {
  return true;
}

TriangleMesh ReadWithAssimp(const std::string& path, std::string bytes,
                            const MeshFileLoader& load) {
  const VeltraReadWithAssimpFunction read = OpenAssimpReader();
  TriangleMesh mesh;
  std::string failure;
  if (!read(path, bytes, load, mesh, failure)) throw MeshReadError(failure);
  return mesh;
}

}  // namespace veltra

#else  // no assimp in this build

namespace veltra {

bool HaveAssimp() {
  return false;
}

TriangleMesh ReadWithAssimp(const std::string&, std::string, const MeshFileLoader&) {
  throw MeshReadError(
      "this build reads only PLY, OFF and OBJ mesh files (it was built without assimp)");
}

}  // namespace veltra

#endif
