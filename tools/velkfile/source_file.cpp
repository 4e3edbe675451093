/*
 * Loads a command's source text whole into memory, from a file or standard input; the line
 * splitter works on the byte reader's result, so both fail alike.
 */
#include "source_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include "command.h"

namespace velkfile::tool {

std::string ReadSourceBytes(const std::string& path) {
  std::ostringstream bytes;
  if (path == "-") {
    bytes << std::cin.rdbuf();
    if (std::cin.bad()) throw CToolFailure("standard input", "cannot read it");
    return bytes.str();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CToolFailure(path, std::string("cannot open: ") + std::strerror(errno));
  // Empty input sets the fail bit on `bytes`, not on `in`, and so gives an empty string.
  bytes << in.rdbuf();
  if (in.bad()) throw CToolFailure(path, "cannot read the file");
  return bytes.str();
}

std::vector<std::string> ReadSourceLines(const std::string& path) {
  const std::string bytes = ReadSourceBytes(path);
  std::vector<std::string> lines;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::size_t feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    // "a\r\nb\r" gives "a" and "b\r": without a line feed, the carriage return is content.
    if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.emplace_back(line);
    rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
  }
  return lines;
}

}  // namespace velkfile::tool
