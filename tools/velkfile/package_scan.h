#ifndef VELKFILE_TOOLS_VELKFILE_PACKAGE_SCAN_H_
#define VELKFILE_TOOLS_VELKFILE_PACKAGE_SCAN_H_

// A line-by-line view of a package file's text that sorts lines the way the
// library's reader does, so the tool can say on which line a field stands,
// and which lines the reader passes over. Values come from the library; this
// view only answers what the library's results cannot tell apart (an empty
// value from an absent one) and where things are.
//
// The rules, shared with the reader:
//  - a line ends at LF; a CR right before it belongs to the line end;
//  - the backup block runs from the first line that is exactly
//    "[Begin BKP File]" to the first later line that is exactly
//    "[End BKP File]", or to the end; its lines are opaque;
//  - otherwise a line is blank (blanks and tabs only), a comment (first
//    non-blank character ';'), a section header ('[' first, then a ']'), an
//    entry ('=' after a non-empty key) or other;
//  - names are compared trimmed of blanks and tabs, ASCII case folded;
//    values are trimmed and lose one pair of matching quotes;
//  - only the first section of a name, and the first key of a name within
//    it, can be found; entries before the first header or between the
//    block's end and the next header belong to no section.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkfile::tool {

enum class LineKind {
  kBlank,
  kComment,
  kSection,
  kEntry,
  kOther,
  kBlockBegin,
  kBlockLine,
  kBlockEnd
};

struct ScannedLine {
  int number = 0;  // 1-based
  LineKind kind = LineKind::kBlank;
  std::string_view text;   // without its line end
  std::string_view name;   // a section's name or an entry's key, trimmed
  std::string_view value;  // an entry's value as a read returns it
  // Line number of the earlier header or key that this one repeats; 0 when
  // it is the first of its name.
  int repeats = 0;
  // For an entry, the header line of the section it stands in; 0 for none.
  int section = 0;
  // An entry that no read can find: outside any section, in a repeated
  // section, or a repeated key.
  bool unreachable = false;
  bool afterBlock = false;  // stands after the block's end marker
};

class CPackageScan {
 public:
  explicit CPackageScan(std::string bytes);
  // Lines point into the bytes the scan owns, so it stays where it was made.
  CPackageScan(const CPackageScan&) = delete;
  CPackageScan& operator=(const CPackageScan&) = delete;

  const std::vector<ScannedLine>& Lines() const { return m_lines; }
  // The entry a read of `key` in `section` finds, or nullptr.
  const ScannedLine* FindEntry(std::string_view section, std::string_view key) const;
  // The entries a read can find in `section`, in file order.
  std::vector<const ScannedLine*> EntriesOf(std::string_view section) const;
  // True when a read of `key` in `section` finds an empty value.
  bool HoldsEmptyValue(std::string_view section, std::string_view key) const;
  // True when a read finds a value that is not the absence sentinel.
  bool HoldsValue(std::string_view section, std::string_view key) const;

  // The block's marker lines, or nullptr when there is none.
  const ScannedLine* BlockBegin() const;
  const ScannedLine* BlockEnd() const;

 private:
  void Classify(ScannedLine& line);
  bool IsBeginMarkerLine(const ScannedLine& line) const;
  void ClassifyBlock(ScannedLine& line);
  void AddSection(ScannedLine& line, std::string_view trimmed);
  void AddEntry(ScannedLine& line, std::string_view trimmed, std::size_t equals);
  int FirstSectionLine(std::string_view name) const;
  const ScannedLine& LineAt(int number) const {
    return m_lines[static_cast<std::size_t>(number - 1)];
  }

  std::string m_bytes;
  bool m_firstLineBehindMark = false;
  std::vector<ScannedLine> m_lines;
  enum class BlockState { kBefore, kInside, kAfter } m_block = BlockState::kBefore;
  int m_currentSection = 0;                   // header line whose entries reads find; 0 for none
  std::map<std::string, int> m_sectionLines;  // folded name -> first header line
  std::map<std::pair<int, std::string>, int> m_entryLines;  // (header, folded key) -> line
};

// Splits `bytes` into lines by the reader's rule: a line ends at LF, a CR
// right before it belongs to the line end, and a last line without a line
// end still counts.
std::vector<std::string_view> SplitLines(std::string_view bytes);

// Names as the reader compares them: trimmed, ASCII case folded.
bool SameName(std::string_view a, std::string_view b);
std::string_view TrimBlanks(std::string_view text);

}  // namespace velkfile::tool

#endif  // VELKFILE_TOOLS_VELKFILE_PACKAGE_SCAN_H_
