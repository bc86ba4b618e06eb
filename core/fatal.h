// Conditions that end a run. Library code throws them; the program's entry point prints
// the text on the named stream and exits with the status, so tests can catch them instead.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace veltra {

// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFatal = 1;          // hierarchy build or search ran out of resources
inline constexpr int kExitMissingBlock = 2;   // the loader found no camera, settings or surface
inline constexpr int kExitOutputFailed = 3;   // the image file could not be written
inline constexpr int kExitScriptError = 255;  // any error in the scene script
inline constexpr int kExitInterrupted = 130;  // SIGINT
inline constexpr int kExitTerminated = 143;   // SIGTERM

enum class FatalStream { kOutput, kError };

class FatalError : public std::runtime_error {
 public:
  FatalError(int exit_status, FatalStream stream, std::string text)
      : std::runtime_error(text),
        exit_status_(exit_status),
        stream_(stream),
        text_(std::move(text)) {}

  int exit_status() const { return exit_status_; }
  FatalStream stream() const { return stream_; }
  // The complete text to print, as the program prints it.
  const std::string& text() const { return text_; }

 private:
  int exit_status_;
  FatalStream stream_;
  std::string text_;
};

// The message the hierarchy and the search give when memory runs out.
inline constexpr const char* kOutOfMemoryText = "\n\n VELTRA is out of memory...\n";

inline FatalError OutOfMemory() {
  return FatalError(kExitFatal, FatalStream::kError, kOutOfMemoryText);
}

}  // namespace veltra
