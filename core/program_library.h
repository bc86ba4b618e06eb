// Libraries built beside the program and opened at run time, only by a run that needs them.
#pragma once

#include <string>

namespace veltra {

// Opens the library of that file name in the program's own directory (its path goes to path),
// or returns null with the loader's reason in why. Never closed: the system keeps one copy
// however often it is opened, so a later call finds it at once.
void* OpenLibraryBesideProgram(const char* name, std::string& path, std::string& why);

}  // namespace veltra
