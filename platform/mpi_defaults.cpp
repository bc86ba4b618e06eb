#include "platform/mpi_defaults.h"

#include <strings.h>

#include <cstdlib>

namespace veltra {
namespace {

// A count of processes as mpirun gives it, or 0.
long CountOf(const char* text) {
  if (text == nullptr) return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value > 0 ? value : 0;
}

}  // namespace

std::vector<MpiSetting> MpiDefaults(const EnvironmentLookup& environment) {
  std::vector<MpiSetting> settings;
  auto add = [&](const char* name, const char* value) {
    if (environment(name) == nullptr) settings.push_back({name, value});
  };
  // Open MPI's shared memory would read large messages straight from the sender's memory; a
  // sender that dies meanwhile then takes the receiver down with it, and rank 0 must outlive
  // a lost rank to report it. Rows are small: copies through the shared segment cost nothing.
  add("OMPI_MCA_btl_vader_single_copy_mechanism", "none");
  // The messages are few and small: Open MPI's own point-to-point layer (shared memory, TCP)
  // carries them as well as any, and starts about 0.2 s sooner than one that first probes for
  // UCX hardware.
  add("OMPI_MCA_pml", "ob1");
  // A process that mpirun did not bind (--bind-to none) reads the whole layout of its machine
  // in MPI_Init, every PCI device's configuration among it (a tenth of a second of system time
  // in each rank on a virtual machine), only to find that it has no binding of its own to
  // apply. A process that mpirun bound is told so and skips the read: mpirun applied its policy
  // either way. Telling a process of mpirun's "none" the same spares it the read and changes
  // nothing else (MPI still reads the layout later, should a part of it need it).
  const char* policy = environment("OMPI_MCA_hwloc_base_binding_policy");
  if (environment("OMPI_MCA_orte_launch") != nullptr && policy != nullptr &&
      ::strcasecmp(policy, "none") == 0) {
    add("OMPI_MCA_orte_bound_at_launch", "1");
  }
  // The built scene goes to the other ranks in broadcasts of 1 MB. On one machine rank 0 sends
  // each piece to every rank itself, rather than down the tree Open MPI takes from 5 ranks on,
  // whose inner ranks must pass every piece on: they wait for it while rank 0's render has
  // their cores, and the scene took longer to reach them all. Across machines the tree stays.
  const long ranks = CountOf(environment("OMPI_COMM_WORLD_SIZE"));
  if (ranks > 1 && CountOf(environment("OMPI_COMM_WORLD_LOCAL_SIZE")) == ranks) {
    add("OMPI_MCA_coll_libnbc_ibcast_algorithm", "1");
  }
  return settings;
}

}  // namespace veltra
