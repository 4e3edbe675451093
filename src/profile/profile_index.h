#ifndef VELKFILE_PROFILE_PROFILE_INDEX_H_
#define VELKFILE_PROFILE_PROFILE_INDEX_H_

// The index of every section and entry of a file's bytes that reads can
// find, built in one pass, with the edits made to them: what makes any
// number of lookups and edits cost one pass over the bytes in all. Edits are
// recorded against the index and applied when it is serialised.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "profile/edit_result.h"
#include "profile/name_table.h"
#include "profile/splicer.h"
#include "profile/text_store.h"

namespace velkfile::profile {

struct CLine;

// Every section and entry that reads can find, with the edits made to them.
// Names handed in are trimmed, and edits have passed IsStorableEntry.
class CProfileIndex {
 public:
  explicit CProfileIndex(std::string_view bytes);

  std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;
  EditResult Set(std::string_view section, std::string_view key, std::string_view value);
  bool Serialise(const Writer& write) const;

 private:
  // One per entry line: lists make these the bulk of an index.
  struct CEntry {
    std::string_view key;
    std::string_view newValue;   // the value as it reads, set by an edit; in m_kept
    std::size_t valueBegin = 0;  // the stored value, quotes included, in the bytes
    std::size_t valueEnd = 0;
    std::uint32_t section = 0;  // the tables index fewer than 2^32 names
    bool hasNewValue = false;
    bool added = false;    // inserted by an edit rather than loaded
    bool repeat = false;   // repeats an earlier key of its section: reads never find it
    bool keyOnly = false;  // loaded from a line without '=': absent until an edit sets it
  };

  struct CSection {
    std::string_view name;
    std::size_t insertAt = 0;    // where added keys go: after the last key line
    std::size_t entryBegin = 0;  // its entries loaded from the bytes, in m_entries
    std::size_t entryEnd = 0;
    std::vector<std::size_t> addedEntries;
    bool added = false;
  };

  // A place where added lines go: the keys added to a loaded section, or,
  // with kNone for the section, the added sections.
  struct CInsertion {
    std::size_t at;
    std::size_t section;
  };

  static std::uint64_t EntryHash(std::size_t section, std::string_view key);

  void Parse();
  void IndexLoadedEntries();
  std::size_t AddLoadedSection(const CLine& line);
  void AddLoadedEntry(std::size_t section, const CLine& line);
  std::size_t SectionIndex(std::string_view name, std::uint64_t hash) const;
  std::size_t EntryIndex(std::size_t section, std::string_view key, std::uint64_t hash) const;
  std::size_t SectionToUse(std::string_view name) const;
  std::size_t EntryToUse(std::size_t section, std::string_view key) const;
  std::string_view StoredValueOf(const CEntry& entry) const;
  std::optional<std::string_view> ValueOf(const CEntry& entry) const;
  std::size_t AddSection(std::string_view name);
  void AddEntry(std::size_t section, std::string_view key, std::string_view value);
  std::vector<CInsertion> Insertions() const;
  void Insert(const CInsertion& insertion, CSplicer& out) const;
  void AppendAddedEntries(const CSection& section, CSplicer& out) const;

  std::string_view m_bytes;
  std::size_t m_sectionsInsertAt = 0;  // the block's first byte, or the end
  std::string_view m_lineEnd;
  std::vector<CSection> m_sections;
  // The loaded ones first, in file order. Blocks rather than one array, so
  // that a list of many thousand entries grows without being copied.
  std::deque<CEntry> m_entries;
  std::size_t m_loadedEntries = 0;
  CNameTable m_sectionTable;
  CNameTable m_entryTable;
  CTextStore m_kept;                         // names and values that edits added
  std::vector<std::size_t> m_grownSections;  // loaded sections that gained keys
  std::vector<std::size_t> m_addedSections;
  // The section and entry of the last lookup: hints, not state.
  mutable std::size_t m_lastSection = kNone;
  mutable std::size_t m_lastEntry = kNone;
};

}  // namespace velkfile::profile

#endif  // VELKFILE_PROFILE_PROFILE_INDEX_H_
