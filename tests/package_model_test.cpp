// Model tests on random package files: the whole-package read gives what
// the operations give one by one, after any sequence of writes through
// them; and the lines the checker says reads pass over are passed over.

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "profile/line_reader.h"
#include "profile/names.h"
#include "support/checker_repeats.h"
#include "support/package_generator.h"
#include "support/test_support.h"
#include "velkfile/Package.h"
#include "velkfile/PackageLayout.h"
#include "velkfile/VELKFile.h"

namespace {

using velkfile::FieldState;
using velkfile::Finding;
using velkfile::FindingKind;
using velkfile::PackageBinding;
using velkfile::PackageContents;
using velkfile::PackageField;
using velkfile::testing::CPackageGenerator;
using velkfile::testing::FileTest;
using velkfile::testing::FromArray;
using velkfile::testing::MessageBoxRecorder;
using velkfile::testing::ReadBytes;
using velkfile::testing::ToArray;
using velkfile::testing::WriteBytes;
namespace layout = velkfile::layout;

// Seeds 1 to 400 each give one package to both checker tests; the trace names the seed, so a
// failure points to the package that caused it.
constexpr std::uint32_t kFiles = 400;
// Every write saves and syncs the file, so fewer files take writes.
constexpr std::uint32_t kWrittenFiles = 150;
// Makes five comparisons a file: one of the package as generated, then one after each of four
// writes.
constexpr unsigned kWritesPerFile = 4;
// Counts up to this that the file could hold are listed by GetPropList in
// the test; beyond it the array alone would take gigabytes.
constexpr unsigned kListableCount = 100000;

// Text outputs start as this, so an operation that leaves its output alone looks different from
// one that sets it to an empty text.
const char* const kPreset = "old";

// What a text read gives: its result and its output, preset to kPreset.
struct TextRead {
  int result;
  std::string out;
};

TextRead ReadText(const std::function<int(CStringA&)>& read) {
  CStringA out(kPreset);
  const int result = read(out);
  return {result, std::string(out.View())};
}

// What the operation must give for `field`: the value and its length when
// stored, 0 and the preset when empty, `absentResult` and the preset (or a
// derived name) when absent.
TextRead ExpectedText(const PackageField& field, int absentResult,
                      const std::string& derived = "") {
  // Absent leaves the switch for the return below, since it alone depends on the caller. With
  // absentResult 7, a stored "Water" gives {5, "Water"}, an empty field {0, "old"} and an absent
  // one {7, "old"}.
  switch (field.state) {
    case FieldState::kStored:
      return {static_cast<int>(field.value.size()), std::string(field.value)};
    case FieldState::kEmpty:
      return {0, kPreset};
    case FieldState::kAbsent:
      break;
  }
  // An empty `derived` means that there is no derived name, and the preset must then survive.
  return {absentResult, derived.empty() ? kPreset : derived};
}

void ExpectText(const char* what, const PackageField& field, int absentResult,
                const std::function<int(CStringA&)>& read, const std::string& derived = "") {
  SCOPED_TRACE(what);
  const TextRead expected = ExpectedText(field, absentResult, derived);
  const TextRead actual = ReadText(read);
  EXPECT_EQ(actual.result, expected.result);
  EXPECT_EQ(actual.out, expected.out);
}

// Callers spell out the type, as in ExpectNumber<int>: a lambda is not a std::function, so
// deduction through `read` would fail.
template <typename Number>
void ExpectNumber(const char* what, const PackageField& field, Number value,
                  const std::function<int(Number&)>& read) {
  SCOPED_TRACE(what);
  Number out = 99;
  const int result = read(out);
  const bool stored = field.state == FieldState::kStored;
  // The result is the length of the stored text, not its number: "12abc" returns 5 and puts 12 in
  // the output. An empty or absent field must leave the 99 in place.
  EXPECT_EQ(result, stored                              ? static_cast<int>(field.value.size())
                    : field.state == FieldState::kEmpty ? 0
                                                        : 7);
  EXPECT_EQ(out, stored ? value : Number{99});
}

void ExpectBinding(CVELKFile& file, const std::string& property, const PackageBinding& binding) {
  const CStringA name{std::string_view(property)};
  ExpectText("ReadPropCalcRotnName", binding.routine, 7,
             [&](CStringA& out) { return file.ReadPropCalcRotnName(name, out); });
  ExpectText("ReadPropCalcRotnObjDispName", binding.display, 0,
             [&](CStringA& out) { return file.ReadPropCalcRotnObjDispName(name, out); });
}

// Searches by position because index and position can differ: with an absurd count the contents
// list just the positions present. The pointer goes into `contents` and is good no longer than its
// list; null means that the position is not listed.
const velkfile::PackageProperty* PropertyAt(const PackageContents& contents, unsigned position) {
  for (const auto& property : contents.properties) {
    if (property.position == position) return &property;
  }
  return nullptr;
}

void ExpectList(CVELKFile& file, const PackageContents& contents) {
  // With three old elements, clearing, shrinking, growing and leaving the array alone all look
  // different.
  const std::vector<std::string> preset = {"p0", "p1", "p2"};
  const PackageField& count = contents.propertyCount;
  const unsigned value = contents.propertyCountValue;
  const bool countStored = count.state == FieldState::kStored;
  if (countStored && !contents.countAbsurd && value > kListableCount) return;
  CStringArray names = ToArray(preset);
  const int result = file.GetPropList(names);
  std::vector<std::string> expected = preset;
  // Stays 0 for an absent, empty, absurd or zero count, and for a list that an empty name stops.
  int expectedResult = 0;
  // An absent count empties the array, whereas an empty one leaves p0, p1 and p2 in it.
  if (count.state == FieldState::kAbsent) expected.clear();
  // A count the whole read calls absurd is refused, the array untouched.
  if (countStored && !contents.countAbsurd) {
    // Resizing keeps old elements where no name is stored: a count of 3 with A and C at positions
    // 1 and 3 gives "A", "p1", "C". A count of 5 would add two empty texts at the end.
    expected.resize(value);
    for (const auto& property : contents.properties) {
      // An empty name ends the reading: with listStopsAt 2, position 1 is still taken over but
      // position 3 is not, even though the contents list it.
      const bool read = contents.listStopsAt == 0 || property.position < contents.listStopsAt;
      if (read && property.name.state == FieldState::kStored) {
        // Positions start at 1. The index stays inside the array because, with a count that is not
        // absurd, no position above the count is listed.
        expected[property.position - 1] = property.name.value;
      }
    }
    // The return value tells of the last position alone: the length of its name, such as 8 for
    // "Methanol", or 7 if none is stored, whatever came before it. For a count of 0 this finds
    // nothing, and the check below leaves the result at 0.
    const auto* last = PropertyAt(contents, value);
    if (value != 0 && contents.listStopsAt == 0) {
      const bool stored = last != nullptr && last->name.state == FieldState::kStored;
      expectedResult = stored ? static_cast<int>(last->name.value.size()) : 7;
    }
  }
  EXPECT_EQ(result, expectedResult);
  EXPECT_EQ(FromArray(names), expected);
}

// With no `backup`, the copy into a backup file is left out.
void ExpectBlock(CVELKFile& file, const PackageContents& contents, const std::string& backup) {
  // The old element must stay in front, because ReadBKPContents appends to the array.
  CStringArray lines = ToArray({"x"});
  // A package without a block must give 1 as well; it just adds no lines.
  EXPECT_EQ(file.ReadBKPContents(lines), 1);
  std::vector<std::string> expected = {"x"};
  expected.insert(expected.end(), contents.block.lines.begin(), contents.block.lines.end());
  EXPECT_EQ(FromArray(lines), expected);
  EXPECT_EQ(file.IsBKPStuffEmpty(), contents.block.empty ? 1 : 0);
  if (backup.empty()) return;
  EXPECT_EQ(file.CreateBKPFile(CStringA(backup.c_str())), 1);
  std::string copied;
  for (const std::string_view line : contents.block.lines) {
    // The copy ends a line at its first zero byte, so "a\0b" becomes "a" and a CR LF. Without a
    // zero byte find gives npos, and substr keeps the whole line.
    copied += std::string(line.substr(0, line.find('\0'))) + "\r\n";
  }
  EXPECT_EQ(ReadBytes(backup), copied);
}

// Every read operation against the whole-package read of the same file.
void ExpectOperationsAgree(const std::string& path, const PackageContents& contents,
                           const std::string& backup) {
  CVELKFile file(path.c_str());
  ExpectNumber<int>("ReadObjectType", contents.objectType, contents.objectTypeValue,
                    [&](int& out) { return file.ReadObjectType(out); });
  // An absent name returns 7 and yet changes the output when a name can be derived from the path.
  ExpectText(
      "ReadPropPkgName", contents.name, 7, [&](CStringA& out) { return file.ReadPropPkgName(out); },
      contents.derivedName);
  ExpectText("ReadPropPkgDesc", contents.description, 7,
             [&](CStringA& out) { return file.ReadPropPkgDesc(out); });
  ExpectNumber<unsigned>("ReadNoOfProperties", contents.propertyCount, contents.propertyCountValue,
                         [&](unsigned& out) { return file.ReadNoOfProperties(out); });
  ExpectList(file, contents);
  for (const auto& property : contents.properties) {
    // An absent or empty name gives no section to ask for, so there is no binding to compare.
    if (property.name.state != FieldState::kStored) continue;
    const std::string name(property.name.value);
    SCOPED_TRACE("property " + name);
    ExpectBinding(file, name, property.binding);
  }
  // The flash reads swap the property reads' results for an absent value: 0 for the routine and 7
  // for the display name.
  ExpectText("ReadFlashCalcRotnName", contents.flash.routine, 0,
             [&](CStringA& out) { return file.ReadFlashCalcRotnName(out); });
  ExpectText("ReadFlashCalcRotnObjDispName", contents.flash.display, 7,
             [&](CStringA& out) { return file.ReadFlashCalcRotnObjDispName(out); });
  ExpectBlock(file, contents, backup);
}

// The file's lines as the reader numbers them, each with where it starts;
// the line syntax itself is the line reader's own test.
struct NumberedLine {
  std::string text;
  std::size_t begin;
};

// Line n is element n - 1. Each text is a copy, so the lines stay good after `bytes` is gone.
std::vector<NumberedLine> NumberedLines(std::string_view bytes) {
  std::vector<NumberedLine> lines;
  velkfile::profile::CLineReader reader(bytes);
  velkfile::profile::CLine line;
  while (reader.Next(line)) lines.push_back({std::string(line.text), line.begin});
  return lines;
}

// Lowers ASCII letters alone, so the locale plays no part: " Object Type " becomes "object type".
std::string Folded(std::string_view text) {
  text = velkfile::profile::Trim(text);
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return folded;
}

// A field's line is the entry of its key, or a line that holds only the key.
void ExpectLineHolds(const std::vector<NumberedLine>& lines, const PackageField& field,
                     std::string_view key) {
  if (field.line == 0) return;
  SCOPED_TRACE(std::string(key) + " on line " + std::to_string(field.line));
  // Leaves this helper before the index below could run past the lines; the caller still goes on
  // to its next field.
  ASSERT_LE(static_cast<std::size_t>(field.line), lines.size());
  const std::string& line = lines[static_cast<std::size_t>(field.line - 1)].text;
  // Without a "=" find gives npos, and the whole line is taken as the key. " object type = 5"
  // folds to "object type", as the key itself does.
  EXPECT_EQ(Folded(line.substr(0, line.find('='))), Folded(key)) << line;
}

// `bytes` must be the very text that `contents` was read from, since a write in between can move
// the lines.
void ExpectLinesHoldTheirFields(const std::string& bytes, const PackageContents& contents) {
  const std::vector<NumberedLine> lines = NumberedLines(bytes);
  ExpectLineHolds(lines, contents.objectType, layout::kObjectTypeKey);
  ExpectLineHolds(lines, contents.name, layout::kPackageNameKey);
  ExpectLineHolds(lines, contents.description, layout::kPackageDescriptionKey);
  ExpectLineHolds(lines, contents.propertyCount, layout::kPropertyCountKey);
  for (const auto& property : contents.properties) {
    ExpectLineHolds(lines, property.name, layout::PropertyKey(property.position));
    ExpectLineHolds(lines, property.binding.routine, layout::kCalcRoutineKey);
    ExpectLineHolds(lines, property.binding.display, layout::kObjectDisplayNameKey);
  }
  ExpectLineHolds(lines, contents.flash.routine, layout::kCalcRoutineKey);
  ExpectLineHolds(lines, contents.flash.display, layout::kObjectDisplayNameKey);
  // Markers are compared as they stand, without the trimming and folding that keys get.
  if (contents.block.beginLine != 0) {
    EXPECT_EQ(lines[static_cast<std::size_t>(contents.block.beginLine - 1)].text,
              layout::kBlockBeginLine);
  }
  if (contents.block.endLine != 0) {
    EXPECT_EQ(lines[static_cast<std::size_t>(contents.block.endLine - 1)].text,
              layout::kBlockEndLine);
  }
}

class PackageModelTest : public FileTest {
 protected:
  std::string Path() const { return File("Model.pkg"); }
  std::string Backup() const { return File("Model.bkp"); }

