#include "scene/mesh/assimp_reader.h"

#ifdef VELTRA_HAVE_ASSIMP

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "scene/mesh/assimp_module.h"

namespace veltra {
namespace {

// The library's reader, loaded from the program's directory. Never unloaded: the system keeps
// one copy however often it is opened, so a later call finds it at once.
VeltraReadWithAssimpFunction OpenAssimpReader() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string library = (program.parent_path() / kAssimpReaderLibrary).string();
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    throw MeshReadError(std::string("cannot load ") + kAssimpReaderLibrary +
                        " beside the program (" + (why != nullptr ? why : "unknown error") + ")");
  }
  const auto read =
      reinterpret_cast<VeltraReadWithAssimpFunction>(::dlsym(handle, kAssimpReaderSymbol));
  if (read == nullptr) throw MeshReadError(library + " has no " + kAssimpReaderSymbol);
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
