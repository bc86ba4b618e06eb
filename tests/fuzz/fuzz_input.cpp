#include "fuzz/fuzz_input.h"

#include <new>
#include <string_view>

#include "core/console.h"
#include "core/fatal.h"
#include "scene/loader.h"
#include "scene/parse_context.h"
#include "scene/scene.h"

namespace veltra::fuzzing {
namespace {

constexpr std::string_view kFileMarker = "--- ";

}  // namespace

void SplitFuzzInput(const std::uint8_t* data, std::size_t size, MemorySources& files) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string name = kMainScript;
  std::string text;
  std::size_t position = 0;
  while (position < bytes.size()) {
    std::size_t end = bytes.find('\n', position);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    const std::string_view line = bytes.substr(position, end - position);
    if (line.substr(0, kFileMarker.size()) == kFileMarker) {
      files.Add(name, std::move(text));
      text.clear();
      name = std::string(line.substr(kFileMarker.size()));
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    } else {
      text.append(line);
    }
    position = end;
  }
  files.Add(name, std::move(text));
}

int LoadFuzzInput(const std::uint8_t* data, std::size_t size) {
  MemorySources files;
  SplitFuzzInput(data, size, files);
  Scene scene;
  Console console = Console::Capturing();
  ParseContext context(scene, console, files);
  try {
    return LoadScene(context, kMainScript) == 0 ? kExitOk : kExitMissingBlock;
  } catch (const FatalError& error) {
    return error.exit_status();
  }
}

}  // namespace veltra::fuzzing
