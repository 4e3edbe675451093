#ifndef VELKFILE_TOOLS_VELKFILE_SOURCE_FILE_H_
#define VELKFILE_TOOLS_VELKFILE_SOURCE_FILE_H_

// The text a command takes in besides the package: the lines that
// `backup embed` puts into the block, the document `apply` applies.

#include <string>
#include <vector>

namespace velkfile::tool {

// The lines of the file at `path` ("-": standard input), split as the
// block's lines are read back: at each line feed, with a carriage return
// before it belonging to the line end, and a last line without a line end
// counting too. Raises CToolFailure when it cannot be read.
std::vector<std::string> ReadSourceLines(const std::string& path);

// The bytes of the file at `path` ("-": standard input). Raises
// CToolFailure when it cannot be read.
std::string ReadSourceBytes(const std::string& path);

}  // namespace velkfile::tool

#endif  // VELKFILE_TOOLS_VELKFILE_SOURCE_FILE_H_
