#include "hierarchy/hierarchy.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/constants.h"
#include "core/fatal.h"
#include "core/parallel.h"

namespace veltra {
namespace {

// count items that follow slot.
struct Run {
  SceneObject** slot;
  long count;
};

// The two parts of a split run, linked as the high part followed by the low part.
struct SplitParts {
  Run low;
  Run high;
};

// A part being gathered by the partition, its items in the reverse of the order met.
struct Part {
  SceneObject* first = nullptr;
  SceneObject* last = nullptr;
  long count = 0;

  void PushFront(SceneObject* item) {
    if (first == nullptr) last = item;
    item->next = first;
    first = item;
    ++count;
  }

  SceneObject* PopFront() {
    SceneObject* item = first;
    first = item->next;
    --count;
    return item;
  }
};

FatalError ListTooShort(const char* where, long remaining) {
  char text[96];
  std::snprintf(text, sizeof text, "NULL top in %s, count = %ld\n", where, remaining);
  return FatalError(kExitFatal, FatalStream::kError, text);
}

// Room for a T in the store, left unconstructed; running out of memory is fatal.
template <class T>
void* RoomInStore(ObjectStore& store) {
  try {
    return store.Room<T>();
  } catch (const std::bad_alloc&) {
    throw OutOfMemory();
  }
}

template <class T>
T* MakeInStore(ObjectStore& store) {
  return new (RoomInStore<T>(store)) T();
}

void EncloseChildren(SceneObject& node, const SceneObject* first) {
  for (int axis = 0; axis < 3; ++axis) {
    double low = kFar;
    double high = -kFar;
    for (const SceneObject* child = first; child != nullptr; child = child->next) {
      if (Component(child->bounds_min, axis) < low) low = Component(child->bounds_min, axis);
      if (Component(child->bounds_max, axis) > high) high = Component(child->bounds_max, axis);
    }
    Component(node.bounds_min, axis) = low;
    Component(node.bounds_max, axis) = high;
  }
}

// Replaces the run (two or more items) by one group node whose children are the run in its
// list order.
void GroupRun(HierarchyBuild& build, Run run) {
  GroupNode* node = MakeInStore<GroupNode>(build.lists.store);
  SetChildren(*node, *run.slot, static_cast<int>(run.count));
  build.top_level_count -= run.count - 1;

  *run.slot = node;
  SceneObject* last = node->first_child;
  // The list must hold every item the counts promise; walking past its end would be a fault.
  for (long step = 0; step < run.count - 1; ++step) {
    if (last == nullptr) throw ListTooShort("SplitAndGroup", run.count - 1 - step);
    last = last->next;
  }
  if (last == nullptr) throw ListTooShort("SplitAndGroup", 0);
  node->next = last->next;
  last->next = nullptr;

  EncloseChildren(*node, node->first_child);
  node->kind = KIND_GROUP;
  ++build.lists.object_count;
}

// The lowest, highest and sum of split keys on each axis, taken key by key. Per axis in fields
// rather than arrays, so that no running value goes through memory; the operations and their
// order are those of a loop over the axes.
struct KeyTotals {
  double lowest_x = kFar, lowest_y = kFar, lowest_z = kFar;
  double highest_x = -kFar, highest_y = -kFar, highest_z = -kFar;
  double sum_x = 0.0, sum_y = 0.0, sum_z = 0.0;

