// Building the hierarchy of bounding boxes over the object list.
#pragma once

#include "objects/object.h"

namespace veltra {

inline constexpr int kDefaultGroupSize = 4;

// Turns the object list into a hierarchy of bounding boxes, leaving only its root on the list.
// Fatal conditions throw FatalError (status 1).
void BuildHierarchy(ObjectLists& lists, int group_size);

}  // namespace veltra
