/*
 * Reads the job size from the environment and, on request, loads the MPI library and has it create
 * the transport. Failures to load, to find the entry point or to start each return null with their
 * own reason.
 */
#include "platform/mpi_launch.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

#include "core/program_library.h"
#include "platform/mpi_transport.h"

namespace veltra {

int MpiJobSize() {
  const char* size = std::getenv("OMPI_COMM_WORLD_SIZE");
  if (size == nullptr) return 1;
  char* end = nullptr;
  const long value = std::strtol(size, &end, 10);
  // Empty text, trailing characters as in "4x" and counts outside 1 to INT_MAX all fall back to a
  // single process.
  if (end == size || *end != '\0' || value < 1 || value > INT_MAX) return 1;
  return static_cast<int>(value);
}

std::unique_ptr<MessageTransport> OpenMpiTransport(int* argc, char*** argv, std::string& reason) {
  std::string library;
  std::string load_failure;
  // Kept loaded until the program ends, as MPI is.
  void* handle = OpenLibraryBesideProgram(kMpiTransportLibrary, library, load_failure);
  if (handle == nullptr) {
    reason = "cannot load " + library + ": " + load_failure;
    return nullptr;
  }
  const auto open =
      reinterpret_cast<VeltraOpenMpiTransportFunction>(::dlsym(handle, kMpiTransportSymbol));
  if (open == nullptr) {
    reason = library + " has no " + kMpiTransportSymbol;
    return nullptr;
  }
  char why[256] = "";
  // The library writes its reason into this fixed buffer; the returned object belongs to the
  // caller.
  std::unique_ptr<MessageTransport> transport(open(argc, argv, why, sizeof why));
  if (transport == nullptr) reason = why;
  return transport;
}

}  // namespace veltra
