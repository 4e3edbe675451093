#ifndef VELKFILE_PROFILE_LINE_READER_H_
#define VELKFILE_PROFILE_LINE_READER_H_

// One pass over a file's lines, telling each line's kind the way every read
// of the library does; everything that finds sections, keys or the backup
// block walks the bytes through this reader.
//
// A UTF-8 byte-order mark at the start is skipped. Lines end at LF, a CR
// right before the LF belonging to the line end. The block is found, and
// its lines are told, by those lines alone, as the block operations find
// it; every other line ends at a lone CR (one not followed by LF) too, as
// Windows readers end it, so a file with CR line ends has lines. A last
// line needs no line end. Kinds, tried in this order:
//   the backup block  the first line that is exactly the begin marker line
//                     (not behind a byte-order mark) opens it; every later
//                     line is a block line, up to the first one that is
//                     exactly the end marker line, which closes it; without
//                     one the block runs to the end. Its lines are opaque.
//   blank             only blanks (names.h: space, tab, vertical tab, form
//                     feed, Ctrl-Z)
//   comment           first non-blank character is ';'
//   section header    first non-blank character is '[' and a ']' follows;
//                     the name is what stands between them, trimmed
//   entry             holds '=' and a non-empty key before it
//   key only          text without any '=' (and none of the above): the key
//                     with no value, which a read finds, and answers as
//                     for an absent key, before any later line of that key
//   other             anything else ('[' without ']', or '=' without a key)
// Reads find only entries and key only lines; the other kinds are never read
// and never changed. A UTF-16 file reaches the reader as text (wide_text.h),
// so the same rules hold for it.
//
// Which entry a read finds: the first section header of a name (names.h's
// SameName) counts and every later one of that name is passed over; the
// section runs to the next section header or the block's begin marker
// (EndsSection); in it, the first line that holds the key (HoldsKey), an
// entry or a key only line, is the one found. Each pass below walks the
// lines through this reader and applies the rule in its own form, for a
// reason of its own, and each is held to the rule by the test named:
//   entry_scan.cpp      Locate and ForEachProfileEntryLine: the rule as it
//                       is, one section at a time (reads, the list's keys).
//                       tests/reading_rules_test.cpp (a Windows reader's
//                       answers), tests/profile_store_test.cpp.
//   profile_index.cpp   CProfileIndex: every section and entry at once, for
//                       a loaded view that takes many edits.
//                       fuzz/profile_store_fuzz.cpp, which holds the index
//                       to a fresh one-section scan at every set.
//   run_edit.cpp        SetRunInOnePass: a run of keys in the layout writers
//                       produce, set in one pass; any other layout goes to
//                       the general edit. tests/run_edit_model_test.cpp.
//   package_check.cpp   the checker: the first header of each name and
//                       the keys of the section being read, in one pass
//                       after the whole-package read, whose first lines of
//                       the list's positions it takes.
//                       tests/package_model_test.cpp,
//                       fuzz/package_check_fuzz.cpp.
//   package_read.cpp    the whole-package read: the sections it needs, in
//                       two passes without an index of the lines.
//                       tests/package_model_test.cpp,
//                       fuzz/package_check_fuzz.cpp.
//   property_list.cpp   the list read in one pass for the writers' layout,
//                       else through ForEachProfileEntryLine.
//                       tests/property_list_model_test.cpp.
//   line_edits.cpp      whole-line edits, which take out what reads find.
//                       fuzz/profile_store_fuzz.cpp.
//   NextIfEntryOf       below: an entry spelt as writers spell it, taken
//                       without telling the line's kind first (the list's
//                       one-pass read, the run edit and the whole-package
//                       read). Held to Next by tests/line_reader_test.cpp.
//   NextOutsideBody     below: the lines of a section's body passed over,
//                       telling only where each ends, to the next section
//                       header or block line (the whole-package read, in the
//                       sections it does not need). Held to Next by
//                       tests/line_reader_test.cpp.

#include <cstddef>
#include <string_view>

