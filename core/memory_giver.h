// Memory held only to go faster (script text lexed ahead on other threads, blocks made early),
// given up when an allocation fails so that the allocation can be tried again: a load on many
// threads then runs out of memory only where a load on one thread would.
#pragma once

namespace veltra {

class MemoryGiver {
 public:
  virtual ~MemoryGiver() = default;
  // Frees what it can, returning its address space to the system; false when it held nothing
  // more to free. Called on the thread whose allocation failed.
  virtual bool GiveBack() = 0;
};

// While one lives, an operator new that fails on the thread that made it first asks giver to
// give memory back, and tries again for as long as it does. Needs GiveBackBeforeFailing
// installed as the new-handler.
class GivingBackOnThisThread {
 public:
  explicit GivingBackOnThisThread(MemoryGiver& giver);
  ~GivingBackOnThisThread();
  GivingBackOnThisThread(const GivingBackOnThisThread&) = delete;
  GivingBackOnThisThread& operator=(const GivingBackOnThisThread&) = delete;

 private:
  MemoryGiver* outer_;
};

// The new-handler that does it (std::set_new_handler): throws std::bad_alloc, as operator new
// does without a handler, on a thread with no giver or when the giver has nothing left.
void GiveBackBeforeFailing();

}  // namespace veltra
