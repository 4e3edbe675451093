#include "profile/run_edit.h"

#include <vector>

#include "profile/line_reader.h"
#include "profile/names.h"
#include "profile/splicer.h"

namespace velkfile::profile {
namespace {

// Where the run's keys stand: the stored values of the keys the section
// holds, in order, and where the keys it lacks go.
struct CRunPlaces {
  bool sectionFound = false;
  std::size_t insertAt = 0;  // after the section's last entry; else where a new section goes
  std::vector<std::pair<std::size_t, std::size_t>> values;  // value begin and end of key i
};

bool MovesPastSection(CLineReader& reader, const CRun& run, CRunPlaces& places) {
  CLine line;
  while (reader.Next(line)) {
    if (line.kind == LineKind::kBlockBegin) places.insertAt = line.begin;
    if (line.kind == LineKind::kSection && SameName(line.name, run.section)) {
      places.sectionFound = true;
      places.insertAt = line.end;
      return true;
    }
  }
  return false;
}

// False for a layout the pass does not take.
bool FindPlaces(std::string_view bytes, const CRun& run, CRunPlaces& places) {
  places.insertAt = bytes.size();
  CLineReader reader(bytes);
  if (!MovesPastSection(reader, run, places)) return true;
  CLine line;
  while (places.values.size() < run.count && reader.Next(line)) {
    if (EndsSection(line.kind)) break;
    if (line.kind == LineKind::kBlank || line.kind == LineKind::kComment ||
        line.kind == LineKind::kOther) {
      continue;
    }
    if (line.kind != LineKind::kEntry) return false;
    places.insertAt = line.end;
    if (!run.mayBeKey(line.name)) continue;
    if (!SameName(line.name, run.key(places.values.size()))) return false;
    places.values.emplace_back(line.valueBegin, line.valueEnd);
  }
  return true;
}

}  // namespace

std::optional<CRunResult> SetRunInOnePass(std::string_view bytes, const CRun& run) {
  CRunPlaces places;
  if (!FindPlaces(bytes, run, places)) return std::nullopt;
  CRunResult result;
  const bool sectionStorable = IsStorableSection(run.section);
  while (sectionStorable && result.stored < run.count &&
         IsStorableKeyAndValue(run.key(result.stored), run.value(result.stored))) {
    ++result.stored;
  }
  result.bytes.reserve(bytes.size() + bytes.size() / 8 + 64);
  const Writer keep = [&result](std::string_view piece) {
    result.bytes += piece;
    return true;
  };
  CSplicer out(bytes, LineEndStyleOf(bytes), keep);
  const std::size_t found = std::min(result.stored, places.values.size());
  for (std::size_t i = 0; i < found; ++i) {
    const auto [begin, end] = places.values[i];
    if (Unquote(bytes.substr(begin, end - begin)) == run.value(i)) continue;
    out.CopyUpTo(begin, end);
    out.AppendValue(run.value(i));
    result.changed = true;
  }
  if (result.stored > found) {
    out.CopyUpTo(places.insertAt, places.insertAt);
    out.StartLine();
    if (!places.sectionFound) out.AppendHeaderLine(Trim(run.section));
    for (std::size_t i = found; i < result.stored; ++i)
      out.AppendEntryLine(run.key(i), run.value(i));
    result.changed = true;
  }
  out.Finish();
  if (!result.changed) result.bytes.clear();
  return result;
}

}  // namespace velkfile::profile
