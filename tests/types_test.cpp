// The boundary types: the 8-bit string and the checked string array.

#include "velkfile/Types.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(StringTest, PartsAndSearchesClampToTheString) {
  const CStringA path = "C:\\pkg\\Water.old.ext";
  // Counting from 0, the backslashes stand at 2 and 6 and the dots at 12 and 16, so ReverseFind
  // must give the last match and Find the first.
  EXPECT_EQ(path.ReverseFind('\\'), 6);
  EXPECT_EQ(path.ReverseFind('/'), -1);
  EXPECT_EQ(path.Find('.'), 12);
  EXPECT_EQ(path.Left(2), "C:");
  EXPECT_EQ(path.Left(-1), "");
  EXPECT_EQ(path.Left(100), path);
  EXPECT_EQ(path.Right(3), "ext");
  EXPECT_EQ(path.Right(100), path);
  EXPECT_EQ(path.Mid(7), "Water.old.ext");
  EXPECT_EQ(path.Mid(100), "");
}

TEST(StringTest, ComparisonIsCaseSensitiveAndKeepsZeroBytes) {
  EXPECT_NE(CStringA("Invalid"), "invalid");
  EXPECT_EQ(CStringA("Invalid"), CStringA("Invalid"));
  // The length is given because a plain literal would end at the zero byte. The comparison with
  // "a" below fails if only the text before that byte is compared.
  const CStringA withZero("a\0b", 3);
  EXPECT_EQ(withZero.GetLength(), 3);
  EXPECT_NE(withZero, CStringA("a"));
  EXPECT_EQ(CStringA(nullptr), "");
}

TEST(StringTest, FormatAndJoin) {
  CStringA key;
  key.Format("%s%u", "Property", 4294967295u);
  EXPECT_EQ(key, "Property4294967295");
  EXPECT_EQ("[" + CStringA("Begin BKP File") + "]", "[Begin BKP File]");
}

// The exception is thrown as a pointer, so the handler must catch a pointer and release it with
// Delete. An exception of another type passes through and fails the calling test.
template <typename Body>
void ExpectThrown(Body body, const char* what) {
  try {
    body();
    ADD_FAILURE() << "no exception from " << what;
  } catch (CInvalidArgException* e) {
    e->Delete();
  }
}

TEST(StringArrayTest, EveryIndexOutsideTheArrayRaisesInvalidArgument) {
  CStringArray names;
  names.Add("Water");
  ExpectThrown([&] { names.GetAt(1); }, "GetAt(1)");
  ExpectThrown([&] { names.GetAt(-1); }, "GetAt(-1)");
  ExpectThrown([&] { names.SetAt(1, "x"); }, "SetAt(1)");
  ExpectThrown([&] { names[5] = "x"; }, "operator[](5)");
  ExpectThrown([&] { names.SetSize(-1); }, "SetSize(-1)");
  EXPECT_EQ(names[0], "Water");
}

TEST(StringArrayTest, SetSizeKeepsDropsAndAddsEmptyElements) {
  CStringArray names;
  for (const char* name : {"x", "y", "z", "w"}) names.Add(name);
  names.SetSize(2);
  ASSERT_EQ(names.GetSize(), 2);
  EXPECT_EQ(names[1], "y");
  // Growing again must give empty elements at 2 and 3; "z" and "w", dropped by the shrink to 2,
  // must not reappear.
  names.SetSize(4);
  ASSERT_EQ(names.GetCount(), 4);
  EXPECT_EQ(names[0], "x");
  EXPECT_EQ(names[2], "");
  EXPECT_EQ(names[3], "");
  EXPECT_EQ(names.Add("v"), 4);
}

TEST(StringArrayTest, SizeBeyondMemoryFailsAtOnceAndLeavesTheArray) {
  CStringArray names;
  names.Add("kept");
  // INT64_MAX / 2 elements of 8 bytes each would need more bytes than 64 bits can count, so this
  // size also catches a wrapped multiplication.
  for (INT_PTR size : {INT_PTR{4294967295}, INT_PTR{2000000000}, INT_PTR{INT64_MAX / 2}}) {
    try {
      names.SetSize(size);
      ADD_FAILURE() << "SetSize(" << size << ") succeeded";
    } catch (CMemoryException* e) {
      e->Delete();
    }
    // This has to be an ASSERT, as names[0] on an emptied array would itself throw.
    ASSERT_EQ(names.GetSize(), 1) << size;
    EXPECT_EQ(names[0], "kept");
  }
}

}  // namespace
