#ifndef VELKFILE_PACKAGE_PACKAGE_LINES_H_
#define VELKFILE_PACKAGE_PACKAGE_LINES_H_

// A package file's lines as the profile reader sees them, numbered, with
// the sections and entries that reads find: one pass of the reader over the
// bytes, for the checker. Lookups follow
// the reader's rules (only the first section of a name and the first key of
// a name within it count; names match trimmed, ASCII case folded).
//
// A short section (a binding's, say) is searched line by line: its lines
// sit together, so that costs less than a probe of a table the size of the
// file. Longer sections have their entries in a table, so that no lookup
// takes more than a few lines' work. Lookups keep a hint, so one object is
// for one thread at a time, const calls included.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "profile/line_reader.h"
#include "profile/name_table.h"

namespace velkfile {

struct PackageLine {
  profile::LineKind kind = profile::LineKind::kOther;
  bool afterBlock = false;  // stands after the block's end marker line
  bool reachable = false;   // an entry that a read of its section and key finds
  std::uint32_t number = 0;
  // For an entry, the header line of the section reads find it in; 0 when it
  // belongs to no section a read can find.
  std::uint32_t section = 0;
  // The line of the earlier header or key of the same name that a read
  // finds instead of this one; 0 when there is none.
  std::uint32_t repeats = 0;
  std::string_view text;   // without its line end
  std::string_view name;   // a section's name or a key, trimmed
  std::string_view value;  // an entry's value as a read finds it, before the cut to the buffer
};

class CPackageLines {
 public:
  // The views point into `bytes`, which must outlive the lines.
  explicit CPackageLines(std::string_view bytes);

  const std::vector<PackageLine>& Lines() const { return m_lines; }
  // `number` is 1-based and within the file.
  const PackageLine& Line(std::uint32_t number) const { return m_lines[number - 1]; }

  // The entry that a read of `key` in `section` finds, or nullptr.
  const PackageLine* Find(std::string_view section, std::string_view key) const;
  // The header line of the section that reads of `section` use; 0 for none.
  std::uint32_t SectionLine(std::string_view section) const;
  // The entry that a read of `key` finds in the section whose header is on
  // line `header` (as SectionLine gives it; 0 finds nothing), or nullptr.
  const PackageLine* FindIn(std::uint32_t header, std::string_view key) const;
  // The entries that reads find in `section`, in file order.
  std::vector<const PackageLine*> EntriesOf(std::string_view section) const;

  // The block's marker lines; 0 when there is none.
  std::uint32_t BlockBegin() const { return m_blockBegin; }
  std::uint32_t BlockEnd() const { return m_blockEnd; }

 private:
  // A section that reads can find: the first of its name.
  struct CSection {
    std::uint32_t header = 0;  // its header line
    std::uint32_t last = 0;    // its last line so far, up to the next header or the block
    bool indexed = false;      // its entries are in m_entryTable
  };

  void Add(const profile::CLine& line, std::string_view bytes);
  void AddSection(PackageLine& line);
  void AddEntry(PackageLine& line);
  void IndexSection(CSection& section);
  std::size_t SectionIndex(std::string_view name) const;
  std::size_t SectionOfHeader(std::uint32_t header) const;
  // The reachable entry of `key` in `section`, or nullptr.
  const PackageLine* EntryOf(const CSection& section, std::string_view key) const;
  static std::uint64_t EntryHash(std::uint32_t header, std::string_view key);

  std::vector<PackageLine> m_lines;
  std::vector<CSection> m_sections;        // in file order
  profile::CNameTable m_sectionTable;      // over m_sections
  profile::CNameTable m_entryTable;        // over m_lines: the entries of long sections
  std::size_t m_current = profile::kNone;  // the section whose lines are being read
  // The section found last: lists are read in the order their sections
  // stand in, so the one after it is tried before the table. A hint, not
  // state.
  mutable std::size_t m_lastSection = profile::kNone;
  std::uint32_t m_blockBegin = 0;
  std::uint32_t m_blockEnd = 0;
};

}  // namespace velkfile

#endif  // VELKFILE_PACKAGE_PACKAGE_LINES_H_
