/*
 * Turns a byte offset in a script into a line, a column and a printable excerpt, and renders
 * diagnostics as terminal text or as JSON. LocateOffset works out the place, PlaceDiagnostic
 * copies it into the Diagnostic, and EmitDiagnostic then formats that for the console. The caret
 * is a byte index into the excerpt, so cleaning the excerpt replaces bytes one for one, and only
 * the text form converts the index to screen columns.
 */
#include "scene/diagnostic.h"

#include <algorithm>
#include <cstdio>

#include "core/console.h"
#include "scene/source.h"

namespace veltra {
namespace {

constexpr std::size_t kShownBefore = kMostShownBytes / 2;

// Length of the UTF-8 sequence that starts at text[i], or 0 when none does.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned least = 0;  // the smallest code point of that length, to refuse overlong forms
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    least = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  // The shift leaves the lead's payload bits: 5, 4 or 3 for lengths 2, 3 and 4. The bytes E2 82 AC
  // give 2, then 82, then 20AC, in hexadecimal.
  unsigned code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i + k) & 0x3F);
  }
  // The lead ranges still let through overlong forms such as E0 80 80, surrogates, and F4 90 80
  // 80, which lies past 10FFFF.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Control bytes and bytes that form no UTF-8 become '?', byte for byte, so that the text stays
// fit for a terminal and keeps its length.
std::string Printable(std::string text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = Utf8Length(text, i);
      if (length > 0) {
        i += length;
        continue;
      }
      text[i] = '?';
    } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
      text[i] = '?';
    }
    ++i;
  }
  return text;
}

// Spaces up to the caret, with the line's tabs kept, so that the caret lines up under it.
std::string CaretLine(const std::string& line, int caret) {
  std::string marks;
  // A negative caret, or one past the end of the line, is clamped. For "é x" and caret 3, the
  // second byte of é adds nothing, so two spaces precede the mark.
  const std::size_t end = std::min(line.size(), static_cast<std::size_t>(std::max(caret, 0)));
  for (std::size_t i = 0; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '\t') {
      marks += '\t';
    } else if ((c & 0xC0) != 0x80) {
      marks += ' ';  // one column per character, not per byte
    }
  }
  return marks + "^";
}

const char* SeverityName(Severity severity) {
  return severity == Severity::kError ? "error" : "warning";
}

}  // namespace

// Takes the first byte the stream hands out as offset 0. Before the offset it counts line feeds
// and keeps only the tail of the current line; from there on it gathers the rest of that line. An
// offset past the end is placed at the end of the text.
ScriptPlace LocateOffset(TextStream& text, std::uint64_t offset) {
  ScriptPlace place;
  std::string window;  // the end of the line read so far, from window_start
  std::uint64_t window_start = 0;
  std::uint64_t line_start = 0;
  std::uint64_t position = 0;
  bool done = false;
  char buffer[1 << 14];
  while (!done) {
    std::size_t got = 0;
    try {
      got = text.Read(buffer, sizeof buffer);
    } catch (const SourceReadError&) {
      // A failed read counts as the end of the text, so the place is still worked out from what
      // was read.
      got = 0;
    }
    if (got == 0) break;
    for (std::size_t i = 0; i < got && !done; ++i, ++position) {
      const char c = buffer[i];
      if (position < offset) {
        if (c == '\n') {
          ++place.line;
          line_start = position + 1;
          window.clear();
          window_start = position + 1;
          continue;
        }
        window += c;
        // Keep at most the bytes that may be shown before the column.
        if (window.size() > 2 * kShownBefore) {
          // Cutting only once the window has outgrown twice its share spares an erase per byte.
          // window_start moves along, so that it stays the offset of window[0].
          const std::size_t drop = window.size() - kShownBefore;
          window.erase(0, drop);
          window_start += drop;
        }
        continue;
      }
      if (c == '\n' || c == '\r') {
        done = true;
        break;
      }
      window += c;
      if (position >= offset + kMostShownBytes) done = true;
    }
  }
  const std::uint64_t at = std::min(offset, position);
  // Trim to at most kShownBefore bytes before the column and the rest after it.
  const std::uint64_t keep_from =
      at - window_start > kShownBefore ? at - kShownBefore : window_start;
  window.erase(0, static_cast<std::size_t>(keep_from - window_start));
  if (window.size() > kMostShownBytes) window.resize(kMostShownBytes);
  while (!window.empty() && window.back() == '\r') window.pop_back();
  // The column counts bytes from 1 at the line's true start, the caret from 0 at the start of the
  // excerpt. For a line starting at offset 100, offset 104 gives column 5, and caret 4 when
  // nothing was trimmed.
  place.column = static_cast<int>(std::min<std::uint64_t>(at - line_start + 1, 0x7FFFFFFF));
  place.caret = static_cast<int>(at - keep_from);
  // The trims may have split a UTF-8 sequence; each of its stray bytes becomes one '?', so the
  // caret still points at the same byte.
  place.excerpt = Printable(std::move(window));
  return place;
}

