// The Property<n> key rule that every reader and writer of the list shares.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

}  // namespace
