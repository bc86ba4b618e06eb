// The three standard streams, made sure to exist before anything else opens a file.
#pragma once

namespace veltra {

// Opens /dev/null on each of standard input, output and error that the program was started
// without, so that the next file opened cannot take its number and receive the console's text.
void OpenMissingStandardStreams();

// Whether standard output (or standard error) is a terminal.
bool OutputIsTerminal();
bool ErrorIsTerminal();

}  // namespace veltra
