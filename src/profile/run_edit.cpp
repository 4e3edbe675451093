#include "profile/run_edit.h"

#include "profile/line_reader.h"
#include "profile/names.h"
#include "profile/splicer.h"

namespace velkfile::profile {
namespace {

// Moves `reader` past the header of the run's section. `insertAt` becomes
// where the keys the section lacks go: after its header, or, when there is
// no such section, where a new one goes (before the block, or at the end).
bool MovesPastSection(CLineReader& reader, const CRun& run, std::size_t& insertAt) {
  CLine line;
  while (reader.Next(line)) {
    if (line.kind == LineKind::kBlockBegin) insertAt = line.begin;
    if (line.kind == LineKind::kSection && SameName(line.name, run.section)) {
      insertAt = line.end;
      return true;
    }
  }
  return false;
}

enum class KeyLine { kFound, kSectionEnded, kOtherLayout };

// Reads the section's lines up to that of key `index`, spelt `key`, which
// must be the next of the run's keys there. Other keys' entries, blank
// lines, comments and other lines are passed by; `insertAt` follows the
// last entry. The writers' own spelling of the key is taken without
// telling the line's kind first.
KeyLine FindKeyLine(CLineReader& reader, const CRun& run, std::size_t index, std::string_view key,
                    CLine& line, std::size_t& insertAt) {
  for (;;) {
    if (reader.NextIfEntryOf(key, line)) {
      insertAt = line.end;
      return KeyLine::kFound;
    }
    if (!reader.Next(line) || EndsSection(line.kind)) return KeyLine::kSectionEnded;
    if (line.kind == LineKind::kBlank || line.kind == LineKind::kComment ||
        line.kind == LineKind::kOther) {
      continue;
    }
    if (line.kind != LineKind::kEntry) return KeyLine::kOtherLayout;
    insertAt = line.end;
    const std::size_t found = run.indexOf(line.name);
    if (found >= run.count) continue;
    return found == index ? KeyLine::kFound : KeyLine::kOtherLayout;
  }
}

}  // namespace

// One walk over the section sets the keys in turn, each key and value
// asked for once: a run can hold many thousands. A key that cannot be
// stored ends the run before its line is looked for, since the keys after
// it are not set and the lines after it cannot change where the keys
// before it stand.
std::optional<CRunResult> SetRunInOnePass(std::string_view bytes, const CRun& run) {
  CRunResult result;
  result.bytes.reserve(bytes.size() + bytes.size() / 8 + 64);
  CSplicer out(bytes, LineEndStyleOf(bytes), result.bytes);
  CLineReader reader(bytes);
  std::size_t insertAt = bytes.size();
  const bool sectionFound = MovesPastSection(reader, run, insertAt);
  bool sectionEnded = !sectionFound;
  bool inserting = false;
  const bool sectionStorable = IsStorableSection(run.section);
  for (; sectionStorable && result.stored < run.count; ++result.stored) {
    const std::size_t i = result.stored;
    const std::string_view key = run.key(i);
    const std::string_view value = run.value(i);
    if (!IsStorableKeyAndValue(key, value)) break;
    CLine line;
    if (!sectionEnded) {
      const KeyLine found = FindKeyLine(reader, run, i, key, line, insertAt);
      if (found == KeyLine::kOtherLayout) return std::nullopt;
      if (found == KeyLine::kFound) {
        if (Unquote(line.StoredValue(bytes)) == value) continue;
        out.CopyUpTo(line.valueBegin, line.valueEnd);
        out.AppendValue(value);
        result.changed = true;
        continue;
      }
      sectionEnded = true;
    }
    if (!inserting) {
      out.CopyUpTo(insertAt, insertAt);
      out.StartLine();
      if (!sectionFound) out.AppendHeaderLine(Trim(run.section));
      inserting = true;
    }
    out.AppendEntryLine(key, value);
    result.changed = true;
  }
  out.Finish();
  if (!result.changed) result.bytes.clear();
  return result;
}

}  // namespace velkfile::profile