  // The contents own their text, so they stay good after the file is rewritten. A failed read is
  // recorded but does not stop the caller.
  PackageContents ReadAll() {
    PackageContents contents;
    EXPECT_TRUE(velkfile::ReadPackage(Path(), contents)) << velkfile::LastFailure().message;
    return contents;
  }

  // One of the ten writes, with random arguments.
  void WriteOne(CPackageGenerator& generator) {
    CVELKFile file(Path().c_str());
    // The arguments are drawn before the operation is chosen, whether it uses them or not. Moving
    // a draw changes which writes a seed gives.
    const CStringA value{std::string_view(generator.Value())};
    const CStringA property{std::string_view(generator.PropertyName())};
    std::vector<std::string> names;
    for (unsigned i = generator.Below(4); i > 0; --i) names.push_back(generator.PropertyName());
    CStringArray array = ToArray(names);
    switch (generator.Below(10)) {
      case 0:
        // The cast comes before the subtraction to keep it signed, so that types below zero are
        // written too.
        file.WriteObjectType(static_cast<int>(generator.Below(200)) - 100);
        break;
      case 1:
        file.WritePropPkgName(value);
        break;
      case 2:
        file.WritePropPkgDesc(value);
        break;
      case 3:
        // The count is written without regard to the names in the file, so the two can disagree
        // afterwards.
        file.WriteNoOfProperties(generator.Below(6));
        break;
      case 4:
        file.WritePropNames(array);
        break;
      case 5:
        file.WritePropCalcRotnName(property, value);
        break;
      case 6:
        file.WritePropCalcRotnObjDispName(property, value);
        break;
      case 7:
        file.WriteFlashCalcRotnName(value);
        break;
      case 8:
        file.WriteFlashCalcRotnObjDispName(value);
        break;
      default:
        file.WriteBKPContents(array);
        break;
    }
  }
};

TEST_F(PackageModelTest, TheWholeReadGivesWhatEachOperationGivesAfterAnyWrites) {
  // Lives through the whole test, so the check at its end covers every read and write.
  const MessageBoxRecorder boxes;
  for (std::uint32_t seed = 1; seed <= kWrittenFiles; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    CPackageGenerator generator(seed);
    WriteBytes(Path(), generator.Package());
    for (unsigned step = 0; step <= kWritesPerFile; ++step) {
      SCOPED_TRACE("after " + std::to_string(step) + " writes");
      const PackageContents contents = ReadAll();
      // The backup copy is made for the first and the last comparison, so twice a file rather than
      // five times.
      const bool copyBlock = step == 0 || step == kWritesPerFile;
      ExpectOperationsAgree(Path(), contents, copyBlock ? Backup() : "");
      ExpectLinesHoldTheirFields(ReadBytes(Path()), contents);
      // A fatal failure in a helper ends just that helper, so the loop has to look for it here to
      // stop at the first file that disagrees.
      if (HasFailure()) return;
      WriteOne(generator);
    }
  }
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{});
}

