// All console text of the program goes through a Console, so that tests can capture it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace veltra {

class Console {
 public:
  // Writes to the process's standard output and standard error.
  Console();
  // Collects everything in memory; read it back with output() and errors().
  static Console Capturing();

  Console(Console&&) = default;
  Console& operator=(Console&&) = default;

  // Formatted text on standard output (the system's messages and reports).
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Write(std::string_view text);
  // Formatted text on standard error (fatal conditions, notes).
  void PrintError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void WriteError(std::string_view text);
  void Flush();
  // Quiet: Print and Write drop their text; WriteReport (an error's report) still prints.
  void set_quiet(bool quiet) { quiet_ = quiet; }
  bool quiet() const { return quiet_; }
  void WriteReport(std::string_view text);

  bool capturing() const { return capturing_; }
  const std::string& output() const { return output_; }
  const std::string& errors() const { return errors_; }
  void ClearCaptured();

 private:
  struct CaptureTag {};
  explicit Console(CaptureTag);

  bool capturing_ = false;
  bool quiet_ = false;
  std::string output_;
  std::string errors_;
};

}  // namespace veltra
