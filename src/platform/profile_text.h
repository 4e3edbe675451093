#ifndef VELKFILE_PLATFORM_PROFILE_TEXT_H_
#define VELKFILE_PLATFORM_PROFILE_TEXT_H_

// The profile store's view of a file's bytes, without any file access: one
// pass splits the bytes into lines, tells each line's kind, and indexes the
// sections and entries that reads can find. Edits are recorded against that
// view and applied when it is serialised, so a whole batch of them costs one
// pass over the bytes.
//
// Lines end at LF; a CR right before the LF belongs to the line end, any
// other CR is part of the line. Kinds, tried in this order:
//   the backup block  the first line that is exactly "[Begin BKP File]"
//                     through the first later line that is exactly
//                     "[End BKP File]", or to the end; one opaque region
//   blank             only blanks and tabs
//   comment           first non-blank character is ';'
//   section header    first non-blank character is '[' and a ']' follows;
//                     the name is what stands between them
//   entry             holds '=' and a non-empty key before it
//   other             anything else; never read, never changed
// Names are compared with blanks and tabs around them removed and ASCII
// letters folded. Entries before the first section header, in a section
// that repeats an earlier one, or after the block's end marker until the
// next header belong to no section a read can find; so does a key that
// repeats an earlier one in its section.
//
// Names passed to Set are stored trimmed: surrounding blanks would be lost on
// the next read anyway, and a trimmed name is the one every reader matches.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velkfile::platform {

enum class EditResult { kRefused, kUnchanged, kChanged };

// Whether `key` = `value` in `section` can be stored as one entry that reads
// back as written without disturbing any other line.
bool IsStorableEntry(std::string_view section, std::string_view key, std::string_view value);

// The value of `key` in `section` as a read returns it, found by scanning
// `bytes` only as far as needed; no index is built. The view points into
// `bytes`.
std::optional<std::string_view> FindProfileValue(std::string_view bytes, std::string_view section,
                                                 std::string_view key);

class CProfileText {
 public:
  // Takes the bytes and parses them once.
  explicit CProfileText(std::string bytes);
  CProfileText(const CProfileText&) = delete;
  CProfileText& operator=(const CProfileText&) = delete;

  // The value of `key` in `section` as a read returns it, edits included.
  // The view is valid until the next Set.
  std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;

  // Calls `visit` for each entry a read can find in `section`, in file order
  // after serialisation, with the key as written and the value as read.
  void ForEachEntry(std::string_view section,
                    const std::function<void(std::string_view, std::string_view)>& visit) const;

  // Sets `key` in `section` to `value`, adding the key or the section when
  // absent. kRefused when IsStorableEntry says no, kUnchanged when the stored
  // value already reads as `value`; neither changes the view.
  EditResult Set(std::string_view section, std::string_view key, std::string_view value);

  // The bytes with every edit applied; the loaded bytes when there is none.
  std::string Serialise() const;

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  struct CEntry {
    std::string_view key;
    std::size_t valueBegin = 0;  // the stored value, quotes included, in m_bytes
    std::size_t valueEnd = 0;
    std::optional<std::string> newValue;  // set by an edit; the value as it reads
    bool added = false;                   // inserted by an edit rather than loaded
    bool edited = false;                  // listed in m_editedEntries
  };

  struct CSection {
    std::string_view name;
    std::size_t insertAt = 0;    // where added keys go: after the last entry line
    std::size_t entryBegin = 0;  // its entries loaded from the bytes, in m_entries
    std::size_t entryEnd = 0;
    std::vector<std::size_t> addedEntries;
    bool added = false;
  };

  struct CNameHash {
    std::size_t operator()(std::string_view name) const;
  };
  struct CNameEqual {
    bool operator()(std::string_view a, std::string_view b) const;
  };
  struct CEntryName {
    std::size_t section;
    std::string_view key;
  };
  struct CEntryNameHash {
    std::size_t operator()(const CEntryName& name) const;
  };
  struct CEntryNameEqual {
    bool operator()(const CEntryName& a, const CEntryName& b) const;
  };

  void Parse();
  std::size_t SectionIndex(std::string_view name) const;
  std::size_t EntryIndex(std::size_t section, std::string_view key) const;
  std::string_view StoredValueOf(const CEntry& entry) const;
  std::string_view ValueOf(const CEntry& entry) const;
  std::string_view Keep(std::string_view name);
  std::size_t AddSection(std::string_view name);
  void AddEntry(std::size_t section, std::string_view key, std::string_view value);
  void StartLine(std::string& out) const;
  void AppendAddedEntries(const CSection& section, std::string& out) const;
  void AppendAddedSections(std::string& out) const;

  std::string m_bytes;
  std::size_t m_contentBegin = 0;      // after the byte-order mark
  std::size_t m_sectionsInsertAt = 0;  // the block's first byte, or the end
  std::string_view m_lineEnd;
  std::vector<CSection> m_sections;
  std::vector<CEntry> m_entries;
  std::unordered_map<std::string_view, std::size_t, CNameHash, CNameEqual> m_sectionIndex;
  std::unordered_map<CEntryName, std::size_t, CEntryNameHash, CEntryNameEqual> m_entryIndex;
  std::deque<std::string> m_names;           // names added by edits; a deque keeps views valid
  std::vector<std::size_t> m_editedEntries;  // loaded entries whose value an edit set
  std::vector<std::size_t> m_grownSections;  // loaded sections that gained keys
  std::vector<std::size_t> m_addedSections;
};

}  // namespace velkfile::platform

#endif  // VELKFILE_PLATFORM_PROFILE_TEXT_H_
