// The whole package in one load: every field as the operation that reads it
// would give it on the same bytes.

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "package/field_read.h"
#include "package/operation.h"
#include "package/package_contents.h"
#include "platform/file_system.h"
#include "profile/names.h"
#include "profile/wide_text.h"
#include "types/failure_record.h"
#include "velkfile/PackageLayout.h"

namespace velkfile {
namespace {

using profile::LineKind;

// What the field's read gives, found at `entry` (nullptr: no such key).
PackageField FieldAt(const PackageLine* entry) {
  PackageField field;
  if (entry == nullptr) return field;
  field.line = static_cast<int>(entry->number);
  const std::string_view text = AsRead(entry->value);
  if (text.empty()) {
    field.state = FieldState::kEmpty;
  } else if (text != layout::kAbsentSentinel) {
    field.state = FieldState::kStored;
    field.value = std::string(text);
  }
  return field;
}

PackageField FieldOf(const CPackageLines& lines, std::string_view section, const char* key) {
  return FieldAt(lines.Find(section, key));
}

// A name that can never be a section has no binding to a read, even where a
// hand-edited file holds a header that trims or folds to it.
PackageBinding BindingOf(const CPackageLines& lines, std::string_view section) {
  PackageBinding binding;
  if (!profile::IsStorableSection(section)) return binding;
  const std::uint32_t header = lines.SectionLine(section);
  binding.routine = FieldAt(lines.FindIn(header, layout::kCalcRoutineKey));
  binding.display = FieldAt(lines.FindIn(header, layout::kObjectDisplayNameKey));
  return binding;
}

int LeadingIntegerOf(const PackageField& field) {
  return field.state == FieldState::kStored ? LeadingInteger(field.value.c_str()) : 0;
}

// The name keys that reads of Property1, Property2, ... find, by position.
// Reads find one key per spelling, and every spelling of a position folds
// to the same name, so each position has one entry at most.
std::vector<std::pair<unsigned, const PackageLine*>> NameEntries(const CPackageLines& lines,
                                                                 unsigned count) {
  std::vector<std::pair<unsigned, const PackageLine*>> entries;
  for (const PackageLine* entry : lines.EntriesOf(layout::kPropertiesSection)) {
    const unsigned position = layout::PropertyPosition(entry->name);
    if (position != 0 && position <= count) entries.emplace_back(position, entry);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

PackageProperty PropertyAt(const CPackageLines& lines, unsigned position,
                           const PackageLine* entry) {
  PackageProperty property;
  property.position = position;
  property.name = FieldAt(entry);
  if (property.name.state == FieldState::kStored) {
    property.binding = BindingOf(lines, property.name.value);
  }
  return property;
}

// Positions 1 to the count. A count that no file of this many lines could
// fill lists the positions present, so that it costs no more than the file.
void ReadProperties(const CPackageLines& lines, PackageContents& contents) {
  if (contents.propertyCount.state != FieldState::kStored) return;
  const unsigned count = contents.propertyCountValue;
  const auto entries = NameEntries(lines, count);
  contents.countAbsurd = count > lines.Lines().size();
  if (contents.countAbsurd) {
    for (const auto& [position, entry] : entries) {
      contents.properties.push_back(PropertyAt(lines, position, entry));
    }
  } else {
    std::vector<const PackageLine*> byPosition(std::size_t{count} + 1, nullptr);
    for (const auto& [position, entry] : entries) byPosition[position] = entry;
    contents.properties.reserve(count);
    for (unsigned position = 1; position <= count; ++position) {
      contents.properties.push_back(PropertyAt(lines, position, byPosition[position]));
    }
  }
  for (const PackageProperty& property : contents.properties) {
    if (property.name.state == FieldState::kEmpty) {
      contents.listStopsAt = property.position;
      break;
    }
  }
}

PackageBlock BlockOf(const CPackageLines& lines) {
  PackageBlock block;
  block.beginLine = static_cast<int>(lines.BlockBegin());
  block.endLine = static_cast<int>(lines.BlockEnd());
  block.present = block.beginLine != 0;
  block.ended = block.endLine != 0;
  for (const PackageLine& line : lines.Lines()) {
    if (line.kind == LineKind::kBlockLine) block.lines.emplace_back(line.text);
  }
  // After a begin marker on the last line no line is the end marker, so
  // IsBKPStuffEmpty calls that block not empty.
  block.empty = !block.present || (block.ended && block.lines.empty());
  return block;
}

// A FIFO, device or directory where the package belongs is told apart from a
// file that failed to read, whatever error the open gave for it; a file too
// large to load is no full disk, whatever the system calls its error.
Failure ReadFailure(const std::string& path, const platform::IoStatus& status) {
  if (status.error == platform::kFileTooLargeError) {
    return detail::LibraryFailure(ErrorCode::kOutOfMemory, path,
                                  "larger than any package could be, so it is not read");
  }
  Failure failure = detail::SystemFailure(status, ErrorCode::kReadError, "cannot read");
  platform::FileKind kind = platform::FileKind::kMissing;
  const bool looked = platform::Inspect(path, kind).ok();
  if (looked && (kind == platform::FileKind::kDirectory || kind == platform::FileKind::kOther)) {
    failure.code = ErrorCode::kNotRegularFile;
    failure.message = "cannot read " + path + ": not a regular file";
  }
  return failure;
}

}  // namespace

bool WithPackageLines(
    const std::string& path,
    const std::function<void(std::string_view bytes, const CPackageLines& lines)>& use) {
  if (RefusesPath(path)) return false;
  try {
    std::string bytes;
    if (const platform::IoStatus status = platform::ReadWholeFile(path, bytes); !status.ok()) {
      detail::RecordFailure(ReadFailure(path, status));
      return false;
    }
    // A UTF-16 file is read as its text in the narrow encoding, as field
    // reads read it.
    bytes = profile::ToReadableText(std::move(bytes));
    use(bytes, CPackageLines(bytes));
  } catch (const std::bad_alloc&) {
    detail::RecordFailure(
        detail::LibraryFailure(ErrorCode::kOutOfMemory, path, "not enough memory to read it"));
    return false;
  } catch (const std::length_error&) {
    detail::RecordFailure(
        detail::LibraryFailure(ErrorCode::kOutOfMemory, path, "too large to read as a package"));
    return false;
  }
  detail::ClearLastFailure();
  return true;
}

PackageContents ContentsOf(const std::string& path, const CPackageLines& lines) {
  PackageContents contents;
  contents.objectType = FieldOf(lines, layout::kDetailsSection, layout::kObjectTypeKey);
  contents.objectTypeValue = LeadingIntegerOf(contents.objectType);
  contents.name = FieldOf(lines, layout::kDetailsSection, layout::kPackageNameKey);
  if (contents.name.state == FieldState::kAbsent) {
    contents.derivedName = std::string(NameFromPath(CStringA(std::string_view(path))).View());
  }
  contents.description = FieldOf(lines, layout::kDetailsSection, layout::kPackageDescriptionKey);
  contents.propertyCount = FieldOf(lines, layout::kPropertiesSection, layout::kPropertyCountKey);
  contents.propertyCountValue = static_cast<unsigned>(LeadingIntegerOf(contents.propertyCount));
  ReadProperties(lines, contents);
  contents.flash = BindingOf(lines, layout::kFlashSection);
  contents.block = BlockOf(lines);
  return contents;
}

bool ReadPackage(const std::string& path, PackageContents& contents) {
  return WithPackageLines(path, [&](std::string_view, const CPackageLines& lines) {
    contents = ContentsOf(path, lines);
  });
}

}  // namespace velkfile
