// The Property<n> key rule that every reader and writer of the list shares.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "profile/names.h"
#include "velkfile/PackageLayout.h"

namespace {

using velkfile::layout::PropertyKey;
using velkfile::layout::PropertyPosition;

TEST(PackageLayoutTest, PositionIsWhatAReadOfPropertyNFinds) {
  struct Case {
    const char* key;
    std::uint32_t position;
  };
  const Case cases[] = {
      {"Property1", 1},
      {"property12", 12},
      {"PROPERTY4294967295", 4294967295u},
      {"Property4294967296", 0},
      {"Property99999999999", 0},
      {"Property0", 0},
      {"Property01", 0},
      {"Property", 0},
      {"Property1x", 0},
      {"Propert1", 0},
      {"Property+1", 0},
      {"Property 1", 0},
      {"Property-1", 0},
      {"Propertyy1", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(PropertyPosition(c.key), c.position);
  }
}

TEST(PackageLayoutTest, KeysAreWrittenAsPercentUAndReadBackToTheirPosition) {
  for (const std::uint32_t position : {1u, 9u, 10u, 65536u, 4294967295u}) {
    SCOPED_TRACE(position);
    const std::string key = PropertyKey(position);
    EXPECT_EQ(key, "Property" + std::to_string(position));
    EXPECT_EQ(PropertyPosition(key), position);
  }
}

// Names match ignoring ASCII case alone: the engine's comparison, which
// folds eight bytes at a time, agrees with the one-byte fold on every pair of
// bytes, in short names and in the word-wide path of long ones; so does the
// shortcut PropertyPosition takes for the letters of its prefix.
TEST(PackageLayoutTest, NamesMatchByTheOneAsciiFold) {
  using velkfile::layout::detail::LowerAscii;
  const std::string filler = "Number of ";
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const char x = static_cast<char>(a);
      const char y = static_cast<char>(b);
      const bool same = LowerAscii(x) == LowerAscii(y);
      if (velkfile::profile::SameName(std::string(1, x), std::string(1, y)) != same ||
          velkfile::profile::SameName(filler + x, filler + y) != same) {
        ADD_FAILURE() << "bytes " << a << " and " << b;
      }
    }
  }
  const std::string prefix = velkfile::layout::kPropertyKeyPrefix;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    for (int a = 0; a < 256; ++a) {
      std::string key = prefix + "7";
      key[i] = static_cast<char>(a);
      const bool same = LowerAscii(key[i]) == LowerAscii(prefix[i]);
      if ((PropertyPosition(key) == 7) != same) ADD_FAILURE() << "byte " << a << " at " << i;
    }
  }
}

}  // namespace