// Everything a read gives, line numbers included, as one text that a test
// can compare and print.
std::string Describe(const PackageContents& c) {
  // A member added to the contents has to be added here as well, or the tests that compare these
  // texts will not notice it change.
  std::string text;
  const auto field = [&text](const char* what, const PackageField& f) {
    text += std::string(what) + "=" + std::to_string(static_cast<int>(f.state)) + ":" +
            std::string(f.value) + "@" + std::to_string(f.line) + "\n";
  };
  field("type", c.objectType);
  field("name", c.name);
  field("description", c.description);
  field("count", c.propertyCount);
  text += "derived=" + c.derivedName + " absurd=" + std::to_string(c.countAbsurd) +
          " stops=" + std::to_string(c.listStopsAt) + "\n";
  for (const auto& property : c.properties) {
    text += "position " + std::to_string(property.position) + "\n";
    field(" name", property.name);
    field(" routine", property.binding.routine);
    field(" display", property.binding.display);
  }
  field("flash routine", c.flash.routine);
  field("flash display", c.flash.display);
  text += "block " + std::to_string(c.block.present) + std::to_string(c.block.ended) +
          std::to_string(c.block.empty) + " " + std::to_string(c.block.beginLine) + "-" +
          std::to_string(c.block.endLine) + "\n";
  for (const std::string_view line : c.block.lines) text += " |" + std::string(line) + "\n";
  return text;
}

