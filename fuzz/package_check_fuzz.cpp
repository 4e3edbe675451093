// Any bytes as a package file: the lines the whole-package read and the
// checker work from find every entry exactly as the profile reader's own
// scan finds it, and a line the checker says reads pass over can be turned
// into a comment without changing anything a read gives.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "package/package_contents.h"
#include "package/package_lines.h"
#include "profile/entry_scan.h"
#include "profile/line_reader.h"

namespace {

using velkfile::CPackageLines;
using velkfile::Finding;
using velkfile::FindingKind;
using velkfile::PackageContents;
using velkfile::PackageField;
using velkfile::PackageLine;
using velkfile::profile::LineKind;

// A path with a directory and an extension, so that a name is derived.
const std::string kPath = "/fuzz/Water.pkg";
// Findings re-checked per input: each costs a read of the whole input.
constexpr std::size_t kMostCommentedOut = 8;

// Names the failed check's line, so that a finding says which property broke.
void Check(bool condition, unsigned line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %u\n", line);
  std::abort();
}

void CheckEntriesAgainstTheReader(std::string_view bytes, const CPackageLines& lines) {
  std::string_view header;
  bool underHeader = false;
  for (const PackageLine& line : lines.Lines()) {
    if (line.kind == LineKind::kSection) {
      header = line.name;
      underHeader = true;
    } else if (line.kind == LineKind::kBlockBegin) {
      underHeader = false;
    }
    if (!underHeader || (line.kind != LineKind::kEntry && line.kind != LineKind::kKeyOnly)) {
      continue;
    }
    const auto read = velkfile::profile::FindProfileValue(bytes, header, line.name);
    const PackageLine* found = lines.Find(header, line.name);
    // A line with only the key is found, and reads as absent.
    const bool foundValue = found != nullptr && found->kind == LineKind::kEntry;
    Check(foundValue == read.has_value());
    Check(!foundValue || found->value == *read);
    Check((found == &line) == line.reachable);
    Check(line.repeats == 0 || found == &lines.Line(line.repeats));
  }
}

void AddField(std::string& text, const PackageField& field) {
  text += std::to_string(static_cast<int>(field.state)) + std::string(field.value) + "@" +
          std::to_string(field.line) + "\n";
}

// Everything a read gives, line numbers included.
std::string Describe(const PackageContents& c) {
  std::string text = c.derivedName + "\n" + std::to_string(c.objectTypeValue) + " " +
                     std::to_string(c.propertyCountValue) + " " + std::to_string(c.countAbsurd) +
                     " " + std::to_string(c.listStopsAt) + "\n";
  for (const PackageField* field : {&c.objectType, &c.name, &c.description, &c.propertyCount,
                                    &c.flash.routine, &c.flash.display}) {
    AddField(text, *field);
  }
  for (const auto& property : c.properties) {
    text += std::to_string(property.position) + "\n";
    AddField(text, property.name);
    AddField(text, property.binding.routine);
    AddField(text, property.binding.display);
  }
  text += std::to_string(c.block.present) + std::to_string(c.block.ended) +
          std::to_string(c.block.empty) + std::to_string(c.block.beginLine) + " " +
          std::to_string(c.block.endLine) + "\n";
  for (const std::string_view line : c.block.lines) text += std::string(line) + "\n";
  return text;
}

bool ReadsPassOver(FindingKind kind) {
  return kind == FindingKind::kUnreadableLine || kind == FindingKind::kEntryOutsideSection ||
         kind == FindingKind::kDuplicateKey;
}

// The bytes with line `number` (1-based, as the reader counts) made a
// comment, its line end kept.
std::string CommentedOut(std::string_view bytes, int number) {
  velkfile::profile::CLineReader reader(bytes);
  velkfile::profile::CLine line;
  for (int at = 1; at <= number; ++at) reader.Next(line);
  return std::string(bytes.substr(0, line.begin)) + ";" + std::string(bytes.substr(line.begin));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const CPackageLines lines(bytes);
  CheckEntriesAgainstTheReader(bytes, lines);
  const PackageContents contents = velkfile::ContentsOf(kPath, bytes);
  const std::string described = Describe(contents);
  std::size_t commentedOut = 0;
  for (const Finding& finding : velkfile::FindingsOf(lines, contents, bytes.empty())) {
    Check(finding.line >= 0 && static_cast<std::size_t>(finding.line) <= lines.Lines().size());
    if (!ReadsPassOver(finding.kind) || commentedOut == kMostCommentedOut) continue;
    ++commentedOut;
    const std::string changed = CommentedOut(bytes, finding.line);
    Check(Describe(velkfile::ContentsOf(kPath, changed)) == described);
  }
  return 0;
}
