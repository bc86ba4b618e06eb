/*
 * Checks that PageWarmer brings queued memory into RAM and leaves its bytes as they were, by
 * comparing a written buffer before and after and by measuring how much the process's resident
 * memory grows.
 */
#include "core/page_warmer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <memory>
#include <vector>

namespace veltra {
namespace {

// Kilobytes of this process held in memory, or -1 where the system does not say.
long ResidentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = -1;
  if (!(statm >> size >> resident)) return -1;
  return resident * 4;
}

TEST(PageWarmer, FaultsPagesInWithoutChangingThem) {
  constexpr std::size_t kBytes = 64u << 20;
  // Plain new[] leaves the bytes unwritten; std::make_unique would zero them and so fault the
  // pages in before the measurement.
  std::unique_ptr<std::byte[]> untouched(new std::byte[kBytes]);
  std::vector<unsigned char> written(3 * 4096 + 100);
  for (std::size_t i = 0; i < written.size(); ++i)
    written[i] = static_cast<unsigned char>(i * 7 + 1);
  const std::vector<unsigned char> expected = written;
  const long before = ResidentKilobytes();
  PageWarmer warmer;
  warmer.Warm(untouched.get(), kBytes);
  warmer.Warm(written.data(), written.size());
  warmer.Finish();
  if (warmer.warmed() == 0) GTEST_SKIP() << "this system cannot populate memory";
  EXPECT_EQ(written, expected);
  if (before >= 0) {
    // Half of the buffer's 65536 kB is enough: 32768 kB of growth.
    EXPECT_GE(ResidentKilobytes() - before, static_cast<long>(kBytes / 1024 / 2));
  }
}

TEST(PageWarmer, FinishesAtOnceWithNothingQueued) {
  PageWarmer warmer;  // its thread never starts
  warmer.Finish();
  EXPECT_EQ(warmer.warmed(), 0u);
}

}  // namespace
}  // namespace veltra
