// Calculation routine bindings of the properties and of the flash
// calculation.

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "velkfile/VELKFile.h"

namespace {

using velkfile::testing::Exists;
using velkfile::testing::FileTest;
using velkfile::testing::ReadBytes;
using velkfile::testing::WriteBytes;

// The four bindings: each one's read, with its own result for an absent
// value, and its write.
struct Binding {
  const char* name;
  // Plain function pointers, so the lambdas in the table can capture nothing; that is why the
  // property name "Water" is written into each of them.
  int (*read)(CVELKFile&, CStringA&);
  int absent;
  int (*write)(CVELKFile&, const CStringA&);
};

// The tests loop over this table, so a new binding is covered by adding a row. The absent results
// differ by method, 7 or 0, and not by section or key. Both property rows work on [Water] and both
// flash rows on [Flash].
const Binding kBindings[] = {
    {"PropCalcRotnName",
     [](CVELKFile& f, CStringA& out) { return f.ReadPropCalcRotnName("Water", out); }, 7,
     [](CVELKFile& f, const CStringA& v) { return f.WritePropCalcRotnName("Water", v); }},
    {"PropCalcRotnObjDispName",
     [](CVELKFile& f, CStringA& out) { return f.ReadPropCalcRotnObjDispName("Water", out); }, 0,
     [](CVELKFile& f, const CStringA& v) { return f.WritePropCalcRotnObjDispName("Water", v); }},
    {"FlashCalcRotnName", [](CVELKFile& f, CStringA& out) { return f.ReadFlashCalcRotnName(out); },
     0, [](CVELKFile& f, const CStringA& v) { return f.WriteFlashCalcRotnName(v); }},
    {"FlashCalcRotnObjDispName",
     [](CVELKFile& f, CStringA& out) { return f.ReadFlashCalcRotnObjDispName(out); }, 7,
     [](CVELKFile& f, const CStringA& v) { return f.WriteFlashCalcRotnObjDispName(v); }},
};

// Every binding entry holding `value`; with nullptr, sections without them.
std::string Bindings(const char* value) {
  // For "Ideal" each of the two sections reads Other=1, CalcRoutine=Ideal,
  // ObjectDisplayName=Ideal, with CRLF line ends. Other=1 is there in every case, so with nullptr
  // the section still exists and only the key is absent.
  std::string file;
  for (const char* section : {"Water", "Flash"}) {
    file += std::string("[") + section + "]\r\nOther=1\r\n";
    if (value == nullptr) continue;
    file += std::string("CalcRoutine=") + value + "\r\nObjectDisplayName=" + value + "\r\n";
  }
  return file;
}

class CalcBindingsTest : public FileTest {
 protected:
  std::string Path() const { return File("Water.pkg"); }
  // Needs no file at the path: several tests call this first and let a write create the file.
  CVELKFile Package() const { return CVELKFile(Path().c_str()); }
};

// A read returns the length of the stored text, at most 254, and fills the output. When the entry
// is absent or holds exactly "Invalid", it returns the binding's own absent result and leaves the
// output at "old".
TEST_F(CalcBindingsTest, ReadsGiveEachOperationsResult) {
  const std::string long300(300, 'r');
  struct Case {
    const char* label;
    const char* file;  // nullptr: no file
    bool present;      // false: the read's own absent result
    int result;        // when present
    std::string output;
  };
  // These strings need names of their own because the cases keep only their c_str() pointers,
  // which must stay valid through the loop.
  const std::string stored300 = Bindings(long300.c_str());
  const std::string noKey = Bindings(nullptr);
  const std::string empty = Bindings("");
  const std::string invalid = Bindings("Invalid");
  const std::string lower = Bindings("invalid");
  const std::string ideal = Bindings("Ideal");
  const Case cases[] = {
      {"no file", nullptr, false, 0, "old"},
      {"no section", "[Properties]\r\nNumber of Properties=0\r\n", false, 0, "old"},
      {"no key", noKey.c_str(), false, 0, "old"},
      {"empty value", empty.c_str(), true, 0, "old"},
      {"Invalid", invalid.c_str(), false, 0, "old"},
      {"invalid", lower.c_str(), true, 7, "invalid"},
      {"Ideal", ideal.c_str(), true, 5, "Ideal"},
      {"300 characters", stored300.c_str(), true, 254, long300.substr(0, 254)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears what the previous case left behind, so that "no file" really means none. The return
    // value is ignored because the first case has nothing to remove.
    std::remove(Path().c_str());
    if (c.file != nullptr) WriteBytes(Path(), c.file);
    CVELKFile package = Package();
    for (const Binding& binding : kBindings) {
      SCOPED_TRACE(binding.name);
      CStringA output = "old";
      EXPECT_EQ(binding.read(package, output), c.present ? c.result : binding.absent);
      // The output has to be checked as well as the result: "invalid" gives 7 by its length, which
      // is also the absent result of two bindings, and an empty value gives 0 like the absent
      // result of the other two.
      EXPECT_EQ(std::string(output.View()), c.output);
    }
  }
}

// Blanks, quotes, '=', ';' and 8-bit characters must survive the round trip unchanged; "  Peng
// Robinson  " comes back as 17 characters, its four outer blanks included. Writing "Invalid"
// succeeds with 1, yet the read then treats the entry as absent.
TEST_F(CalcBindingsTest, WrittenValuesReadBackAsStoredOnes) {
  struct Case {
    CStringA value;
    bool present;
    int result;
    const char* output;
  };
  const Case cases[] = {
      {"Ideal", true, 5, "Ideal"},           {"", true, 0, "old"},
      {"Invalid", false, 0, "old"},          {"  Peng Robinson  ", true, 17, "  Peng Robinson  "},
      {"\"quoted\"", true, 8, "\"quoted\""}, {"W\xE4rme=\xB0K;x", true, 10, "W\xE4rme=\xB0K;x"},
  };
  for (const Binding& binding : kBindings) {
    SCOPED_TRACE(binding.name);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.value.GetString());
      std::remove(Path().c_str());
      CVELKFile package = Package();
      EXPECT_EQ(binding.write(package, c.value), 1);
      CStringA output = "old";
      EXPECT_EQ(binding.read(package, output), c.present ? c.result : binding.absent);
      EXPECT_EQ(output, c.output);
    }
  }
}

