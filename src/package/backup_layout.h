#ifndef VELKFILE_PACKAGE_BACKUP_LAYOUT_H_
#define VELKFILE_PACKAGE_BACKUP_LAYOUT_H_

// The backup block's bytes, as every write of it lays them out, and the one
// refusal its lines share: WriteBKPContents and the edit transaction
// (CPackageEdit::EmbedBackup) both build and check the block here.
//
//   [Begin BKP File]      where the old begin marker stood, or at the end
//   CR LF <line>          each line after a line end; a line feed inside a
//                         line ends a line of the file there, as CR LF
//   CR LF [End BKP File]  with no line end of its own: the bytes that
//                         followed the old end marker follow it
//
// The layout needs nothing but the bytes, so the engine's fuzz target
// builds its blocks here too.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkfile/Failure.h"
#include "velkfile/PackageLayout.h"

namespace velkfile::backup {

inline constexpr std::string_view kLineEnd = "\r\n";

// Appends line `line` of the block: a line end, then the line, each of its
// line feeds written as CR LF.
inline void AppendLine(std::string& bytes, std::string_view line) {
  bytes += kLineEnd;
  for (std::size_t lineFeed; (lineFeed = line.find('\n')) != std::string_view::npos;) {
    bytes.append(line.substr(0, lineFeed)).append(kLineEnd);
    line.remove_prefix(lineFeed + 1);
  }
  bytes += line;
}

// Appends the end of the block: a line end and the end marker.
inline void AppendClosing(std::string& bytes) {
  bytes.append(kLineEnd).append(layout::kBlockEndLine);
}

// The whole block holding `lines`.
inline std::string BlockBytes(const std::vector<std::string>& lines) {
  std::string bytes = layout::kBlockBeginLine;
  for (const std::string& line : lines) AppendLine(bytes, line);
  AppendClosing(bytes);
  return bytes;
}

// Whether one of the lines that `line` makes in the file, split at its line
// feeds as readers split them, is exactly the end marker: the block would
// end there and hide every line after it.
constexpr bool EndsBlockEarly(std::string_view line) {
  for (;;) {
    const std::size_t lineFeed = line.find('\n');
    if (line.substr(0, lineFeed) == layout::kBlockEndLine) return true;
    if (lineFeed == std::string_view::npos) return false;
    line.remove_prefix(lineFeed + 1);
  }
}

// Why line `number` (1-based) of a block for the file at `path`, written as
// `line`, cannot be stored because it EndsBlockEarly; nothing when it can.
std::optional<Failure> RefusalOfEarlyEnd(const std::string& path, std::size_t number,
                                         std::string_view line);

}  // namespace velkfile::backup

#endif  // VELKFILE_PACKAGE_BACKUP_LAYOUT_H_
