// Any bytes: loading and serialising with no edit gives them back unchanged,
// and setting one key gives a file that reads the value back and differs
// from the original only in that key's line (or the one or two lines that
// add it).
//
// Input layout: the file's bytes, then optionally the edit as
// 0x1F section 0x1F key 0x1F value. Without an edit part the file is only
// round-tripped.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profile/entry_scan.h"
#include "profile/profile_store.h"
#include "profile/profile_text.h"

namespace {

using velkfile::profile::CProfileText;
using velkfile::profile::EditResult;
using velkfile::profile::FindProfileValue;
using velkfile::profile::IsStorableEntry;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kSeparator = '\x1F';

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Line {
  std::string_view content;  // without its line end
  std::string_view ending;   // LF or CRLF, empty for a last line without one
};

std::vector<Line> SplitLines(std::string_view bytes) {
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  std::vector<Line> lines;
  while (!bytes.empty()) {
    const std::size_t lineFeed = bytes.find('\n');
    if (lineFeed == std::string_view::npos) {
      lines.push_back({bytes, {}});
      break;
    }
    const std::size_t contentEnd =
        lineFeed > 0 && bytes[lineFeed - 1] == '\r' ? lineFeed - 1 : lineFeed;
    lines.push_back(
        {bytes.substr(0, contentEnd), bytes.substr(contentEnd, lineFeed + 1 - contentEnd)});
    bytes.remove_prefix(lineFeed + 1);
  }
  return lines;
}

// A line is unchanged when its bytes are; the file's last line may gain the
// line end that the new lines after it need.
bool SameLine(const Line& before, const Line& after, bool lastBefore) {
  if (before.content != after.content) return false;
  return before.ending == after.ending || (lastBefore && before.ending.empty());
}

// How many lines of `after` differ from `before`, and how many of `before`
// were replaced, with every other line kept at both ends.
void CountChangedLines(const std::vector<Line>& before, const std::vector<Line>& after,
                       std::size_t& replaced, std::size_t& added) {
  std::size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() &&
         SameLine(before[prefix], after[prefix], prefix + 1 == before.size())) {
    ++prefix;
  }
  std::size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix) {
    const std::size_t i = before.size() - 1 - suffix;
    if (!SameLine(before[i], after[after.size() - 1 - suffix], i + 1 == before.size())) break;
    ++suffix;
  }
  replaced = before.size() - prefix - suffix;
  added = after.size() - prefix - suffix;
}

std::optional<std::string> Owned(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  return std::string(*value);
}

void CheckEdit(const std::string& bytes, std::string_view section, std::string_view key,
               std::string_view value) {
  CProfileText text(bytes);
  const std::optional<std::string> stored = Owned(text.Find(section, key));
  Check(Owned(FindProfileValue(bytes, section, key)) == stored);
  const EditResult result = text.Set(section, key, value);
  if (!IsStorableEntry(section, key, value)) {
    Check(result == EditResult::kRefused);
    Check(text.Serialise() == bytes);
    return;
  }
  Check(result == (stored == value ? EditResult::kUnchanged : EditResult::kChanged));
  Check(text.Find(section, key) == value);
  const std::string after = text.Serialise();
  Check(FindProfileValue(after, section, key) == value);
  Check(CProfileText(after).Find(section, key) == value);
  Check(after.starts_with(kByteOrderMark) == bytes.starts_with(kByteOrderMark));

  std::size_t replaced = 0;
  std::size_t added = 0;
  CountChangedLines(SplitLines(bytes), SplitLines(after), replaced, added);
  if (result == EditResult::kUnchanged) {
    Check(after == bytes);
  } else if (stored) {
    Check(replaced == 1 && added == 1);
  } else {
    Check(replaced == 0 && (added == 1 || added == 2));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t editAt = input.find(kSeparator);
  const std::string bytes(input.substr(0, editAt));
  Check(CProfileText(bytes).Serialise() == bytes);
  if (editAt == std::string_view::npos) return 0;

  std::string_view fields = input.substr(editAt + 1);
  std::string_view parts[3];
  for (std::string_view& part : parts) {
    const std::size_t end = fields.find(kSeparator);
    part = fields.substr(0, end);
    fields = end == std::string_view::npos ? std::string_view() : fields.substr(end + 1);
  }
  CheckEdit(bytes, parts[0], parts[1], parts[2]);
  return 0;
}
