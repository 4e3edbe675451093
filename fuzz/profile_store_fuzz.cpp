// Any bytes and any edits of them:
//  - loading and serialising with no edit gives the bytes back unchanged;
//  - one text taking every set in turn (the index, after the first) ends
//    with the same bytes, and gives the same answers, as a fresh text per
//    set (the one-scan path), and every set reads back;
//  - the first set gives a file that differs from the original only in
//    that key's line (or the one or two lines that add it);
//  - the whole-line edits applied in batches, as the store's editor
//    gathers them, give the same bytes as applied one by one, and what they
//    take out is found by no read.
//
// Input layout: the file's bytes, then any number of edits, each
// 0x1F <op> section 0x1E key 0x1E value. Ops: 'k' takes out the key, 'S'
// the section, 'b' sets the block to the one line `value`, 'B' takes out
// the block; any other op sets the key to the value.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/backup_layout.h"
#include "profile/entry_scan.h"
#include "profile/line_edits.h"
#include "profile/line_reader.h"
#include "profile/names.h"
#include "profile/profile_text.h"
#include "velkfile/PackageLayout.h"

namespace {

using velkfile::profile::ApplyLineEdits;
using velkfile::profile::CLine;
using velkfile::profile::CLineEdits;
using velkfile::profile::CLineReader;
using velkfile::profile::CProfileText;
using velkfile::profile::EditResult;
using velkfile::profile::FindProfileValue;
using velkfile::profile::ForEachProfileEntryLine;
using velkfile::profile::IsStorableEntry;
using velkfile::profile::LineKind;
using velkfile::profile::SameName;
using velkfile::profile::Trim;
using velkfile::profile::Unquote;
namespace layout = velkfile::layout;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kEditSeparator = '\x1F';
constexpr char kFieldSeparator = '\x1E';

// Names the failed check's line, so that a finding says which property broke.
void Check(bool condition, unsigned line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %u\n", line);
  std::abort();
}

struct Edit {
  char op;
  std::string_view section;
  std::string_view key;
  std::string_view value;

  bool IsSet() const { return op != 'k' && op != 'S' && op != 'b' && op != 'B'; }
};

Edit ParseEdit(std::string_view record) {
  Edit edit{record.empty() ? 's' : record.front(), {}, {}, {}};
  if (!record.empty()) record.remove_prefix(1);
  std::string_view* fields[] = {&edit.section, &edit.key, &edit.value};
  for (std::string_view* field : fields) {
    const std::size_t end = record.find(kFieldSeparator);
    *field = record.substr(0, end);
    record = end == std::string_view::npos ? std::string_view() : record.substr(end + 1);
  }
  return edit;
}

struct Line {
  std::string_view content;  // without its line end
  std::string_view ending;   // LF, CRLF or a lone CR, empty for a last line without one
};

// An oracle of its own for the line split, rather than the reader it checks:
// lines end at LF (a CR before it belonging to the line end) and at a lone
// CR. The reader keeps a block's lone CRs in its lines, but the block is the
// same before and after every edit, so splitting it too changes no count.
std::vector<Line> SplitLines(std::string_view bytes) {
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  std::vector<Line> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      lines.push_back({bytes, {}});
      break;
    }
    const bool crlf = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
    const std::size_t endingSize = crlf ? 2 : 1;
    lines.push_back({bytes.substr(0, end), bytes.substr(end, endingSize)});
    bytes.remove_prefix(end + endingSize);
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

// One set on a fresh text of `bytes`: the one-scan path. Returns the bytes
// after it.
std::string CheckOneSet(const std::string& bytes, const Edit& edit, EditResult& result) {
  CProfileText text(bytes);
  const std::optional<std::string> stored = Owned(text.Find(edit.section, edit.key));
  Check(Owned(FindProfileValue(bytes, edit.section, edit.key)) == stored);
  result = text.Set(edit.section, edit.key, edit.value);
  if (!IsStorableEntry(edit.section, edit.key, edit.value)) {
    Check(result == EditResult::kRefused);
    Check(text.Serialise() == bytes);
    return bytes;
  }
  Check(result == (stored == edit.value ? EditResult::kUnchanged : EditResult::kChanged));
  Check(text.Find(edit.section, edit.key) == edit.value);
  std::string after = text.Serialise();
  Check(FindProfileValue(after, edit.section, edit.key) == edit.value);
  Check(after.starts_with(kByteOrderMark) == bytes.starts_with(kByteOrderMark));
  std::size_t replaced = 0;
  std::size_t added = 0;
  CountChangedLines(SplitLines(bytes), SplitLines(after), replaced, added);
  if (result == EditResult::kUnchanged) {
    Check(after == bytes);
  } else if (stored) {
    Check(replaced == 1 && added == 1);
  } else {
    // New lines, or a line that held only the key, which gains its value.
    Check((replaced == 0 && (added == 1 || added == 2)) || (replaced == 1 && added == 1));
  }
  return after;
}

// The index restores a value's stored bytes when it is set back to what
// the file held (quotes included), where a fresh text writes the value as
// it would any other. Otherwise the bytes are the same, line for line.
void CheckSameReads(const std::string& indexed, const std::string& scanned) {
  if (indexed == scanned) return;
  const std::vector<Line> a = SplitLines(indexed);
  const std::vector<Line> b = SplitLines(scanned);
  Check(a.size() == b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].content == b[i].content) continue;
    const std::string left(a[i].content);
    const std::string right(b[i].content);
    CLineReader leftReader(left);
    CLineReader rightReader(right);
    CLine leftLine;
    CLine rightLine;
    Check(leftReader.Next(leftLine) && rightReader.Next(rightLine));
    Check(leftLine.kind == LineKind::kEntry && rightLine.kind == LineKind::kEntry);
    Check(leftLine.name == rightLine.name);
    Check(Unquote(leftLine.StoredValue(left)) == Unquote(rightLine.StoredValue(right)));
  }
}

