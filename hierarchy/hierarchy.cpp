// PLACEHOLDER until the hierarchy is built.
#include "hierarchy/hierarchy.h"

namespace veltra {

void BuildHierarchy(ObjectLists&, int) {}

}  // namespace veltra
