/*
 * Formats printf-style messages and sends them to the process's streams or, when capturing,
 * appends them to two strings in memory. Print and PrintError first build the whole text. Ordinary
 * output then passes the quiet check in Write before reaching WriteReport, while error text goes
 * through WriteError, which ignores quiet.
 */
#include "core/console.h"

#include <cstdarg>
#include <vector>

namespace veltra {
namespace {

std::string FormatText(const char* format, std::va_list args) {
  std::va_list copy;
  // The first pass uses up its argument list, so it runs on a copy and leaves args for a second
  // pass.
  va_copy(copy, args);
  char small[512];
  const int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) return {};
  // The needed length excludes the terminator: 511 characters still fit here, while 512 take the
  // larger buffer.
  if (static_cast<size_t>(needed) < sizeof small)
    return std::string(small, static_cast<size_t>(needed));
  std::vector<char> large(static_cast<size_t>(needed) + 1);
  std::vsnprintf(large.data(), large.size(), format, args);
  return std::string(large.data(), static_cast<size_t>(needed));
}

}  // namespace

Console::Console() = default;
Console::Console(CaptureTag) : capturing_(true) {}

Console Console::Capturing() {
  return Console(CaptureTag{});
}

void Console::Print(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = FormatText(format, args);
  va_end(args);
  Write(text);
}

void Console::PrintError(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = FormatText(format, args);
  va_end(args);
  WriteError(text);
}

void Console::Write(std::string_view text) {
  if (!quiet_) WriteReport(text);
}

void Console::WriteReport(std::string_view text) {
  if (capturing_) {
    output_.append(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}

void Console::WriteError(std::string_view text) {
  if (capturing_) {
    errors_.append(text);
  } else {
    // Standard output is buffered; keep the two streams in the order they were written.
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

void Console::Flush() {
  if (!capturing_) std::fflush(stdout);
}

void Console::ClearCaptured() {
  output_.clear();
  errors_.clear();
}

}  // namespace veltra
