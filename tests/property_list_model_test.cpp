// The list read in one pass for the layout every writer produces, held to
// the general read on many generated sections: for every file and every
// array the caller passes, both give the same result, the same array and
// the same recorded failure. The generator mixes the writers' layout with
// everything that must send the read to the general path: counts after the
// names, gaps, repeats, keys in other spellings, empty and sentinel names,
// comments, key lines without '=', a repeated section and the backup block.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/property_list.h"
#include "support/random_text.h"
#include "support/test_support.h"
#include "types/failure_record.h"
#include "velkfile/Failure.h"

namespace {

using velkfile::testing::FromArray;
using velkfile::testing::ToArray;

class CSectionGenerator : public velkfile::testing::CRandomText {
 public:
  explicit CSectionGenerator(unsigned seed) : CRandomText(seed) {}

  std::string File() {
    std::string text = "[Property Package Details]\nObject Type=3\n";
    if (Chance(1, 20)) text += "[Begin BKP File]\n[Properties]\nProperty1=Hidden\n[End BKP File]\n";
    text += Pick({"[Properties]\n", "[ properties ]\n", "[PROPERTIES]\n"});
    text += Chance(1, 2) ? WritersLayout() : AnyLines();
    if (Chance(1, 5)) text += "[Properties]\nProperty1=Repeated\nNumber of Properties=1\n";
    if (Chance(1, 5)) text += "[Water]\nCalcRoutine=Calc\n";
    return text;
  }

  std::vector<std::string> Array() {
    std::vector<std::string> array(Below(5));
    for (std::size_t i = 0; i < array.size(); ++i) array[i] = "old" + std::to_string(i);
    return array;
  }

 private:
  // The count first, then the names in order, now and then with one line
  // that another layout would have.
  std::string WritersLayout() {
    const unsigned count = Below(6);
    std::string text = "Number of Properties=" + CountText(count) + "\n";
    const unsigned names = Chance(1, 3) ? count + Below(3) : count;
    return text + NamesInOrder(
                      names, 12, [this] { return Name(); }, [this] { return OneLine(); });
  }

  std::string AnyLines() {
    return Lines(Below(9), [this] { return OneLine(); });
  }

  std::string OneLine() {
    switch (Below(8)) {
      case 0:
        return "Number of Properties=" + CountText(Below(6)) + "\n";
      case 1:
        return Pick({"; a comment\n", "\n", "  \t\n"});
      case 2:
        return Pick({"Property2\n", "=orphan\n", "[unclosed\n"});
      case 3:
        return Pick({"property", "PROPERTY", " Property", "Property0"}) + std::to_string(Below(5)) +
               "=" + Name() + "\n";
      default:
        return "Property" + std::to_string(Below(6)) + "=" + Name() + "\n";
    }
  }

  std::string CountText(unsigned count) {
    if (Chance(1, 8)) return Pick({"", "Invalid", "abc", " 2 ", "-1", "\"3\"", "4x"});
    return std::to_string(count);
  }

  std::string Name() {
    if (Chance(1, 4)) return Pick({"", "Invalid", "invalid", "\"Quoted\"", " Spaced ", "'a'", "x"});
    return "Component " + std::to_string(Below(100));
  }
};

constexpr int kThrew = -1;

struct Outcome {
  int result;
  std::vector<std::string> array;
  velkfile::Failure failure;
};

template <typename Read>
Outcome ReadWith(const Read& read, const std::string& bytes,
                 const std::vector<std::string>& start) {
  CStringArray names = ToArray(start);
  velkfile::detail::ClearLastFailure();
  int result = 0;
  try {
    result = read(bytes, CStringA("/data/Water.pkg"), names);
  } catch (CException* e) {
    // A count of billions, which no array holds.
    result = kThrew;
    e->Delete();
  }
  return {result, FromArray(names), velkfile::LastFailure()};
}

TEST(PropertyListModelTest, ReadingInOrderGivesWhatTheGeneralReadGives) {
  CSectionGenerator generate(20261222);
  int inOrder = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string bytes = generate.File();
    const std::vector<std::string> start = generate.Array();
    SCOPED_TRACE(bytes);
    const Outcome general = ReadWith(velkfile::ReadAnyPropList, bytes, start);
    const Outcome either = ReadWith(velkfile::ReadPropList, bytes, start);
    if (ReadWith(
            [](const std::string& text, const CStringA& path, CStringArray& names) {
              return velkfile::ReadPropListInOrder(text, path, names) ? 1 : 0;
            },
            bytes, start)
            .result == 1) {
      ++inOrder;
    }
    ASSERT_EQ(either.result, general.result);
    ASSERT_EQ(either.array, general.array);
    ASSERT_EQ(either.failure.code, general.failure.code);
    ASSERT_EQ(either.failure.message, general.failure.message);
  }
  // The generator must exercise both ways, or the comparison proves nothing.
  EXPECT_GT(inOrder, 2000);
  EXPECT_LT(inOrder, 18000);
}

}  // namespace
