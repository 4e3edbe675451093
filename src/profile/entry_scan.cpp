#include "profile/entry_scan.h"

#include "profile/line_reader.h"
#include "profile/names.h"

namespace velkfile::profile {
namespace {

// Calls `visit` with each entry and key only line of the first section named `name`, in
// file order, until it returns false. Only the first section of a name
// counts, so the walk ends with it.
template <typename Visit>
CSectionWalk WalkSection(std::string_view bytes, std::string_view name, const Visit& visit) {
  CSectionWalk walk{false, bytes.size()};
  CLineReader reader(bytes);
  CLine line;
  while (reader.Next(line)) {
    if (EndsSection(line.kind)) {
      if (walk.found) return walk;
      if (line.kind == LineKind::kBlockBegin) {
        walk.insertAt = line.begin;
      } else if (SameName(line.name, name)) {
        walk.found = true;
        walk.insertAt = line.end;
      }
    } else if (walk.found && HoldsKey(line.kind)) {
      // New keys go after the last line that holds a key, with or without a
      // value: a set that gives a key line its value must not move where
      // the next new key goes, or edits made one at a time and edits made
      // together would place it differently.
      walk.insertAt = line.end;
      if (!visit(line)) return walk;
    }
  }
  return walk;
}

}  // namespace

CPlace Locate(std::string_view bytes, std::string_view section, std::string_view key) {
  CPlace place;
  place.section = WalkSection(bytes, section, [&](const CLine& line) {
    if (!SameName(line.name, key)) return true;
    place.found = true;
    place.keyOnly = line.kind == LineKind::kKeyOnly;
    place.valueBegin = line.valueBegin;
    place.valueEnd = line.valueEnd;
    return false;
  });
  return place;
}

void ForEachProfileEntryLine(std::string_view bytes, std::string_view section,
                             const EntryLineVisitor& visit) {
  WalkSection(bytes, Trim(section), [&](const CLine& line) {
    if (line.kind == LineKind::kKeyOnly) {
      visit(line.name, std::nullopt);
    } else {
      visit(line.name, Unquote(line.StoredValue(bytes)));
    }
    return true;
  });
}

std::optional<std::string_view> FindProfileValue(std::string_view bytes, std::string_view section,
                                                 std::string_view key) {
  const CPlace place = Locate(bytes, Trim(section), Trim(key));
  if (!place.found || place.keyOnly) return std::nullopt;
  return Unquote(bytes.substr(place.valueBegin, place.valueEnd - place.valueBegin));
}

}  // namespace velkfile::profile
