// tarnwick.exe on Windows: the standard streams carry bytes as they are, so that what a script
// prints is, byte for byte, what the program prints on Linux (the C runtime's text mode would
// write every "\n" as "\r\n"), and a script piped in is read as it was written. Standard input
// stays in text mode when it is the console, where the message window reads typed lines.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace {

struct BinaryStandardStreams {
  BinaryStandardStreams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (!_isatty(_fileno(stdin))) _setmode(_fileno(stdin), _O_BINARY);
  }
};

// Set before main runs, so that nothing is read or written in text mode first.
const BinaryStandardStreams binaryStandardStreams;

}  // namespace