TEST_F(CalcBindingsTest, EachWriteChangesOnlyItsOwnEntry) {
  for (const Binding& written : kBindings) {
    SCOPED_TRACE(written.name);
    std::remove(Path().c_str());
    CVELKFile package = Package();
    CStringArray names;
    names.Add("Water");
    ASSERT_EQ(package.WritePropNames(names), 1);
    ASSERT_NE(package.WriteNoOfProperties(1), 0);
    // All four entries start with the same text, so a write that also reached another binding's
    // entry would show up as a second "after".
    for (const Binding& binding : kBindings) ASSERT_EQ(binding.write(package, "before"), 1);

    EXPECT_EQ(written.write(package, "after"), 1);
    for (const Binding& read : kBindings) {
      // Both references point into kBindings, so comparing addresses tells whether this is the
      // binding just written.
      CStringA output;
      read.read(package, output);
      EXPECT_EQ(output, &read == &written ? "after" : "before") << "read " << read.name;
    }
    // The property list written at the start must also outlast the binding write.
    CStringArray list;
    EXPECT_EQ(package.GetPropList(list), 5);
    EXPECT_EQ(list.GetSize(), 1);
  }
}

TEST_F(CalcBindingsTest, WriteCreatesTheFileAndTheSection) {
  CVELKFile package = Package();
  EXPECT_EQ(package.WritePropCalcRotnName("Water", "IAPWS"), 1);
  // The exact bytes show that a write adds one section with one key and nothing else: no display
  // name, no [Flash] and no property count, which the reads below confirm.
  EXPECT_EQ(ReadBytes(Path()), "[Water]\r\nCalcRoutine=IAPWS\r\n");
  CStringA display = "old";
  EXPECT_EQ(package.ReadPropCalcRotnObjDispName("Water", display), 0);
  EXPECT_EQ(display, "old");
  CStringA routine = "old";
  EXPECT_EQ(package.ReadFlashCalcRotnName(routine), 0);
  unsigned count = 99;
  EXPECT_EQ(package.ReadNoOfProperties(count), 7);
}

// A property's section is named after the property, so one called "Flash" uses the same [Flash]
// section as the flash calculation. With nothing stored, the result still depends on the method
// called: 7 and 0 for the routine name, 0 and 7 for the display name.
TEST_F(CalcBindingsTest, PropertyNamedFlashSharesTheFlashEntries) {
  CVELKFile package = Package();
  CStringA out = "old";
  EXPECT_EQ(package.ReadPropCalcRotnName("Flash", out), 7);
  EXPECT_EQ(package.ReadFlashCalcRotnName(out), 0);
  EXPECT_EQ(package.ReadPropCalcRotnObjDispName("Flash", out), 0);
  EXPECT_EQ(package.ReadFlashCalcRotnObjDispName(out), 7);
  EXPECT_EQ(out, "old");

  ASSERT_EQ(package.WritePropCalcRotnName("Flash", "PTFlash"), 1);
  ASSERT_EQ(package.WriteFlashCalcRotnObjDispName("Server"), 1);
  // Each value is read through the other pair of methods. Both reads used here return 0 when
  // absent, so 7 for "PTFlash" and 6 for "Server" can only be the lengths of found values.
  EXPECT_EQ(package.ReadFlashCalcRotnName(out), 7);
  EXPECT_EQ(out, "PTFlash");
  EXPECT_EQ(package.ReadPropCalcRotnObjDispName("Flash", out), 6);
  EXPECT_EQ(out, "Server");
}