  void Add(double key_x, double key_y, double key_z) {
    if (key_x < lowest_x) lowest_x = key_x;
    if (key_x > highest_x) highest_x = key_x;
    sum_x += key_x;
    if (key_y < lowest_y) lowest_y = key_y;
    if (key_y > highest_y) highest_y = key_y;
    sum_y += key_y;
    if (key_z < lowest_z) lowest_z = key_z;
    if (key_z > highest_z) highest_z = key_z;
    sum_z += key_z;
  }
};

// Partitions the run at split_value: keys strictly below go to the low part, the rest to the
// high part. A part left empty takes count / 2 items from the front of the other.
SplitParts SplitRun(HierarchyBuild& build, Run run) {
  FindAxis(build, *run.slot, run.count);
  Part low;
  Part high;
  SceneObject* item = *run.slot;
  for (long i = 0; i < run.count; ++i) {
    SceneObject* following = item->next;
    if (SplitKey(*item, build.split_axis) < build.split_value) {
      low.PushFront(item);
    } else {
      high.PushFront(item);
    }
    item = following;
  }
  SceneObject* after = item;

  if (low.count == 0 || high.count == 0) {
    Part& empty = low.count == 0 ? low : high;
    Part& full = low.count == 0 ? high : low;
    for (long moved = 0; moved < run.count / 2; ++moved) empty.PushFront(full.PopFront());
  }

  *run.slot = high.first;
  high.last->next = low.first;
  low.last->next = after;
  return {Run{&high.last->next, low.count}, Run{run.slot, high.count}};
}

}  // namespace

void FindAxis(HierarchyBuild& build, const SceneObject* first, long count) {
  KeyTotals totals;
  const SceneObject* item = first;
  for (long remaining = count; remaining > 0;) {
    --remaining;
    if (item == nullptr) throw ListTooShort("FindAxis", remaining);
    totals.Add(item->bounds_max.x + item->bounds_min.x, item->bounds_max.y + item->bounds_min.y,
               item->bounds_max.z + item->bounds_min.z);
    item = item->next;
  }
  const double spreads[3] = {totals.highest_x - totals.lowest_x, totals.highest_y - totals.lowest_y,
                             totals.highest_z - totals.lowest_z};
  const double sums[3] = {totals.sum_x, totals.sum_y, totals.sum_z};
  // An axis is taken only when its spread beats the best so far, so a run whose spreads all
  // fail the comparison (NaN boxes) keeps the axis of the previous call.
  double best = -kFar;
  for (int axis = 0; axis < 3; ++axis) {
    if (spreads[axis] > best) {
      best = spreads[axis];
      build.split_axis = axis;
    }
  }
  build.split_value = sums[build.split_axis] / static_cast<double>(count);
}

int SplitAndGroup(HierarchyBuild& build, SceneObject** slot, long count) {
  if (count <= 0) return 0;
  if (count <= build.max_group_size) {
    if (count > 1) GroupRun(build, Run{slot, count});
    return 0;
  }
  // The runs still to process, the next one on top. Splitting a run pushes its high part below
  // its low part, so the low part is processed first: it rewrites only the high part's last
  // next field, while processing the high part relinks the high items themselves. A stack
  // instead of recursion keeps deep trees (strongly clustered scenes) off the call stack.
  std::vector<Run> pending;
  try {
    pending.push_back(Run{slot, count});
    while (!pending.empty()) {
      const Run run = pending.back();
      pending.pop_back();
      if (run.count <= build.max_group_size) {
        if (run.count > 1) GroupRun(build, run);
        continue;
      }
      const SplitParts parts = SplitRun(build, run);
      pending.push_back(parts.high);
      pending.push_back(parts.low);
    }
  } catch (const std::bad_alloc&) {
    throw OutOfMemory();
  }
  return 1;
}

namespace {

// ---- The build over arrays ------------------------------------------------------------------
// BuildHierarchy copies each pass's list into an array of entries holding the split keys, and
// splits ranges of that array exactly as SplitRun relinks the list, so that the array always
// holds the list in its order. Items are relinked only once their group is known.

// One item of a pass's list with its split key on each axis.
struct Entry {
  double key[3];
  SceneObject* item;
};

// count entries from begin, in one of the pass's two buffers.
struct Segment {
  std::size_t begin = 0;
  std::size_t count = 0;
  int buffer = 0;
};

struct Split {
  int axis;
  double value;
};

// The two parts of a split segment: the high part first, as SplitRun links them.
struct SegmentParts {
  Segment high;
  Segment low;
};

struct Pass {
  std::size_t max_group_size = 0;
  std::size_t size = 0;                 // entries in the pass's list
  std::unique_ptr<Entry[]> buffers[2];  // [0] holds the list; splits write the other one
  std::vector<std::uint32_t> run_at;    // a run's length at its first position, 0 elsewhere
};

// Below these sizes the work is not worth handing to other threads.
constexpr std::size_t kLeastParallelPass = 1u << 14;
constexpr std::size_t kLeastSplitTask = 1u << 11;
constexpr std::size_t kSplitTasksPerThread = 8;
constexpr std::size_t kLeastWideSegment = 1u << 16;
constexpr std::size_t kWideLevels = 4;
constexpr std::size_t kLeastStretch = 1u << 13;
constexpr std::size_t kStretchesPerThread = 2;
constexpr std::size_t kPositionsPerGroupingTask = 1u << 13;
constexpr std::size_t kEntriesPerClearingTask = 1u << 15;
constexpr std::uintptr_t kPrefetchSteps = 12;
// The first pass's array is reserved for at most this many items before the list has been
// walked: the count the list claims is only trusted once the walk has confirmed it.
constexpr std::size_t kLargestFirstReserve = 1u << 22;

Entry EntryOf(SceneObject* item) {
  return Entry{{SplitKey(*item, 0), SplitKey(*item, 1), SplitKey(*item, 2)}, item};
}

// The lowest and highest key on each axis of some entries, as FindAxis's loop finds them:
// strict comparisons from kFar and -kFar, so NaN keys are passed over and of equal keys the
// first stays.
struct KeyRange {
  double lowest[3] = {kFar, kFar, kFar};
  double highest[3] = {-kFar, -kFar, -kFar};

