// The Open MPI settings a rank starts MPI with when neither mpirun's command line nor the
// environment gives them: chosen from what mpirun tells the rank in its environment.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace veltra {

struct MpiSetting {
  std::string name;  // the environment variable, OMPI_MCA_...
  std::string value;
};

// The value of an environment variable, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The settings to add, none of them already set in the environment.
std::vector<MpiSetting> MpiDefaults(const EnvironmentLookup& environment);

}  // namespace veltra