TEST_F(CalcBindingsTest, UnstorableNamesAndValuesChangeNothing) {
  // Sections that a cut-short, empty or marker-like name could land in,
  // written by hand where the library would never write them.
  const std::string hand = "CalcRoutine=hand\r\nObjectDisplayName=hand\r\n";
  const std::string before = "[a]\r\n" + hand + "[]\r\n" + hand + "[End BKP File]\r\n" + hand +
                             "[ Begin BKP File ]\r\n" + hand + "[Begin BKP File]\r\n" + hand +
                             "[End BKP File]\r\n";
  // Cut at the bracket, "a]b" would land in the handwritten [a], and "" would land in []. The
  // explicit length 3 keeps the text after the NUL, where a plain literal would end.
  const CStringA badNames[] = {"a]b", "a\rb",           "a\nb",         CStringA("a\0b", 3),
                               "",    "Begin BKP File", "End BKP File", "[a]"};
  for (const CStringA& name : badNames) {
    SCOPED_TRACE(std::string(name.View()));
    WriteBytes(Path(), before);
    CVELKFile package = Package();
    EXPECT_EQ(package.WritePropCalcRotnName(name, "x"), 0);
    EXPECT_EQ(package.WritePropCalcRotnObjDispName(name, "x"), 0);
    // A refused write must leave the file as it was, byte for byte, besides returning 0.
    EXPECT_EQ(ReadBytes(Path()), before);
    CStringA out = "old";
    EXPECT_EQ(package.ReadPropCalcRotnName(name, out), 7);
    EXPECT_EQ(package.ReadPropCalcRotnObjDispName(name, out), 0);
    EXPECT_EQ(out, "old");
  }
  const CStringA badValues[] = {"x\ry", "x\ny", CStringA("x\0y", 3)};
  for (const CStringA& value : badValues) {
    SCOPED_TRACE(std::string(value.View()));
    WriteBytes(Path(), before);
    for (const Binding& binding : kBindings) {
      CVELKFile package = Package();
      EXPECT_EQ(binding.write(package, value), 0) << binding.name;
    }
    EXPECT_EQ(ReadBytes(Path()), before);
  }
}

TEST_F(CalcBindingsTest, FailedWriteReturnsZero) {
  const std::string dir = File("dir.pkg");
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  // Two ways to fail: the path is itself a directory, or its parent directory does not exist. The
  // last check makes sure that a write does not create that parent.
  CVELKFile inDirectory(dir.c_str());
  CVELKFile missingDirectory(File("missing/Water.pkg").c_str());
  for (const Binding& binding : kBindings) {
    SCOPED_TRACE(binding.name);
    EXPECT_EQ(binding.write(inDirectory, "x"), 0);
    EXPECT_EQ(binding.write(missingDirectory, "x"), 0);
  }
  EXPECT_FALSE(Exists(File("missing")));
}

// Names match without regard to ASCII case or outer blanks, while 8-bit letters and inner blanks
// must agree exactly. Unlike values, names are not cut at 254 characters: a 300 character name is
// not found by its first 254.
TEST_F(CalcBindingsTest, PropertyNamesAsTheyComeBack) {
  const std::string name254(254, 'p');
  const std::string name300(300, 'q');
  struct Case {
    const char* label;
    CStringA written;
    CStringA readAs;
    bool found;
  };
  const Case cases[] = {
      {"254 characters", name254.c_str(), name254.c_str(), true},
      {"300 characters", name300.c_str(), name300.c_str(), true},
      {"300 characters read as 254", name300.c_str(), name300.substr(0, 254).c_str(), false},
      {"8-bit text", "W\xE4sser", "W\xE4sser", true},
      {"8-bit letters keep their case", "W\xE4sser", "W\xC4sser", false},
      {"ASCII letters in another case", "Water", "wATER", true},
      {"blanks around, read with them", "  Water\t", "  Water\t", true},
      {"blanks around, read without them", "  Water\t", "Water", true},
      {"read with blanks around", "Water", " Water ", true},
      {"inner blanks count", "Heavy Water", "HeavyWater", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::remove(Path().c_str());
    CVELKFile package = Package();
    ASSERT_EQ(package.WritePropCalcRotnName(c.written, "Routine"), 1);
    ASSERT_EQ(package.WritePropCalcRotnObjDispName(c.written, "Server"), 1);
    CStringA routine = "old";
    CStringA server = "old";
    // "Routine" has 7 characters and the absent result is 7 too, so this line holds whether or not
    // the name is found; the check of the routine text below tells the two apart.
    EXPECT_EQ(package.ReadPropCalcRotnName(c.readAs, routine), 7);
    EXPECT_EQ(package.ReadPropCalcRotnObjDispName(c.readAs, server), c.found ? 6 : 0);
    EXPECT_EQ(routine, c.found ? "Routine" : "old");
    EXPECT_EQ(server, c.found ? "Server" : "old");
  }
}

}  // namespace