  // Takes in the range of entries that follow those of this one.
  void Extend(const KeyRange& later) {
    for (int axis = 0; axis < 3; ++axis) {
      if (later.lowest[axis] < lowest[axis]) lowest[axis] = later.lowest[axis];
      if (later.highest[axis] > highest[axis]) highest[axis] = later.highest[axis];
    }
  }
};

// The axis of widest spread and the split value on it, as FindAxis chooses them.
//
// FindAxis keeps the axis of its previous call when no spread beats -kFar, but that happens
// only when every key of the run is NaN (one key that is a number makes its axis's spread at
// least 0); the split value is then NaN on every axis, no key is below it, and the partition
// is the same whichever axis is kept. So no split depends on another, and each starts afresh.
Split SplitOf(const KeyRange& range, const double sums[3], std::size_t count) {
  double best = -kFar;
  int axis = 0;
  for (int candidate = 0; candidate < 3; ++candidate) {
    const double spread = range.highest[candidate] - range.lowest[candidate];
    if (spread > best) {
      best = spread;
      axis = candidate;
    }
  }
  return {axis, sums[axis] / static_cast<double>(count)};
}

// FindAxis over entries, with the same comparisons and sums in the same order.
Split ChooseSplit(const Entry* first, std::size_t count) {
  KeyTotals totals;
  for (const Entry* entry = first; entry != first + count; ++entry) {
    totals.Add(entry->key[0], entry->key[1], entry->key[2]);
  }
  const KeyRange range{{totals.lowest_x, totals.lowest_y, totals.lowest_z},
                       {totals.highest_x, totals.highest_y, totals.highest_z}};
  const double sums[3] = {totals.sum_x, totals.sum_y, totals.sum_z};
  return SplitOf(range, sums, count);
}

KeyRange RangeOf(const Entry* first, std::size_t count) {
  KeyRange range;
  for (const Entry* entry = first; entry != first + count; ++entry) {
    for (int axis = 0; axis < 3; ++axis) {
      if (entry->key[axis] < range.lowest[axis]) range.lowest[axis] = entry->key[axis];
      if (entry->key[axis] > range.highest[axis]) range.highest[axis] = entry->key[axis];
    }
  }
  return range;
}

// The sums in entry order, as FindAxis adds them up.
void SumKeys(const Entry* first, std::size_t count, double sums[3]) {
  double sum_x = 0.0, sum_y = 0.0, sum_z = 0.0;
  for (const Entry* entry = first; entry != first + count; ++entry) {
    sum_x += entry->key[0];
    sum_y += entry->key[1];
    sum_z += entry->key[2];
  }
  sums[0] = sum_x;
  sums[1] = sum_y;
  sums[2] = sum_z;
}

// SplitRun's remedy for a part left empty: it takes count / 2 items from the front of the
// other, one by one onto its own front. to holds the parts as PartitionInto leaves them;
// returns the new size of the high part.
std::size_t FillEmptyPart(Entry* to, std::size_t count, std::size_t high) {
  const std::size_t moved = count / 2;
  if (high == count) {
    std::rotate(to, to + moved, to + count);
    std::reverse(to + count - moved, to + count);
    return count - moved;
  }
  if (high == 0) {
    std::reverse(to, to + moved);
    return moved;
  }
  return high;
}

// SplitRun on entries: writes the count entries of from to to in the order SplitRun links them
// (each part in the reverse of the order met, the high part first) and returns the high part's
// size.
std::size_t PartitionInto(const Entry* from, Entry* to, std::size_t count, int axis, double value) {
  std::size_t high = 0;
  std::size_t low_start = count;
  for (std::size_t i = 0; i < count; ++i) {
    if (from[i].key[axis] < value) {
      to[--low_start] = from[i];
    } else {
      to[high++] = from[i];
    }
  }
  std::reverse(to, to + high);
  return FillEmptyPart(to, count, high);
}

SegmentParts SplitSegment(Pass& pass, const Segment& segment) {
  const Entry* from = pass.buffers[segment.buffer].get() + segment.begin;
  const int other = 1 - segment.buffer;
  Entry* to = pass.buffers[other].get() + segment.begin;
  const Split split = ChooseSplit(from, segment.count);
  const std::size_t high = PartitionInto(from, to, segment.count, split.axis, split.value);
  return {Segment{segment.begin, high, other},
          Segment{segment.begin + high, segment.count - high, other}};
}

// SplitSegment for a segment large enough to share out among the threads. The keys' ranges
// are found stretch by stretch, beside the one thread that adds up the sums in order; then each
// stretch counts its low entries, and from those counts writes every entry where
// PartitionInto would have put it.
SegmentParts SplitWideSegment(Pass& pass, const Segment& segment, ThreadTeam& team) {
  const Entry* from = pass.buffers[segment.buffer].get() + segment.begin;
  const int other = 1 - segment.buffer;
  Entry* to = pass.buffers[other].get() + segment.begin;
  const std::size_t count = segment.count;
  const std::size_t stretch_size = std::max(
      count / (kStretchesPerThread * static_cast<std::size_t>(team.size())), kLeastStretch);
  const std::size_t stretches = (count + stretch_size - 1) / stretch_size;
  const auto stretch_begin = [&](std::size_t stretch) { return stretch * stretch_size; };
  const auto stretch_count = [&](std::size_t stretch) {
    return std::min(stretch_size, count - stretch * stretch_size);
  };

  std::vector<KeyRange> ranges(stretches);
  double sums[3];
  team.ForEach(stretches + 1, [&](std::size_t task) {
    if (task == 0) {
      SumKeys(from, count, sums);
    } else {
      ranges[task - 1] = RangeOf(from + stretch_begin(task - 1), stretch_count(task - 1));
    }
  });
  KeyRange range;
  for (const KeyRange& later : ranges) range.Extend(later);
  const Split split = SplitOf(range, sums, count);

  std::vector<std::size_t> lows_before(stretches + 1, 0);
  team.ForEach(stretches, [&](std::size_t stretch) {
    const Entry* first = from + stretch_begin(stretch);
    std::size_t lows = 0;
    for (std::size_t i = 0; i < stretch_count(stretch); ++i)
      lows += first[i].key[split.axis] < split.value ? 1 : 0;
    lows_before[stretch + 1] = lows;
  });
  for (std::size_t stretch = 0; stretch < stretches; ++stretch)
    lows_before[stretch + 1] += lows_before[stretch];
  const std::size_t high = count - lows_before[stretches];

  // The r-th high entry met goes to high - 1 - r, the r-th low one to count - 1 - r.
  team.ForEach(stretches, [&](std::size_t stretch) {
    const std::size_t begin = stretch_begin(stretch);
    std::size_t lows = lows_before[stretch];
    std::size_t highs = begin - lows;
    for (std::size_t i = begin; i < begin + stretch_count(stretch); ++i) {
      if (from[i].key[split.axis] < split.value) {
        to[count - 1 - lows++] = from[i];
      } else {
        to[high - 1 - highs++] = from[i];
      }
    }
  });
  const std::size_t mended = FillEmptyPart(to, count, high);
  return {Segment{segment.begin, mended, other},
          Segment{segment.begin + mended, count - mended, other}};
}

// Records a segment of at most max_group_size entries as a run, its entries in buffer 0.
void MarkRun(Pass& pass, const Segment& run) {
  if (run.buffer != 0) {
    std::copy_n(pass.buffers[1].get() + run.begin, run.count, pass.buffers[0].get() + run.begin);
  }
  pass.run_at[run.begin] = static_cast<std::uint32_t>(run.count);
}

// Splits the segment down to runs.
void SplitDown(Pass& pass, const Segment& top) {
  std::vector<Segment> pending{top};
  while (!pending.empty()) {
    const Segment segment = pending.back();
    pending.pop_back();
    if (segment.count <= pass.max_group_size) {
      MarkRun(pass, segment);
      continue;
    }
    const SegmentParts parts = SplitSegment(pass, segment);
    pending.push_back(parts.high);
    pending.push_back(parts.low);
  }
}

// Splits the whole pass on several threads: the large segments level by level, each level's
// segments side by side, then the rest in independent tasks.
void SplitOnThreads(Pass& pass, ThreadTeam& team) {
  const std::size_t task_size = std::max(
      pass.size / (kSplitTasksPerThread * static_cast<std::size_t>(team.size())), kLeastSplitTask);
  std::vector<Segment> level{Segment{0, pass.size, 0}};
  std::vector<Segment> tasks;
  for (std::size_t depth = 0; !level.empty(); ++depth) {
    std::vector<SegmentParts> parts(level.size());
    // Near the top, too few segments to keep the threads busy: they share out each segment
    // instead. (Only near the top: a hierarchy that is a long chain of splits would otherwise
    // wake the threads for every one.)
    if (depth < kWideLevels && 2 * level.size() <= static_cast<std::size_t>(team.size())) {
      for (std::size_t i = 0; i < level.size(); ++i) {
        parts[i] = level[i].count >= kLeastWideSegment ? SplitWideSegment(pass, level[i], team)
                                                       : SplitSegment(pass, level[i]);
      }
    } else {
      team.ForEach(level.size(), [&](std::size_t i) { parts[i] = SplitSegment(pass, level[i]); });
    }
    std::vector<Segment> next;
    for (const SegmentParts& split : parts) {
      for (const Segment& part : {split.high, split.low}) {
        if (part.count <= pass.max_group_size) {
          MarkRun(pass, part);
        } else if (part.count <= task_size) {
          tasks.push_back(part);
        } else {
          next.push_back(part);
        }
      }
    }
    level.swap(next);
  }
  team.ForEach(tasks.size(), [&](std::size_t i) { SplitDown(pass, tasks[i]); });
}

// Makes the run of two or more entries the children of node, in their order (GroupRun without
// the allocations).
void LinkGroup(GroupNode& node, const Entry* run, std::size_t count) {
  SetChildren(node, run[0].item, static_cast<int>(count));
  for (std::size_t i = 0; i + 1 < count; ++i) run[i].item->next = run[i + 1].item;
  run[count - 1].item->next = nullptr;
  EncloseChildren(node, node.first_child);
  node.kind = KIND_GROUP;
}

// Runs and groups whose first entries lie in one stretch of a pass.
struct RunTally {
  std::size_t runs = 0;
  std::size_t groups = 0;
};

RunTally TallyRuns(const Pass& pass, std::size_t begin, std::size_t end) {
  RunTally tally;
  for (std::size_t i = begin; i < end; ++i) {
    tally.runs += pass.run_at[i] != 0 ? 1 : 0;
    tally.groups += pass.run_at[i] >= 2 ? 1 : 0;
  }
  return tally;
}

// Replaces every run of two or more entries by a group node, and makes the next pass's list:
// the runs in order, each by its node or its one item. Returns the number of groups made.
//
// The pass is worked through in stretches of positions: the runs and groups of each are
// counted first, so that every stretch knows the place in the next list of its first run and
// which of the group records is its first group's.
long GroupRuns(Pass& pass, ObjectStore& store, ThreadTeam& team) {
  const std::size_t stretches =
      (pass.size + kPositionsPerGroupingTask - 1) / kPositionsPerGroupingTask;
  const auto stretch_end = [&](std::size_t stretch) {
    return std::min(pass.size, (stretch + 1) * kPositionsPerGroupingTask);
  };
  std::vector<RunTally> before(stretches + 1);  // before[s]: the runs and groups of stretches < s
  team.ForEach(stretches, [&](std::size_t stretch) {
    before[stretch + 1] =
        TallyRuns(pass, stretch * kPositionsPerGroupingTask, stretch_end(stretch));
  });
  for (std::size_t stretch = 0; stretch < stretches; ++stretch) {
    before[stretch + 1].runs += before[stretch].runs;
    before[stretch + 1].groups += before[stretch].groups;
  }
  const std::size_t groups = before[stretches].groups;

  // Room for each group's record, taken from the store in GroupRun's order, the last group
  // first; the records are constructed by the tasks below.
  std::vector<void*> rooms(groups);
  for (std::size_t group = groups; group-- > 0;) rooms[group] = RoomInStore<GroupNode>(store);

  const Entry* entries = pass.buffers[0].get();
  Entry* next = pass.buffers[1].get();
  team.ForEach(stretches, [&](std::size_t stretch) {
    std::size_t run = before[stretch].runs;
    std::size_t group = before[stretch].groups;
    for (std::size_t i = stretch * kPositionsPerGroupingTask; i < stretch_end(stretch); ++i) {
      const std::uint32_t length = pass.run_at[i];
      if (length == 0) continue;
      if (length == 1) {
        next[run++] = entries[i];
        continue;
      }
      GroupNode* node = new (rooms[group]) GroupNode();
      ++group;
      LinkGroup(*node, entries + i, length);
      next[run++] = EntryOf(node);
    }
  });
  std::swap(pass.buffers[0], pass.buffers[1]);
  pass.size = before[stretches].runs;
  return static_cast<long>(groups);
}

// Records made one after another lie at about the same distance from each other in the store,
// so the one some steps further along the list is probably as far again.
void PrefetchFurtherOn(const SceneObject* item, std::uintptr_t& previous) {
  const auto here = reinterpret_cast<std::uintptr_t>(item);
  const std::uintptr_t ahead = here + kPrefetchSteps * (here - previous);
  __builtin_prefetch(reinterpret_cast<const void*>(ahead));
  __builtin_prefetch(reinterpret_cast<const void*>(ahead + 64));
  previous = here;
}

// A new array of count entries, its memory first touched by several threads at once rather
// than page by page by whichever loop writes it first.
std::unique_ptr<Entry[]> NewEntries(std::size_t count, ThreadTeam& team) {
  std::unique_ptr<Entry[]> entries(new Entry[count]);
  if (team.size() > 1) {
    const std::size_t tasks = (count + kEntriesPerClearingTask - 1) / kEntriesPerClearingTask;
    team.ForEach(tasks, [&](std::size_t task) {
      const std::size_t begin = task * kEntriesPerClearingTask;
      std::fill_n(entries.get() + begin, std::min(kEntriesPerClearingTask, count - begin), Entry{});
    });
  }
  return entries;
}

// Copies the object list into the first pass. Returns false, leaving the list alone, unless
// it holds exactly object_count items and at least two.
bool LoadList(const ObjectLists& lists, Pass& pass, ThreadTeam& team) {
  if (lists.object_count < 2) return false;
  const auto count = static_cast<std::size_t>(lists.object_count);
  std::size_t capacity = std::min(count, kLargestFirstReserve);
  std::unique_ptr<Entry[]> entries = NewEntries(capacity, team);
  std::size_t length = 0;
  std::uintptr_t previous = reinterpret_cast<std::uintptr_t>(lists.objects);
  for (SceneObject* item = lists.objects; item != nullptr; item = item->next) {
    if (length == count) return false;
    PrefetchFurtherOn(item, previous);
    if (length == capacity) {
      capacity = std::min(count, 2 * capacity);
      std::unique_ptr<Entry[]> larger(new Entry[capacity]);
      std::copy_n(entries.get(), length, larger.get());
      entries = std::move(larger);
    }
    entries[length++] = EntryOf(item);
  }
  if (length != count) return false;
  pass.size = count;
  pass.buffers[0] = std::move(entries);
  pass.buffers[1] = NewEntries(count, team);
  return true;
}

// The build of SplitAndGroup's passes over arrays. Returns false, having changed nothing, when
// the list does not hold exactly object_count items (at least two).
bool BuildOverArrays(ObjectLists& lists, int group_size, int threads) {
  ThreadTeam team(lists.object_count >= static_cast<long>(kLeastParallelPass) ? threads : 1);
  Pass pass;
  pass.max_group_size = static_cast<std::size_t>(group_size);
  if (!LoadList(lists, pass, team)) return false;
  while (true) {
    pass.run_at.assign(pass.size, 0);
    const bool last = pass.size <= pass.max_group_size;
    if (last) {
      pass.run_at[0] = static_cast<std::uint32_t>(pass.size);
    } else if (team.size() > 1 && pass.size >= kLeastParallelPass) {
      SplitOnThreads(pass, team);
    } else {
      SplitDown(pass, Segment{0, pass.size, 0});
    }
    lists.object_count += GroupRuns(pass, lists.store, team);
    if (last) break;
  }
  lists.objects = pass.buffers[0][0].item;
  return true;
}

}  // namespace

void BuildHierarchy(ObjectLists& lists, int group_size, int threads) {
  if (group_size < 2)
    throw std::invalid_argument("BuildHierarchy needs a group size of at least 2");
  try {
    if (BuildOverArrays(lists, group_size, std::max(threads, 1))) return;
  } catch (const std::bad_alloc&) {
    throw OutOfMemory();
  }
  HierarchyBuild build{lists, group_size, lists.object_count};
  while (SplitAndGroup(build, &lists.objects, build.top_level_count) == 1) {
  }
}

}  // namespace veltra
