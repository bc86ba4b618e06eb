// Building the hierarchy of bounding boxes over the object list.
//
// The build relinks the objects' next fields and adds only group nodes and their child lists
// (made in the lists' store) to the scene; it works on a copy of each pass's list in an array
// of split keys. Each pass splits the top-level list at the mean of the doubled box centres
// along the axis of widest spread until runs of at most max_group_size items remain, and
// replaces every run of two or more by one group node.
#pragma once

#include "scene/object.h"

namespace veltra {

inline constexpr int kDefaultGroupSize = 4;

// The state one build works with.
struct HierarchyBuild {
  ObjectLists& lists;
  int max_group_size = kDefaultGroupSize;  // largest run grouped without a further split
  long top_level_count = 0;                // items in the top-level list
  int split_axis = 0;                      // written by FindAxis: 0, 1 or 2
  double split_value = 0.0;                // written by FindAxis: mean doubled centre
};

// Turns the object list into a hierarchy of bounding boxes, leaving only its root on the list
// (a group node, or the one object of a one-object scene). group_size must be at least 2.
// Throws FatalError (status 1) when memory runs out or the list is shorter than object_count.
// With threads above 1 the work is shared out where it is independent; the hierarchy is the
// same for every thread count.
void BuildHierarchy(ObjectLists& lists, int group_size, int threads = 1);

// One pass over the count items that follow slot (the list head or some item's next field):
// groups them when there are at most max_group_size, otherwise splits them and processes the
// low part, then the high part. Returns 1 when it split, 0 when it grouped or had nothing to do.
int SplitAndGroup(HierarchyBuild& build, SceneObject** slot, long count);

// Sets split_axis to the axis on which the count items from first have the widest spread of
// doubled centres (x before y before z on ties), and split_value to their mean on that axis.
void FindAxis(HierarchyBuild& build, const SceneObject* first, long count);

// The doubled box centre on an axis: the key the build compares.
inline double SplitKey(const SceneObject& item, int axis) {
  return Component(item.bounds_max, axis) + Component(item.bounds_min, axis);
}

}  // namespace veltra
