// A run of keys set in one pass, held to the same keys set one at a time
// through the general edit, on many generated files: where the pass takes
// the layout, both give the same bytes and stop at the same refused key.
// The generator mixes the writers' layout (the run's keys in order, maybe
// lacking the last ones, other keys between them) with everything the pass
// must leave to the general edit or handle exactly as it does: keys out of
// order or repeated, other spellings, quoted and blank-edged values, key
// lines without '=', a missing or repeated section, the backup block, and
// values that cannot be stored.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profile/profile_text.h"
#include "profile/run_edit.h"
#include "support/random_text.h"
#include "velkfile/PackageLayout.h"

namespace {

using velkfile::profile::CProfileText;
using velkfile::profile::CRun;
using velkfile::profile::EditResult;

class CRunGenerator : public velkfile::testing::CRandomText {
 public:
  explicit CRunGenerator(unsigned seed) : CRandomText(seed) {}

  std::string File() {
    std::string text = Pick({"", "[Details]\r\nName=Water\r\n", "\xEF\xBB\xBF[Details]\nA=1\n"});
    if (Chance(1, 10)) text += "[Begin BKP File]\n[Properties]\nProperty1=Hidden\n[End BKP File]\n";
    if (!Chance(1, 6)) {
      text += Pick({"[Properties]\n", "[ properties ]\r\n"});
      text += Chance(2, 3) ? WritersLayout() : AnyLines();
    }
    if (Chance(1, 5)) text += "[Properties]\nProperty1=Repeated\n";
    if (Chance(1, 4)) text += "[Water]\nCalcRoutine=Calc";
    return text;
  }

  std::vector<std::string> Values() {
    std::vector<std::string> values(1 + Below(6));
    for (std::string& value : values) value = Value();
    return values;
  }

 private:
  std::string WritersLayout() {
    std::string text;
    if (Chance(1, 2)) text += "Number of Properties=3\n";
    return text + NamesInOrder(
                      Below(7), 10, [this] { return Value(); }, [this] { return OneLine(); });
  }

  std::string AnyLines() {
    return Lines(Below(8), [this] { return OneLine(); });
  }

  std::string OneLine() {
    switch (Below(6)) {
      case 0:
        return Pick({"; comment\n", "\n", "\t\n", "=orphan\n", "[unclosed\n"});
      case 1:
        return Pick({"Property2\n", "Other=1\n", "Number of Properties=9\n"});
      case 2:
        return Pick({"property", "PROPERTY", "  Property", "Property0"}) +
               std::to_string(Below(5)) + "=x\n";
      default:
        return "Property" + std::to_string(Below(7)) + "=" + Value() + "\n";
    }
  }

  std::string Value() {
    if (Chance(1, 3)) return Pick({"", "Water", "\"Water\"", " edged ", "'q'", "a\nb", "Invalid"});
    return "Component " + std::to_string(Below(20));
  }
};

TEST(RunEditModelTest, OnePassGivesWhatSettingEachKeyGives) {
  CRunGenerator generate(20261222);
  int takenByThePass = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string bytes = generate.File();
    const std::vector<std::string> values = generate.Values();
    SCOPED_TRACE(bytes);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < values.size(); ++i) {
      keys.push_back(velkfile::layout::PropertyKey(static_cast<std::uint32_t>(i + 1)));
    }
    const CRun run{"Properties", values.size(),
                   [&](std::size_t i) { return std::string_view(keys[i]); },
                   [&](std::size_t i) { return std::string_view(values[i]); },
                   [](std::string_view key) {
                     return std::size_t{velkfile::layout::PropertyPosition(key)} - 1;
                   }};

    CProfileText text(bytes);
    std::size_t stored = 0;
    while (stored < values.size() &&
           text.Set(run.section, keys[stored], values[stored]) != EditResult::kRefused) {
      ++stored;
    }
    const std::optional<velkfile::profile::CRunResult> onePass =
        velkfile::profile::SetRunInOnePass(bytes, run);
    if (!onePass) continue;
    ++takenByThePass;
    ASSERT_EQ(onePass->stored, stored);
    ASSERT_EQ(onePass->changed ? onePass->bytes : bytes, text.Serialise());
    ASSERT_EQ(onePass->changed, text.Serialise() != bytes);
  }
  // The generator must give the pass layouts to take and layouts to refuse.
  EXPECT_GT(takenByThePass, 4000);
  EXPECT_LT(takenByThePass, 19000);
}

}  // namespace
