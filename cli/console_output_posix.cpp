#include "cli/console_output.h"

namespace kestrava {

// A terminal here takes UTF-8 bytes as they are.
struct ConsoleOutput::Streams {};

ConsoleOutput::ConsoleOutput() = default;
ConsoleOutput::~ConsoleOutput() = default;

}  // namespace kestrava