// The bytes with line `number` (1-based, as the reader counts) turned into
// a comment, its line end kept.
std::string CommentedOut(const std::string& bytes, int number) {
  // `number` must be a line that exists: the index is not checked, and 0 would wrap round to a
  // huge one.
  const std::size_t begin = NumberedLines(bytes)[static_cast<std::size_t>(number - 1)].begin;
  return bytes.substr(0, begin) + ";" + bytes.substr(begin);
}

// A duplicate key belongs here because the first key of its name decides the value.
bool ReadsPassOver(FindingKind kind) {
  return kind == FindingKind::kUnreadableLine || kind == FindingKind::kEntryOutsideSection ||
         kind == FindingKind::kDuplicateKey;
}

// Lines of entries that the read found: each decides what its field reads.
std::vector<int> FieldLines(const PackageContents& c) {
  // A line can be listed twice, as when a property named Flash shares its section with the flash
  // calculation; the same check then runs again.
  std::vector<int> lines = {c.objectType.line,    c.name.line,          c.description.line,
                            c.propertyCount.line, c.flash.routine.line, c.flash.display.line};
  for (const auto& property : c.properties) {
    lines.insert(lines.end(), {property.name.line, property.binding.routine.line,
                               property.binding.display.line});
  }
  // Zeros come from keys that were not found, and CommentedOut cannot take them.
  lines.erase(std::remove(lines.begin(), lines.end(), 0), lines.end());
  return lines;
}

