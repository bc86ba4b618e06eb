// The Open MPI settings a rank adds to its environment before MPI starts, from what mpirun put
// there: never one the user gave, and each only where it applies.
#include "platform/mpi_defaults.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace veltra {
namespace {

using Environment = std::map<std::string, std::string>;

// The settings added, as name=value, for the environment given.
std::vector<std::string> DefaultsFor(const Environment& environment) {
  std::vector<std::string> added;
  for (const MpiSetting& setting : MpiDefaults([&](const char* name) -> const char* {
         const auto found = environment.find(name);
         return found == environment.end() ? nullptr : found->second.c_str();
       })) {
    added.push_back(setting.name + "=" + setting.value);
  }
  return added;
}

const std::string kSingleCopy = "OMPI_MCA_btl_vader_single_copy_mechanism=none";
const std::string kPml = "OMPI_MCA_pml=ob1";
const std::string kBound = "OMPI_MCA_orte_bound_at_launch=1";
const std::string kLinear = "OMPI_MCA_coll_libnbc_ibcast_algorithm=1";

// What mpirun puts in the environment of a rank of a job of size ranks, local of them on its
// machine, started with --bind-to policy (empty: mpirun bound it and says so).
Environment FromMpirun(int ranks, int local, const std::string& policy) {
  Environment environment{{"OMPI_MCA_orte_launch", "1"},
                          {"OMPI_COMM_WORLD_SIZE", std::to_string(ranks)},
                          {"OMPI_COMM_WORLD_LOCAL_SIZE", std::to_string(local)}};
  if (policy.empty()) {
    environment["OMPI_MCA_orte_bound_at_launch"] = "1";
  } else {
    environment["OMPI_MCA_hwloc_base_binding_policy"] = policy;
  }
  return environment;
}

TEST(MpiDefaults, EachSettingWhereItApplies) {
  const struct {
    const char* what;
    Environment environment;
    std::vector<std::string> added;
  } cases[] = {
      {"unbound, one machine", FromMpirun(5, 5, "none"), {kSingleCopy, kPml, kBound, kLinear}},
      {"unbound, NONE", FromMpirun(3, 3, "NONE"), {kSingleCopy, kPml, kBound, kLinear}},
      {"unbound, two machines", FromMpirun(4, 2, "none"), {kSingleCopy, kPml, kBound}},
      {"bound by mpirun", FromMpirun(4, 4, ""), {kSingleCopy, kPml, kLinear}},
      {"binding itself to cores", FromMpirun(4, 4, "core"), {kSingleCopy, kPml, kLinear}},
      {"not started by mpirun",
       {{"OMPI_MCA_hwloc_base_binding_policy", "none"}, {"OMPI_COMM_WORLD_SIZE", "2"}},
       {kSingleCopy, kPml}},
      {"sizes unreadable",
       {{"OMPI_COMM_WORLD_SIZE", "4x"}, {"OMPI_COMM_WORLD_LOCAL_SIZE", "4x"}},
       {kSingleCopy, kPml}},
      {"nothing from mpirun", {}, {kSingleCopy, kPml}},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(DefaultsFor(test.environment), test.added) << test.what;
  }
}

TEST(MpiDefaults, WhatTheUserGaveIsKept) {
  Environment environment = FromMpirun(5, 5, "none");
  environment["OMPI_MCA_pml"] = "ucx";
  environment["OMPI_MCA_btl_vader_single_copy_mechanism"] = "cma";
  environment["OMPI_MCA_coll_libnbc_ibcast_algorithm"] = "2";
  EXPECT_EQ(DefaultsFor(environment), std::vector<std::string>{kBound});
}

}  // namespace
}  // namespace veltra
