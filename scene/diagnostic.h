// A message about a script, with its place, as editors and build tools read it: one value made
// in one place, printed as text or as a JSON line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltra {

class Console;
class TextStream;

enum class Severity { kError, kWarning };

// A script that includes the one the message is about, and the line of its include.
struct IncludeStep {
  std::string file;
  int line = 0;
};

struct Diagnostic {
  Severity severity = Severity::kError;
  std::string file;  // the script; empty when the message is about no script
  int line = 0;      // counted within file, from 1; 0 when no line is meant
  int column = 0;    // byte column from 1; 0 when no column is meant
  std::string message;
  std::string source_line;  // the line's text around the column, at most 200 bytes, printable
  int caret = 0;            // index in source_line of the byte at the column
  std::vector<IncludeStep> included_from;  // the includer first, then its includer, ...
};

// Most bytes of a line shown under a message.
inline constexpr std::size_t kMostShownBytes = 200;

// A place in a script, found from a byte offset.
struct ScriptPlace {
  int line = 1;
  int column = 1;
  std::string excerpt;  // as Diagnostic::source_line
  int caret = 0;
};

// Reads the text up to the line that holds offset and finds the place of that byte; an offset at
// or past the end is placed just after the last byte. Never holds more than a few hundred bytes.
ScriptPlace LocateOffset(TextStream& text, std::uint64_t offset);

// Sets the diagnostic's line, column and source line from a place.
void PlaceDiagnostic(Diagnostic& diagnostic, const ScriptPlace& place);

// "In file included from ..." lines, "FILE:LINE:COLUMN: error: MESSAGE", the source line and a
// caret under the column; every line ends with a newline. A diagnostic with no file begins
// with "veltra: ".
std::string DiagnosticText(const Diagnostic& diagnostic);

// The same as one JSON object on one line, with a newline: severity, file, line, column,
// message, source, caret and included_from.
std::string DiagnosticJson(const Diagnostic& diagnostic);

enum class DiagnosticFormat { kText, kJson };
// What warnings do: shown, made errors, or not shown.
enum class WarningMode { kShow, kError, kNone };

struct DiagnosticOptions {
  DiagnosticFormat format = DiagnosticFormat::kText;
  WarningMode warnings = WarningMode::kShow;
};

// Prints the diagnostic on standard error in the format asked for.
void EmitDiagnostic(Console& console, DiagnosticFormat format, const Diagnostic& diagnostic);

// A string as JSON, quoted; bytes that do not form UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);

}  // namespace veltra
