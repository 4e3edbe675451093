/*
 * Builds the failure for a backup line that would end its block early, and leaves recording it to
 * the caller.
 */
#include "package/backup_layout.h"

#include "types/failure_record.h"

namespace velkfile::backup {

std::optional<Failure> RefusalOfEarlyEnd(const std::string& path, std::size_t number,
                                         std::string_view line) {
  // An embedded line feed counts: "a\n[End BKP File]" is refused, because its second part becomes
  // a whole line.
  if (!EndsBlockEarly(line)) return std::nullopt;
  return detail::LibraryFailure(ErrorCode::kValueRefused, path,
                                "cannot store backup line " + std::to_string(number) +
                                    ": it would read as the block's end marker \"" +
                                    layout::kBlockEndLine + "\"");
}

}  // namespace velkfile::backup
