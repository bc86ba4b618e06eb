/*
 * Prints the scale and marks of the progress bar, flushing each so that it shows at once.
 */
#include "app/progress.h"

namespace veltra {

void PrintProgressHeader(Console& console, int height) {
  if (height % 10 == 0) {
    console.Print("\n 0%%------------------------------------------------------100%%\n ");
  } else {
    console.Print("\n 0%%------------------------------------------------------------100%%\n ");
  }
  console.Flush();
}

bool IsProgressRow(int height, int y) {
  const int step = height / 10;
  // Testing step == 0 first avoids a division by zero below 10 rows. With 485 rows step is 48,
  // giving 11 marks, at rows 0 to 480.
  return step == 0 || y % step == 0;
}

void PrintProgressMark(Console& console, int height, int y) {
  if (!IsProgressRow(height, y)) return;
  console.Write(kProgressMark);
  console.Flush();
}

}  // namespace veltra
