/*
 * Turns the library's read results into a FieldState for the fields of a package. A read starts
 * from a preset output; whether that output moved, the result and, where those leave doubt, the
 * CPackageScan decide the state. ReadText and ToNumberField make that decision for texts and
 * numbers, while Name and Properties have cases of their own. The scan must come from the same
 * contents the library reads, or the two can disagree. ReadAll gathers the fields into one
 * PackageReading.
 */
#include "package_reader.h"

#include <velkfile/PackageLayout.h>

#include <climits>
#include <functional>

#include "command.h"
#include "library_text.h"

namespace velkfile::tool {
namespace {

// No read hands this back, since a stored value cannot hold a line feed: an
// output that still holds it was left untouched.
const char* const kUntouched = "\n";
// A read of a 7-character value cannot produce these, so they survive only
// an absent field.
constexpr int kUntouchedType = INT_MIN;
constexpr unsigned kUntouchedCount = 0x80000000U;
// The result of a read that found the field absent: the sentinel's length.
constexpr int kAbsentResult = 7;

// What a read reports for an absent field, besides leaving the output alone.
enum class AbsentResult { kSeven, kZero };

// An empty value leaves the output alone just as an absent field does, so the result has to decide
// between them. With kSeven, 0 means empty and another result means absent; with kZero the result
// is not enough, and the scan looks for an entry with an empty value.
TextField ReadText(const std::function<int(CStringA&)>& read, AbsentResult absent,
                   const CPackageScan& scan, const std::string& section, const char* key) {
  CStringA out(kUntouched);
  const int result = read(out);
  if (out != kUntouched) return {FieldState::kStored, std::string(out.View())};
  const bool empty =
      absent == AbsentResult::kSeven ? result == 0 : scan.HoldsEmptyValue(section, key);
  return {empty ? FieldState::kEmpty : FieldState::kAbsent, {}};
}

// A number read's outcome, from its result and whether its output moved.
template <typename Number>
NumberField ToNumberField(int result, Number value, Number untouched) {
  if (result == 0) return {FieldState::kEmpty, 0};
  // A stored 1234567 also gives the result 7, but it moves the output off the sentinel and is
  // reported as stored. An absent field gives 7 with the sentinel still in place.
  if (result == kAbsentResult && value == untouched) return {FieldState::kAbsent, 0};
  return {FieldState::kStored, value};
}

// Fills the slots with the sentinel before the read, so that a slot the library did not write can
// be recognised afterwards.
CStringArray PresetArray(unsigned size) {
  CStringArray names;
  names.SetSize(static_cast<INT_PTR>(size));
  for (INT_PTR i = 0; i < names.GetSize(); ++i) names.SetAt(i, kUntouched);
  return names;
}

}  // namespace

CPackageReader::CPackageReader(const std::string& path, const CPackageScan& scan)
    : m_path(path), m_file(ToLibrary(path)), m_scan(scan) {}

TextField CPackageReader::Name() {
  CStringA out(kUntouched);
  const int result = m_file.ReadPropPkgName(out);
  if (out == kUntouched) return {result == 0 ? FieldState::kEmpty : FieldState::kAbsent, {}};
  // A derived name comes with the absent field's result, which is also the
  // length of any stored 7-character name; only the file says which it was.
  const bool derived = result == kAbsentResult &&
                       !m_scan.HoldsValue(layout::kDetailsSection, layout::kPackageNameKey);
  return {derived ? FieldState::kDerived : FieldState::kStored, std::string(out.View())};
}

TextField CPackageReader::Description() {
  return ReadText([this](CStringA& out) { return m_file.ReadPropPkgDesc(out); },
                  AbsentResult::kSeven, m_scan, layout::kDetailsSection,
                  layout::kPackageDescriptionKey);
}

NumberField CPackageReader::ObjectType() {
  int type = kUntouchedType;
  const int result = m_file.ReadObjectType(type);
  return ToNumberField(result, type, kUntouchedType);
}

NumberField CPackageReader::PropertyCount() {
  unsigned count = kUntouchedCount;
  const int result = m_file.ReadNoOfProperties(count);
  return ToNumberField(result, count, kUntouchedCount);
}

std::vector<PropertyReading> CPackageReader::Properties(unsigned& listStopsAt) {
  // Set before the early return, and tested again in the loop, where a non-zero value means that
  // the list has already stopped.
  listStopsAt = 0;
  const NumberField count = PropertyCount();
  if (count.state != FieldState::kStored || count.value == 0) return {};
  if (count.value > kMaxListedProperties) {
    throw CToolFailure(m_path, "Number of Properties is " + std::to_string(count.value) +
                                   ", more than the tool lists (velkfile check tells more)");
  }
  CStringArray names = PresetArray(static_cast<unsigned>(count.value));
  // A result of 0 says that the list stopped, not where. With Property1=A, Property2 empty and
  // Property3=B, slot 1 is stored, slot 2 is untouched and empty in the scan, so listStopsAt
  // becomes 2, and slot 3, left untouched, is reported as kNotRead.
  const bool stopped = m_file.GetPropList(names) == 0;
  std::vector<PropertyReading> properties;
  for (INT_PTR i = 0; i < names.GetSize(); ++i) {
    PropertyReading property;
    property.position = static_cast<unsigned>(i + 1);
    if (names[i] != kUntouched) {
      property.name = {FieldState::kStored, std::string(names[i].View())};
      // Bindings are read only for a stored name; for other positions routine and display keep
      // their default, kNotRead.
      property.routine = Routine(property.name.text);
      property.display = Display(property.name.text);
    } else if (listStopsAt != 0) {
      property.name.state = FieldState::kNotRead;
    } else if (stopped && m_scan.HoldsEmptyValue(layout::kPropertiesSection,
                                                 layout::PropertyKey(property.position))) {
      property.name.state = FieldState::kEmpty;
      listStopsAt = property.position;
    } else {
      // An absent position does not end the list, so the loop goes on and later names can still be
      // stored.
      property.name.state = FieldState::kAbsent;
    }
    properties.push_back(property);
  }
  return properties;
}

TextField CPackageReader::Routine(const std::string& property) {
  return ReadText(
      [this, &property](CStringA& out) {
        return m_file.ReadPropCalcRotnName(ToLibrary(property), out);
      },
      AbsentResult::kSeven, m_scan, property, layout::kCalcRoutineKey);
}

TextField CPackageReader::Display(const std::string& property) {
  return ReadText(
      [this, &property](CStringA& out) {
        return m_file.ReadPropCalcRotnObjDispName(ToLibrary(property), out);
      },
      AbsentResult::kZero, m_scan, property, layout::kObjectDisplayNameKey);
}

// The absent results are the reverse of those for a property's binding: here the routine's read
// gives 0 and the display name's gives 7. With kSeven in this call, an absent routine would be
// reported as empty.
TextField CPackageReader::FlashRoutine() {
  return ReadText([this](CStringA& out) { return m_file.ReadFlashCalcRotnName(out); },
                  AbsentResult::kZero, m_scan, layout::kFlashSection, layout::kCalcRoutineKey);
}

TextField CPackageReader::FlashDisplay() {
  return ReadText([this](CStringA& out) { return m_file.ReadFlashCalcRotnObjDispName(out); },
                  AbsentResult::kSeven, m_scan, layout::kFlashSection,
                  layout::kObjectDisplayNameKey);
}

std::vector<std::string> CPackageReader::BackupLines() {
  CStringArray lines;
  if (m_file.ReadBKPContents(lines) == 0) throw CToolFailure(m_path, "cannot read the file");
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(lines.GetSize()));
  for (INT_PTR i = 0; i < lines.GetSize(); ++i) texts.emplace_back(lines[i].View());
  return texts;
}

PackageReading CPackageReader::ReadAll() {
  // Whether the block is there and closed comes from the scan, its line count from the library. A
  // throw from Properties or BackupLines gives up the whole reading.
  PackageReading package;
  package.name = Name();
  package.description = Description();
  package.objectType = ObjectType();
  package.propertyCount = PropertyCount();
  package.properties = Properties(package.listStopsAt);
  package.flashRoutine = FlashRoutine();
  package.flashDisplay = FlashDisplay();
  package.backup.present = m_scan.BlockBegin() != nullptr;
  package.backup.ended = m_scan.BlockEnd() != nullptr;
  package.backup.lines = BackupLines().size();
  return package;
}

}  // namespace velkfile::tool
