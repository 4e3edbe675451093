#ifndef VELKFILE_PROFILE_ENTRY_SCAN_H_
#define VELKFILE_PROFILE_ENTRY_SCAN_H_

// Finding entries by one scan of the bytes, as far as needed and without an
// index: what a file that is read once, or edited once, costs.
//
// Only the first section of a name, and the first key of a name within it,
// can be found; a line that holds only the key counts as that key, with no
// value. Entries before the first section header, in a section that
// repeats an earlier one, or after the block's end marker until the next
// header belong to no section.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace velkfile::profile {

// What a walk through one section learnt: whether it exists, and where a
// new entry line would go: after the section's last line that holds a key, or, when
// there is no such section, where a new section goes (before the block, or
// at the end).
struct CSectionWalk {
  bool found = false;
  std::size_t insertAt = 0;
};

// Where one entry stands in the bytes, or where it would go.
struct CPlace {
  CSectionWalk section;
  bool found = false;    // the key is in the section; its stored value follows
  bool keyOnly = false;  // found on a line without '=': no value, and an edit adds the '='
  std::size_t valueBegin = 0;
  std::size_t valueEnd = 0;
};

// Where `key` stands in `section` of `bytes`, or where it would go; both
// names trimmed.
CPlace Locate(std::string_view bytes, std::string_view section, std::string_view key);

// The value of `key` in `section` as a read returns it, found by scanning
// `bytes` only as far as needed. The view points into `bytes`.
std::optional<std::string_view> FindProfileValue(std::string_view bytes, std::string_view section,
                                                 std::string_view key);

// Takes a key as written and its value as read; nullopt for a line that
// holds only the key, which reads as absent.
using EntryLineVisitor =
    std::function<void(std::string_view key, std::optional<std::string_view> value)>;

// Calls `visit` for each entry line and key only line of the first section
// named `section` in `bytes`, in file order. A key that repeats an earlier
// one is visited too, though reads find only the first: this is for callers
// that tell repeats apart more cheaply than a set of every key would.
void ForEachProfileEntryLine(std::string_view bytes, std::string_view section,
                             const EntryLineVisitor& visit);

}  // namespace velkfile::profile

#endif  // VELKFILE_PROFILE_ENTRY_SCAN_H_