void CheckSets(const std::string& bytes, const std::vector<Edit>& edits) {
  CProfileText batch(bytes);
  std::string oneByOne = bytes;
  for (const Edit& edit : edits) {
    if (!edit.IsSet()) continue;
    EditResult single = EditResult::kRefused;
    oneByOne = CheckOneSet(oneByOne, edit, single);
    Check(batch.Set(edit.section, edit.key, edit.value) == single);
    if (single != EditResult::kRefused) Check(batch.Find(edit.section, edit.key) == edit.value);
  }
  CheckSameReads(batch.Serialise(), oneByOne);
  // A text read back gives each set's value unless a later set of the same
  // names changed it.
  const CProfileText reread(oneByOne);
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const Edit& edit = edits[i];
    if (!edit.IsSet() || !IsStorableEntry(edit.section, edit.key, edit.value)) continue;
    bool overwritten = false;
    for (std::size_t j = i + 1; j < edits.size() && !overwritten; ++j) {
      overwritten = edits[j].IsSet() && SameName(Trim(edits[j].section), Trim(edit.section)) &&
                    SameName(Trim(edits[j].key), Trim(edit.key));
    }
    if (!overwritten) Check(reread.Find(edit.section, edit.key) == edit.value);
  }
}

CLineEdits::BlockEdit BlockEditOf(const Edit& edit) {
  if (edit.op == 'b') return CLineEdits::BlockEdit::kReplace;
  if (edit.op == 'B') return CLineEdits::BlockEdit::kRemove;
  return CLineEdits::BlockEdit::kKeep;
}

void Record(const Edit& edit, CLineEdits& edits) {
  switch (edit.op) {
    case 'k': {
      const std::string key(Trim(edit.key));
      edits.removedKeys.push_back(
          {std::string(edit.section), [key](std::string_view k) { return SameName(k, key); }});
      break;
    }
    case 'S':
      edits.removedSections.emplace_back(edit.section);
      break;
    case 'b':
      edits.block = CLineEdits::BlockEdit::kReplace;
      edits.newBlock = velkfile::backup::BlockBytes({std::string(edit.value)});
      break;
    default:
      edits.block = CLineEdits::BlockEdit::kRemove;
      edits.newBlock.clear();
      break;
  }
}

std::string Applied(const std::string& bytes, const CLineEdits& edits) {
  std::string out;
  Check(ApplyLineEdits(bytes, edits, [&out](std::string_view piece) {
    out += piece;
    return true;
  }));
  return out;
}

// The block's lines as the reader tells them, or nullopt without a block.
std::optional<std::vector<std::string>> BlockLines(const std::string& bytes) {
  std::optional<std::vector<std::string>> lines;
  CLineReader reader(bytes);
  CLine line;
  while (reader.Next(line)) {
    if (line.kind == LineKind::kBlockBegin) lines.emplace();
    if (line.kind == LineKind::kBlockLine) lines->emplace_back(line.text);
  }
  return lines;
}

// The transaction refuses any other block line, which would not read back
// as one line of the block.
bool IsOneBlockLine(std::string_view line) {
  return line.find_first_of(std::string_view("\n\0", 2)) == std::string_view::npos &&
         !velkfile::backup::EndsBlockEarly(line);
}

// What an edit leaves behind for reads, checked right after it.
void CheckLineEditRead(const std::string& after, const Edit& edit) {
  if (edit.op == 'k') Check(!FindProfileValue(after, edit.section, edit.key));
  if (edit.op == 'S') {
    bool found = false;
    ForEachProfileEntryLine(
        after, edit.section,
        [&found](std::string_view, std::optional<std::string_view>) { found = true; });
    Check(!found);
  }
  if (edit.op == 'b') {
    Check(BlockLines(after) == std::vector<std::string>{std::string(edit.value)});
  }
}

void CheckLineEdits(const std::string& bytes, const std::vector<Edit>& edits) {
  std::string oneByOne = bytes;
  std::string batched = bytes;
  CLineEdits batch;
  for (const Edit& edit : edits) {
    if (edit.IsSet() || (edit.op == 'b' && !IsOneBlockLine(edit.value))) continue;
    CLineEdits single;
    Record(edit, single);
    oneByOne = Applied(oneByOne, single);
    CheckLineEditRead(oneByOne, edit);
    if (!batch.CanTake(BlockEditOf(edit))) {
      batched = Applied(batched, batch);
      batch = {};
    }
    Record(edit, batch);
  }
  if (!batch.IsEmpty()) batched = Applied(batched, batch);
  Check(batched == oneByOne);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t at = input.find(kEditSeparator);
  const std::string bytes(input.substr(0, at));
  Check(CProfileText(bytes).Serialise() == bytes);
  Check(Applied(bytes, CLineEdits{}) == bytes);
  std::vector<Edit> edits;
  while (at != std::string_view::npos) {
    const std::size_t next = input.find(kEditSeparator, at + 1);
    edits.push_back(ParseEdit(input.substr(
        at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1)));
    at = next;
  }
  CheckSets(bytes, edits);
  CheckLineEdits(bytes, edits);
  return 0;
}
