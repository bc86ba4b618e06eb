#include "core/memory_giver.h"

#include <new>

namespace veltra {
namespace {

// operator new takes no context: the giver of the thread it fails on is found here. Each
// thread has its own, set and restored by GivingBackOnThisThread only.
thread_local MemoryGiver* t_giver = nullptr;

}  // namespace

GivingBackOnThisThread::GivingBackOnThisThread(MemoryGiver& giver) : outer_(t_giver) {
  t_giver = &giver;
}

GivingBackOnThisThread::~GivingBackOnThisThread() {
  t_giver = outer_;
}

void GiveBackBeforeFailing() {
  MemoryGiver* const giver = t_giver;
  if (giver == nullptr) throw std::bad_alloc();
  // An allocation inside GiveBack fails at once instead of asking again.
  t_giver = nullptr;
  const bool gave = giver->GiveBack();
  t_giver = giver;
  if (!gave) throw std::bad_alloc();
}

}  // namespace veltra
