/*
 * Builds a random package as a list of lines and joins them into bytes at the end. Package() runs
 * the steps in file order: header, property list, a section for each listed name, stray lines,
 * then the block. The names that AddPropertyList collects are what AddBindings makes sections for.
 * Every random choice draws from the one engine m_random, so within one build the same seed and
 * the same calls give the same files, and adding or moving a draw changes all that follows it.
 */
#include "support/package_generator.h"

#include <algorithm>
#include <string_view>

#include "velkfile/PackageLayout.h"

namespace velkfile::testing {
namespace {

namespace layout = velkfile::layout;

// Water and Density stand here twice, so each comes up in 2 of 17 draws. That makes repeated
// property names, and with them repeated sections, more frequent.
const char* const kWords[] = {"Water", "Ethanol", "Methanol", "Density", "Enthalpy", "Ideal",
                              "Flash", "a b",     "x",        "Invalid", "invalid",  "12",
                              "-7",    "12abc",   "Name.ext", "Water",   "Density"};

std::string Bracketed(std::string_view words) {
  return "[" + std::string(words) + "]";
}

}  // namespace

// The distribution includes both of its ends, hence bound - 1. The bound must be at least 1, since
// 0 - 1 would wrap to the largest unsigned value.
unsigned CPackageGenerator::Below(unsigned bound) {
  return std::uniform_int_distribution<unsigned>(0, bound - 1)(m_random);
}

std::string CPackageGenerator::Word() {
  return kWords[Below(std::size(kWords))];
}

// A name as a hand edit might spell it: in another letter case or with
// blanks around it, which reads match all the same.
std::string CPackageGenerator::Spelling(const std::string& name) {
  std::string spelt = name;
  if (OneIn(6)) {
    std::transform(spelt.begin(), spelt.end(), spelt.begin(), [this](char c) {
      // Flipping bit 0x20 switches the case of an ASCII letter: 'A' (0x41) becomes 'a' (0x61). The
      // letter test keeps other characters as they are.
      const bool flip = OneIn(2) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
      return flip ? static_cast<char>(c ^ 0x20) : c;
    });
  }
  if (OneIn(8)) spelt = " " + spelt + "\t";
  return spelt;
}

// Six of the twelve draws give a plain word; the other six give one odd form each.
std::string CPackageGenerator::Value() {
  switch (Below(12)) {
    case 0:
      return "";
    case 1:
      return layout::kAbsentSentinel;
    case 2:
      // One letter repeated 250 to 259 times.
      return std::string(250 + Below(10), static_cast<char>('a' + Below(26)));
    case 3:
      return " " + Word() + " ";
    case 4:
      return "\"" + Word() + "\"";
    case 5:
      return "'" + Word();
    default:
      return Word();
  }
}

// Twelve of the sixteen draws give a plain word. The odd ones strain the section line made from
// the name: "a]b", for one, becomes "[a]b]".
std::string CPackageGenerator::PropertyName() {
  switch (Below(16)) {
    case 0:
      return "a]b";
    case 1:
      return "";
    case 2:
      return "begin bkp file";
    case 3:
      return " Water";
    default:
      return Word();
  }
}

// Stored values as the store writes them (quoted when blank-edged or quoted
// already), or as a hand edit leaves them.
std::string CPackageGenerator::Entry(const std::string& key, const std::string& value) {
  std::string stored = value;
  // The test for an empty value comes first because front() and back() need at least one
  // character. A blank-edged value is always quoted, any other in one of ten draws.
  const bool edged = !value.empty() && (value.front() == ' ' || value.back() == ' ');
  if (edged || OneIn(10)) stored = "\"" + value + "\"";
  const char* around[] = {"=", " = ", "=\t", " ="};
  return Spelling(key) + around[Below(std::size(around))] + stored;
}

// Three of the nine draws give a number from 0 to 7; the others are empty, not a number, signed,
// followed by letters, or the largest 32-bit unsigned value.
std::string CPackageGenerator::StoredNumber() {
  switch (Below(9)) {
    case 0:
      return "";
    case 1:
      return "abc";
    case 2:
      return "-1";
    case 3:
      return "+3";
    case 4:
      return "2abc";
    case 5:
      return "4294967295";
    default:
      return std::to_string(Below(8));
  }
}

std::string CPackageGenerator::StrayLine() {
  switch (Below(8)) {
    case 0:
      return "";
    case 1:
      return "; a comment";
    case 2:
      return "just words";
    case 3:
      return "=no key";
    case 4:
      return "[unclosed";
    case 5:
      return " \t ";
    case 6:
      return Bracketed("begin bkp file");
    default:
      return Entry(Word(), Value());
  }
}

void CPackageGenerator::AddHeader(std::vector<std::string>& lines) {
  if (OneIn(8)) return;
  lines.push_back(Bracketed(Spelling(layout::kDetailsSection)));
  if (!OneIn(4))
    lines.push_back(Entry(layout::kObjectTypeKey, OneIn(3) ? Value() : StoredNumber()));
  if (!OneIn(4)) lines.push_back(Entry(layout::kPackageNameKey, Value()));
  if (!OneIn(4)) lines.push_back(Entry(layout::kPackageDescriptionKey, Value()));
  // Independent of the entry above, so the key can occur twice with different values, once, or not
  // at all.
  if (OneIn(6)) lines.push_back(Entry(layout::kPackageNameKey, Value()));
}

void CPackageGenerator::AddPropertyList(std::vector<std::string>& lines,
                                        std::vector<std::string>& names) {
  if (OneIn(8)) return;
  lines.push_back(Bracketed(Spelling(layout::kPropertiesSection)));
  const unsigned stored = Below(7);
  std::vector<std::string> entries;
  for (unsigned position = 1; position <= stored; ++position) {
    // Leaves a gap in the numbering: the position is used up, but neither an entry nor a name is
    // added.
    if (OneIn(7)) continue;
    const std::string name = OneIn(12) ? "" : PropertyName();
    names.push_back(name);
    entries.push_back(Entry(layout::PropertyKey(position), name));
    // Repeats the key with another word, which is not added to names and so gets no section on its
    // account.
    if (OneIn(12)) entries.push_back(Entry(layout::PropertyKey(position), Word()));
  }
  if (OneIn(10)) entries.push_back(Entry("Property0" + std::to_string(Below(3)), Word()));
  if (OneIn(4)) std::shuffle(entries.begin(), entries.end(), m_random);
  // One less than, equal to or one more than the highest position: 4 gives 3, 4 or 5. The sum is
  // unsigned, so 0 with a draw of 0 gives 4294967295.
  std::string count = std::to_string(stored + Below(3) - 1);
  if (OneIn(3)) count = StoredNumber();
  // A count beyond the file's lines, which no file could fill.
  if (OneIn(12)) count = std::to_string(200 + Below(100));
  // The added 1 lets the count also land after the last entry, and keeps the bound above 0 when
  // there are no entries.
  if (!OneIn(8))
    entries.insert(entries.begin() + Below(static_cast<unsigned>(entries.size()) + 1),
                   Entry(layout::kPropertyCountKey, count));
  lines.insert(lines.end(), entries.begin(), entries.end());
}

void CPackageGenerator::AddBindings(std::vector<std::string>& lines,
                                    const std::vector<std::string>& names) {
  std::vector<std::string> sections = names;
  if (!OneIn(3)) sections.push_back(layout::kFlashSection);
  for (const std::string& section : sections) {
    // A skipped name stays in the property list without a section, as an unbound property.
    if (OneIn(5) || section.empty()) continue;
    lines.push_back(Bracketed(Spelling(section)));
    if (!OneIn(4)) lines.push_back(Entry(layout::kCalcRoutineKey, Value()));
    if (!OneIn(4)) lines.push_back(Entry(layout::kObjectDisplayNameKey, Value()));
    if (OneIn(6)) lines.push_back(StrayLine());
  }
}

void CPackageGenerator::AddBlock(std::vector<std::string>& lines) {
  if (OneIn(3)) return;
  lines.push_back(OneIn(10) ? Bracketed("Begin BKP File") + " " : layout::kBlockBeginLine);
  const unsigned count = Below(4);
  for (unsigned i = 0; i < count; ++i) {
    // The begin marker can turn up again inside the block.
    lines.push_back(OneIn(5) ? StrayLine() : OneIn(6) ? layout::kBlockBeginLine : Word());
  }
  if (OneIn(5)) return;
  lines.push_back(layout::kBlockEndLine);
  if (OneIn(5)) lines.push_back(Bracketed(Word()));
  if (OneIn(5)) lines.push_back(StrayLine());
}

// Mostly CR LF, as hosts write; now and then a bare LF, a stray CR or a last
// line without a line end.
std::string CPackageGenerator::Join(const std::vector<std::string>& lines) {
  std::string bytes = OneIn(20) ? "\xEF\xBB\xBF" : "";
  const bool unix = OneIn(5);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bytes += lines[i];
    if (i + 1 == lines.size() && OneIn(4)) break;
    // An extra CR before the line end: "\r\r\n" in a CR LF file, "\r\n" in one with bare LF.
    bytes += OneIn(30) ? "\r" : "";
    bytes += unix || OneIn(20) ? "\n" : "\r\n";
  }
  return bytes;
}

std::string CPackageGenerator::Package() {
  std::vector<std::string> lines;
  if (OneIn(10)) lines.push_back(StrayLine());
  std::vector<std::string> names;
  AddHeader(lines);
  AddPropertyList(lines, names);
  AddBindings(lines, names);
  if (OneIn(4)) {
    // A section that repeats an earlier one, with keys reads never see.
    lines.push_back(
        Bracketed(Spelling(OneIn(2) ? layout::kDetailsSection : layout::kFlashSection)));
    lines.push_back(Entry(OneIn(2) ? layout::kPackageNameKey : layout::kCalcRoutineKey, Word()));
  }
  // Placed before AddBlock runs, so these lines land among the sections or at their end, not
  // inside the block that follows.
  for (unsigned i = Below(3); i > 0; --i) {
    lines.insert(lines.begin() + Below(static_cast<unsigned>(lines.size()) + 1), StrayLine());
  }
  AddBlock(lines);
  if (OneIn(40)) lines.clear();
  return Join(lines);
}

}  // namespace velkfile::testing
