// Starting as one rank of an MPI job: whether mpirun started this process with others, and the
// transport to them, from the MPI library that is loaded only then.
#pragma once

#include <memory>
#include <string>

#include "platform/message_transport.h"

namespace veltra {

// The processes of the MPI job that started this one, as its launcher tells them; 1 when the
// process was not started by mpirun.
int MpiJobSize();

// Loads libveltra_mpi.so from the program's directory and starts MPI. Null, with the reason,
// when either fails.
std::unique_ptr<MessageTransport> OpenMpiTransport(int* argc, char*** argv, std::string& reason);

}  // namespace veltra
