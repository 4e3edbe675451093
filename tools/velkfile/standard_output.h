#ifndef VELKFILE_TOOLS_VELKFILE_STANDARD_OUTPUT_H_
#define VELKFILE_TOOLS_VELKFILE_STANDARD_OUTPUT_H_

// Standard output that is never lost unnoticed: std::cout writes through a
// buffer that keeps the reason of the first write that failed, so that the
// tool can say why and exit with a failure instead of reporting success
// (a full disk, a closed descriptor, a pipe whose reader left while
// SIGPIPE is ignored).

#include <optional>
#include <string>

namespace velkfile::tool {

// Makes std::cout write through that buffer. Called once, before anything
// is written.
void CaptureStandardOutput();

// Flushes standard output; the system's reason when something written to it
// did not all arrive, nullopt when it did.
std::optional<std::string> FinishStandardOutput();

// Whether standard output is a terminal, where a person reads it.
bool StandardOutputIsTerminal();

}  // namespace velkfile::tool

#endif  // VELKFILE_TOOLS_VELKFILE_STANDARD_OUTPUT_H_
