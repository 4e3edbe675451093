// Any bytes as a package file: the repeats the checker reports, and the
// found values it says read as absent, are the profile reader's own scan's,
// and a line the checker says reads pass over can be turned into a comment
// without changing anything a read gives.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "package/package_contents.h"
#include "profile/line_reader.h"
#include "support/checker_repeats.h"

namespace {

using velkfile::Finding;
using velkfile::FindingKind;
using velkfile::PackageContents;
using velkfile::PackageField;

// A path with a directory and an extension, so that a name is derived.
const std::string kPath = "/fuzz/Water.pkg";
// Findings re-checked per input: each costs a read of the whole input.
constexpr std::size_t kMostCommentedOut = 8;

// Names the failed check's line, so that a finding says which property broke.
void Check(bool condition, unsigned line = __builtin_LINE(), const std::string& why = "") {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %u %s\n", line, why.c_str());
  std::abort();
}

std::size_t LinesOf(std::string_view bytes) {
  velkfile::profile::CLineReader reader(bytes);
  velkfile::profile::CLine line;
  std::size_t lines = 0;
  while (reader.Next(line)) ++lines;
  return lines;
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
  const PackageContents contents = velkfile::ContentsOf(kPath, bytes);
  const std::vector<Finding> findings = velkfile::FindingsOf(bytes, contents);
  const std::string disagreement =
      velkfile::testing::CCheckerRepeats(bytes, findings).Disagreement();
  Check(disagreement.empty(), __builtin_LINE(), disagreement);
  const std::string described = Describe(contents);
  const std::size_t lines = LinesOf(bytes);
  std::size_t commentedOut = 0;
  for (const Finding& finding : findings) {
    Check(finding.line >= 0 && static_cast<std::size_t>(finding.line) <= lines);
    if (!ReadsPassOver(finding.kind) || commentedOut == kMostCommentedOut) continue;
    ++commentedOut;
    const std::string changed = CommentedOut(bytes, finding.line);
    Check(Describe(velkfile::ContentsOf(kPath, changed)) == described);
  }
  return 0;
}