void PlaceDiagnostic(Diagnostic& diagnostic, const ScriptPlace& place) {
  diagnostic.line = place.line;
  diagnostic.column = place.column;
  diagnostic.source_line = place.excerpt;
  diagnostic.caret = place.caret;
}

std::string DiagnosticText(const Diagnostic& diagnostic) {
  std::string text;
  for (const IncludeStep& step : diagnostic.included_from) {
    text += "In file included from " + step.file + ":" + std::to_string(step.line) + ":\n";
  }
  text += diagnostic.file.empty() ? std::string("veltra") : diagnostic.file;
  if (diagnostic.line > 0) text += ":" + std::to_string(diagnostic.line);
  if (diagnostic.column > 0) text += ":" + std::to_string(diagnostic.column);
  text += std::string(": ") + SeverityName(diagnostic.severity) + ": " + diagnostic.message + "\n";
  if (diagnostic.column > 0) {
    text += diagnostic.source_line + "\n";
    text += CaretLine(diagnostic.source_line, diagnostic.caret) + "\n";
  }
  return text;
}

void EmitDiagnostic(Console& console, DiagnosticFormat format, const Diagnostic& diagnostic) {
  console.WriteError(format == DiagnosticFormat::kJson ? DiagnosticJson(diagnostic)
                                                       : DiagnosticText(diagnostic));
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = Utf8Length(text, i);
      if (length == 0) {
        // One replacement character stands for each stray byte, since JSON text must be valid
        // Unicode; decoding resumes at the next byte.
        json += "\\ufffd";
        ++i;
      } else {
        json.append(text, i, length);
        i += length;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      json += escape;
    } else {
      json += static_cast<char>(c);
    }
    ++i;
  }
  return json + "\"";
}

std::string DiagnosticJson(const Diagnostic& diagnostic) {
  std::string json = "{\"severity\":\"";
  json += SeverityName(diagnostic.severity);
  json += "\",\"file\":" + JsonString(diagnostic.file);
  json += ",\"line\":" + std::to_string(diagnostic.line);
  json += ",\"column\":" + std::to_string(diagnostic.column);
  json += ",\"message\":" + JsonString(diagnostic.message);
  json += ",\"source\":" + JsonString(diagnostic.source_line);
  json += ",\"caret\":" + std::to_string(diagnostic.caret);
  json += ",\"included_from\":[";
  for (std::size_t i = 0; i < diagnostic.included_from.size(); ++i) {
    const IncludeStep& step = diagnostic.included_from[i];
    if (i > 0) json += ",";
    json += "{\"file\":" + JsonString(step.file) + ",\"line\":" + std::to_string(step.line) + "}";
  }
  // JsonString escapes line feeds inside the strings, so this one is the only one and each
  // diagnostic takes exactly one line.
  return json + "]}\n";
}

}  // namespace veltra
