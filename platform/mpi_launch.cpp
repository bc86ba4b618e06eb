#include "platform/mpi_launch.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/mpi_transport.h"

namespace veltra {

int MpiJobSize() {
  const char* size = std::getenv("OMPI_COMM_WORLD_SIZE");
  if (size == nullptr) return 1;
  char* end = nullptr;
  const long value = std::strtol(size, &end, 10);
  if (end == size || *end != '\0' || value < 1 || value > INT_MAX) return 1;
  return static_cast<int>(value);
}

std::unique_ptr<MessageTransport> OpenMpiTransport(int* argc, char*** argv, std::string& reason) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string library = (program.parent_path() / kMpiTransportLibrary).string();
  // Kept loaded until the program ends, as MPI is.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    reason = "cannot load " + library + ": " + (why != nullptr ? why : "unknown error");
    return nullptr;
  }
  const auto open =
      reinterpret_cast<VeltraOpenMpiTransportFunction>(::dlsym(handle, kMpiTransportSymbol));
  if (open == nullptr) {
    reason = library + " has no " + kMpiTransportSymbol;
    return nullptr;
  }
  char why[256] = "";
  std::unique_ptr<MessageTransport> transport(open(argc, argv, why, sizeof why));
  if (transport == nullptr) reason = why;
  return transport;
}

}  // namespace veltra