namespace velkfile::profile {

enum class LineKind {
  kBlank,
  kComment,
  kSection,
  kEntry,
  kKeyOnly,
  kOther,
  kBlockBegin,
  kBlockLine,
  kBlockEnd,
};

struct CLine {
  LineKind kind = LineKind::kOther;
  std::size_t number = 0;  // 1-based
  std::size_t begin = 0;   // the line's first byte in the bytes
  std::size_t end = 0;     // after the line end
  std::string_view text;   // the line without its line end
  std::string_view name;   // a section's name or an entry's key, trimmed
  // An entry's stored value, trimmed, quotes included: the bytes an edit of
  // the value replaces. For a key only line, the empty place right after
  // the name, where a write puts '=' and the value.
  std::size_t valueBegin = 0;
  std::size_t valueEnd = 0;

  // The stored value; Unquote gives what a read returns.
  std::string_view StoredValue(std::string_view bytes) const {
    return bytes.substr(valueBegin, valueEnd - valueBegin);
  }
};

// A section header or the block's begin marker ends the section before it.
constexpr bool EndsSection(LineKind kind) {
  return kind == LineKind::kSection || kind == LineKind::kBlockBegin;
}

// An entry or a key only line holds a key that reads find.
constexpr bool HoldsKey(LineKind kind) {
  return kind == LineKind::kEntry || kind == LineKind::kKeyOnly;
}

// Where the first line starts: after a byte-order mark, if any.
std::size_t ContentBegin(std::string_view bytes);

// Whether the bytes hold at least `count` lines as the reader hands them out.
// Costs a search for `count` line feeds where the file has that many, and a
// look at the size alone where it is too short for them.
bool HasAtLeastLines(std::string_view bytes, std::size_t count);

// Hands out the lines of the bytes one at a time, in file order.
class CLineReader {
 public:
  explicit CLineReader(std::string_view bytes);

  // Fills `line` with the next line; false at the end of the bytes.
  bool Next(CLine& line);

  // Takes the next line, filled as Next would fill it, when it is an entry
  // of `key` spelt as writers spell it: the line starts with `key`, and '='
  // follows. For any other line it returns false and leaves the reader as
  // it was, for Next to read the line. Far cheaper than Next, since the
  // line's kind and key are known from the start. `key` must be trimmed,
  // not empty, and hold no '=', CR or LF, nor start with ';' or '['.
  bool NextIfEntryOf(std::string_view key, CLine& line);

  // Passes over the lines of a section's body (blank, comment, entry, key
  // only and other lines), counting them, and fills `line` with the next
  // line that is none of those, a section header or a line of the block
  // (its markers included), as Next would fill it; false at the end of the
  // bytes. Far cheaper than Next for a body line that starts with neither a
  // blank nor '[' and ends at LF, since only its end is looked for.
  bool NextOutsideBody(CLine& line);

  // How many lines have been handed out or passed over so far.
  std::size_t LinesRead() const { return m_number; }

 private:
  enum class BlockState { kBefore, kInside, kAfter };

  // Finds the end of the line that ends at LF (or at the end of the bytes)
  // and starts at m_pos.
  void StartLineFeedLine();
  // Where the text of the line at m_pos ends, looking from `from` on (no
  // CR or LF lies between the two): at its first lone CR, else where its LF
  // line's line end starts. Finds the LF line's extent when the line starts
  // one.
  std::size_t FindTextEnd(std::size_t from);
  // Hands out the rest of that line as one line.
  void TakeRestOfLineFeedLine(CLine& line);
  // Steps past the line at m_pos when it is a body line that starts an LF
  // line with neither a blank nor '[' and ends at LF; false, the reader
  // unmoved, for any other line, which Next has to tell.
  bool PassPlainBodyLine();

  std::string_view m_bytes;
  std::size_t m_contentBegin;  // after a byte-order mark
  std::size_t m_pos;
  // The line ending at LF that m_pos stands in: where its line end starts,
  // and where it ends.
  std::size_t m_lineFeedContentEnd;
  std::size_t m_lineFeedLineEnd;
  std::size_t m_number = 0;
  BlockState m_block = BlockState::kBefore;
};

}  // namespace velkfile::profile

#endif  // VELKFILE_PROFILE_LINE_READER_H_