TEST_F(PackageModelTest, TheCheckersLinesAreTheReadersLines) {
  for (std::uint32_t seed = 1; seed <= kFiles; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    CPackageGenerator generator(seed);
    const std::string bytes = generator.Package();
    WriteBytes(Path(), bytes);
    const std::string original = Describe(ReadAll());
    std::vector<Finding> findings;
    ASSERT_TRUE(velkfile::CheckPackage(Path(), findings));
    for (const Finding& finding : findings) {
      if (!ReadsPassOver(finding.kind)) continue;
      SCOPED_TRACE(finding.message + " on line " + std::to_string(finding.line));
      // Starts from the generated bytes, so commented-out lines do not add up from one finding to
      // the next.
      WriteBytes(Path(), CommentedOut(bytes, finding.line));
      EXPECT_EQ(Describe(ReadAll()), original);
    }
    // The loop above can leave a line commented out in the file, so the bytes are put back before
    // the field lines are read.
    WriteBytes(Path(), bytes);
    for (const int line : FieldLines(ReadAll())) {
      SCOPED_TRACE("field line " + std::to_string(line));
      WriteBytes(Path(), CommentedOut(bytes, line));
      // Holds even when a later duplicate with the same value takes over, because the line number
      // in the description moves, say from "@3" to "@4".
      EXPECT_NE(Describe(ReadAll()), original);
    }
    if (HasFailure()) return;
  }
}

// The repeats the checker reports, and the found values it says read as
// absent, against the profile reader's own scan of every line.
TEST_F(PackageModelTest, TheCheckersRepeatsAreTheReadersRepeats) {
  for (std::uint32_t seed = 1; seed <= kFiles; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    CPackageGenerator generator(seed);
    const std::string bytes = generator.Package();
    WriteBytes(Path(), bytes);
    std::vector<Finding> findings;
    ASSERT_TRUE(velkfile::CheckPackage(Path(), findings));
    // An empty text means agreement. The loop does not stop at a difference, so each seed that has
    // one is reported.
    EXPECT_EQ(velkfile::testing::CCheckerRepeats(bytes, findings).Disagreement(), "");
  }
}

}  // namespace
