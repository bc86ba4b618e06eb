// The MPI transport, built as its own small library (libveltra_mpi.so beside the program) that
// only a process started by mpirun loads: a plain run never loads MPI at all.
#pragma once

#include <cstddef>

#include "platform/message_transport.h"

// The one function the library exports. Starts MPI and returns the transport (owned by the
// caller), or null with a reason in error when MPI cannot start.
extern "C" veltra::MessageTransport* VeltraOpenMpiTransport(int* argc, char*** argv, char* error,
                                                            std::size_t error_size);
using VeltraOpenMpiTransportFunction = decltype(&VeltraOpenMpiTransport);
inline constexpr const char* kMpiTransportSymbol = "VeltraOpenMpiTransport";
inline constexpr const char* kMpiTransportLibrary = "libveltra_mpi.so";
