// The C interface gives exactly what the class gives: the same result and
// the same outputs, assigned or left alone, on the same file, and the same
// codes and names for failures and findings.

#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "velkfile/Failure.h"
#include "velkfile/Package.h"
#include "velkfile/VELKFile.h"
#include "velkfile/velkfile_c.h"

namespace {

using velkfile::testing::FileTest;
using velkfile::testing::ReadBytes;
using velkfile::testing::WriteBytes;

// What one operation left behind: its result, its output, the last error.
struct Observed {
  // Holds the call's return value, or -1 where a helper caught an exception from the class.
  int result = 0;
  std::string output;
  // Stored as a plain number so that the class's enum value and the C interface's int can be
  // compared.
  int code = 0;

  // Compares all three members, so a single EXPECT_EQ covers the result, the output and the error
  // code.
  bool operator==(const Observed&) const = default;
};

// Lets the test library print both sides readably when a comparison fails. It has to be in the
// same namespace as Observed to be found.
std::ostream& operator<<(std::ostream& out, const Observed& observed) {
  return out << "{result " << observed.result << ", output \"" << observed.output << "\", code "
             << observed.code << "}";
}

// A string object of the C interface, freed with its scope.
class CString {
 public:
  // Passes data and size instead of a terminated string, so a zero byte inside the text is kept.
  explicit CString(const std::string& text)
      : m_string(velkfile_string_new(text.data(), text.size())) {}
  ~CString() { velkfile_string_free(m_string); }
  // The object owns its handle; a copy would free the same handle twice.
  CString(const CString&) = delete;
  CString& operator=(const CString&) = delete;
  // Const, yet it hands out a handle the library can write through. That is why the tests can
  // declare their output strings const and still have a read change them.
  velkfile_string* get() const { return m_string; }
  // Builds the text from the pointer and the length, so zero bytes and stray trailing text would
  // show in a comparison.
  std::string Text() const {
    size_t length = 0;
    const char* data = velkfile_string_data(m_string, &length);
    return {data, length};
  }

 private:
  velkfile_string* m_string;
};

// The same ownership for a list handle: made and filled in the constructor, freed with its scope,
// and not copyable.
class CList {
 public:
  explicit CList(const std::vector<std::string>& items) : m_list(velkfile_list_new()) {
    for (const std::string& item : items) velkfile_list_append(m_list, item.data(), item.size());
  }
  ~CList() { velkfile_list_free(m_list); }
  CList(const CList&) = delete;
  CList& operator=(const CList&) = delete;
  velkfile_list* get() const { return m_list; }
  // Puts a bar after each item, not between items, so an empty list gives "" while a list with one
  // empty item gives "|". A list holding "kept" gives "kept|".
  std::string Joined() const {
    std::string joined;
    for (ptrdiff_t i = 0; i < velkfile_list_count(m_list); ++i) {
      size_t length = 0;
      const char* data = velkfile_list_get(m_list, i, &length);
      joined.append(data, length).append("|");
    }
    return joined;
  }

 private:
  velkfile_list* m_list;
};

// Must build exactly the same form as CList::Joined, since the two texts are compared directly as
// the outputs of one operation.
std::string Joined(const CStringArray& array) {
  std::string joined;
  for (INT_PTR i = 0; i < array.GetSize(); ++i) joined.append(array[i].View()).append("|");
  return joined;
}

// The class side's counterpart of velkfile_last_error_code. Call it straight after the operation,
// before anything else can set a new failure.
int LastCode() {
  return static_cast<int>(velkfile::LastFailure().code);
}

// One operation, through the class and through C, each from the same preset
// output.
struct Operation {
  const char* name;
  // Each side makes its own preset output inside the function, so an operation can run on many
  // files without carrying text from one to the next.
  std::function<Observed(CVELKFile&)> cxx;
  std::function<Observed(velkfile_package*)> c;
};

// Builds both halves of an operation that reads one string. The class method arrives as a pointer
// to member and is called on the file; the C function is an ordinary pointer called with the
// handle.
template <typename Read>
Operation StringRead(const char* name, Read read,
                     int (*cRead)(velkfile_package*, velkfile_string*)) {
  return {name,
          [read](CVELKFile& file) {
            // A text that does not come from the file, so an output left alone can be told from
            // one assigned an empty text.
            CStringA output = "preset";
            const int result = (file.*read)(output);
            return Observed{result, output.GetString(), LastCode()};
          },
          [cRead](velkfile_package* package) {
            const CString output("preset");
            const int result = cRead(package, output.get());
            // Braced values are evaluated left to right, so Text() runs before the last error is
            // read. Reading a string must therefore leave the last error as the operation set it.
            return Observed{result, output.Text(), velkfile_last_error_code()};
          }};
}

// The same pairing for reads that also take a property name. "Density" is fixed here, so the test
// files have to carry their bindings under that name in some letter case.
template <typename Read>
Operation BindingRead(const char* name, Read read,
                      int (*cRead)(velkfile_package*, const char*, size_t, velkfile_string*)) {
  return {name,
          [read](CVELKFile& file) {
            CStringA output = "preset";
            const int result = (file.*read)("Density", output);
            return Observed{result, output.GetString(), LastCode()};
          },
          [cRead](velkfile_package* package) {
            const CString output("preset");
            // The C call measures the name itself, as the class does with its plain string
            // argument.
            const int result = cRead(package, "Density", VELKFILE_TERMINATED, output.get());
            return Observed{result, output.Text(), velkfile_last_error_code()};
          }};
}

// Lists the read operations as pairs. They must not change the file, because the test runs both
// halves on one shared file.
std::vector<Operation> ReadOperations() {
  return {
      {"ReadObjectType",
       [](CVELKFile& file) {
         // Starts from a number the test files do not store, so an untouched output shows. The C
         // half below must start from the same one.
         int type = -99;
         const int result = file.ReadObjectType(type);
         return Observed{result, std::to_string(type), LastCode()};
       },
       [](velkfile_package* package) {
         int type = -99;
         const int result = velkfile_read_object_type(package, &type);
         return Observed{result, std::to_string(type), velkfile_last_error_code()};
       }},
      StringRead("ReadPropPkgName", &CVELKFile::ReadPropPkgName, velkfile_read_package_name),
      StringRead("ReadPropPkgDesc", &CVELKFile::ReadPropPkgDesc, velkfile_read_package_description),
      {"ReadNoOfProperties",
       [](CVELKFile& file) {
         unsigned count = 99;
         const int result = file.ReadNoOfProperties(count);
         return Observed{result, std::to_string(count), LastCode()};
       },
       [](velkfile_package* package) {
         unsigned count = 99;
         const int result = velkfile_read_property_count(package, &count);
         return Observed{result, std::to_string(count), velkfile_last_error_code()};
       }},
      {"GetPropList",
       [](CVELKFile& file) {
         // Three old names let the stored count work both ways: a count of 2 shrinks the list, and
         // a count of 4 grows it. Names absent from the file show which old texts survive.
         CStringArray names = velkfile::testing::ToArray({"old1", "old2", "old3"});
         int result = 0;
         try {
           result = file.GetPropList(names);
         } catch (CException* e) {
           // MFC exceptions are caught by pointer and released with Delete. The -1 stands for the
           // throw, as the C interface returns -1 where the class throws.
           e->Delete();
           result = -1;
         }
         return Observed{result, Joined(names), LastCode()};
       },
       [](velkfile_package* package) {
         // The same old names as on the class side; a difference here would make the joined
         // outputs differ for no real reason.
         const CList names({"old1", "old2", "old3"});
         const int result = velkfile_get_property_list(package, names.get());
         return Observed{result, names.Joined(), velkfile_last_error_code()};
       }},
      BindingRead("ReadPropCalcRotnName", &CVELKFile::ReadPropCalcRotnName,
                  velkfile_read_property_routine),
      BindingRead("ReadPropCalcRotnObjDispName", &CVELKFile::ReadPropCalcRotnObjDispName,
                  velkfile_read_property_display_name),
      StringRead("ReadFlashCalcRotnName", &CVELKFile::ReadFlashCalcRotnName,
                 velkfile_read_flash_routine),
      StringRead("ReadFlashCalcRotnObjDispName", &CVELKFile::ReadFlashCalcRotnObjDispName,
                 velkfile_read_flash_display_name),
      {"ReadBKPContents",
       [](CVELKFile& file) {
         // One line is there beforehand, which shows whether the block is appended after the
         // caller's lines or replaces them.
         CStringArray lines = velkfile::testing::ToArray({"kept"});
         const int result = file.ReadBKPContents(lines);
         return Observed{result, Joined(lines), LastCode()};
       },
       [](velkfile_package* package) {
         const CList lines({"kept"});
         const int result = velkfile_read_backup(package, lines.get());
         return Observed{result, lines.Joined(), velkfile_last_error_code()};
       }},
      {"IsBKPStuffEmpty",
       [](CVELKFile& file) {
         // There is no output to compare, so both halves leave the text empty, and only the result
         // and the code count.
         return Observed{file.IsBKPStuffEmpty(), {}, LastCode()};
       },
       [](velkfile_package* package) {
         return Observed{velkfile_is_backup_empty(package), {}, velkfile_last_error_code()};
       }},
  };
}

class CInterfaceTest : public FileTest {};

TEST_F(CInterfaceTest, ReadsGiveWhatTheClassGivesOnEveryKindOfFile) {
  const struct {
    const char* name;
    // The missing-file row has to come first: the rows share one path, and the first row with
    // bytes creates the file for good.
    const char* bytes;  // nullptr: no file
  } files[] = {
      {"missing file", nullptr},
      {"empty file", ""},
      {"stored values",
       "[Property Package Details]\nObject Type= -12abc\nProperty Package Name=Water\n"
       "Property Package Description=\"  padded  \"\n[Properties]\nNumber of Properties=2\n"
       "Property1=Density\nProperty2=Enthalpy\n[density]\nCalcRoutine=Ideal\n"
       "ObjectDisplayName=Gas\n[Flash]\nCalcRoutine=PT\nObjectDisplayName=Server\n"
       "[Begin BKP File]\nraw\n[End BKP File]\n"},
      {"empty values",
       "[Property Package Details]\nObject Type=\nProperty Package Name=\n"
       "Property Package Description=\n[Properties]\nNumber of Properties=\n[Density]\n"
       "CalcRoutine=\nObjectDisplayName=\n[Flash]\nCalcRoutine=\nObjectDisplayName=\n"
       "[Begin BKP File]\n[End BKP File]\n"},
      {"sentinel values",
       "[Property Package Details]\nObject Type=Invalid\nProperty Package Name=Invalid\n"
       "[Properties]\nNumber of Properties=Invalid\n[Density]\nCalcRoutine=Invalid\n"
       "[Flash]\nObjectDisplayName=Invalid\n"},
      {"list with a gap and a stop",
       "[Properties]\nNumber of Properties=4\nProperty1=A\nProperty3=\nProperty4=D\n"
       "[Begin BKP File]\n"},
      {"count beyond memory", "[Properties]\nNumber of Properties=4294967295\n"},
  };
  const std::string path = File("Water.pkg");
  for (const auto& file : files) {
    if (file.bytes != nullptr) WriteBytes(path, file.bytes);
    // Both sides open the same path, so a name derived from the file name is the same for each.
    CVELKFile cxx(path.c_str());
    velkfile_package* c = velkfile_package_new(path.data(), path.size());
    ASSERT_NE(c, nullptr);
    for (const Operation& operation : ReadOperations()) {
      SCOPED_TRACE(std::string(file.name) + ": " + operation.name);
      // The order in which the two arguments run is unspecified. That does no harm, because both
      // only read the file and each keeps its own output and error code.
      EXPECT_EQ(operation.c(c), operation.cxx(cxx));
    }
    velkfile_package_free(c);
  }
}

TEST_F(CInterfaceTest, WritesGiveWhatTheClassGivesAndTheSameFile) {
  // The explicit 6 counts the zero byte; without it the string would end after "Ste".
  const std::string zeroed("Ste\0am", 6);
  // The order of the rows matters, because each write builds on the file the rows before it left.
  // The block has to be written before the backup is created from it. Refused rows belong here
  // too: both sides must refuse alike and leave alike files.
  const struct {
    const char* name;
    std::function<int(CVELKFile&)> cxx;
    std::function<int(velkfile_package*)> c;
  } writes[] = {
      {"WriteObjectType", [](CVELKFile& f) { return f.WriteObjectType(-7); },
       [](velkfile_package* p) { return velkfile_write_object_type(p, -7); }},
      {"WritePropPkgName", [](CVELKFile& f) { return f.WritePropPkgName("Water"); },
       [](velkfile_package* p) { return velkfile_write_package_name(p, "Water", 5); }},
      {"WritePropPkgDesc with a zero byte",
       [&](CVELKFile& f) { return f.WritePropPkgDesc(CStringA(std::string_view(zeroed))); },
       [&](velkfile_package* p) {
         // Passes the size so that the zero byte reaches the library, where a terminated call
         // would store a plain "Ste".
         return velkfile_write_package_description(p, zeroed.data(), zeroed.size());
       }},
      {"WriteNoOfProperties", [](CVELKFile& f) { return f.WriteNoOfProperties(4000000000u); },
       [](velkfile_package* p) { return velkfile_write_property_count(p, 4000000000u); }},
      {"WritePropNames",
       [](CVELKFile& f) {
         // The middle name holds a line break between two plain ones, so the sides must agree on
         // what happens to the names before and after it as well.
         CStringArray names = velkfile::testing::ToArray({"A", "B\nC", "D"});
         return f.WritePropNames(names);
       },
       [](velkfile_package* p) {
         const CList names({"A", "B\nC", "D"});
         return velkfile_write_property_names(p, names.get());
       }},
      {"WritePropCalcRotnName", [](CVELKFile& f) { return f.WritePropCalcRotnName(" A ", "R"); },
       [](velkfile_package* p) {
         // The name has blanks around it and is measured by its terminator, so any trimming has to
         // happen behind the interface and match the class.
         return velkfile_write_property_routine(p, " A ", VELKFILE_TERMINATED, "R", 1);
       }},
      {"WritePropCalcRotnObjDispName refused",
       [](CVELKFile& f) { return f.WritePropCalcRotnObjDispName("A]", "D"); },
       [](velkfile_package* p) {
         // A closing bracket cannot be part of a section name, so this is a refusal by name. The
         // result, the code and the unchanged file must all match.
         return velkfile_write_property_display_name(p, "A]", 2, "D", 1);
       }},
      {"WriteFlashCalcRotnName", [](CVELKFile& f) { return f.WriteFlashCalcRotnName("PT"); },
       [](velkfile_package* p) { return velkfile_write_flash_routine(p, "PT", 2); }},
      {"WriteFlashCalcRotnObjDispName",
       [](CVELKFile& f) { return f.WriteFlashCalcRotnObjDispName("S"); },
       [](velkfile_package* p) { return velkfile_write_flash_display_name(p, "S", 1); }},
      {"WriteBKPContents",
       [](CVELKFile& f) {
         return f.WriteBKPContents(velkfile::testing::ToArray({"x", "y"}));
       },
       [](velkfile_package* p) {
         const CList lines({"x", "y"});
         return velkfile_embed_backup(p, lines.get());
       }},
      {"CreateBKPFile", [this](CVELKFile& f) { return f.CreateBKPFile(File("b.bkp").c_str()); },
       [this](velkfile_package* p) {
         // Held in a variable so that the data pointer stays valid during the call. Both sides
         // write to the same backup path, so the C call runs with the file already there.
         const std::string backup = File("b.bkp");
         return velkfile_extract_backup(p, backup.data(), backup.size());
       }},
  };
  // Both files start with the same bytes, so any later difference comes from the writes.
  const std::string start = "[Property Package Details]\r\nObject Type=1\r\n";
  const std::string cxxPath = File("cxx.pkg");
  const std::string cPath = File("c.pkg");
  CVELKFile cxx(cxxPath.c_str());
  velkfile_package* c = velkfile_package_new(cPath.data(), cPath.size());
  ASSERT_NE(c, nullptr);
  WriteBytes(cxxPath, start);
  WriteBytes(cPath, start);
  for (const auto& write : writes) {
    SCOPED_TRACE(write.name);
    const int cxxResult = write.cxx(cxx);
    // Taken before the C call, so nothing that call does can replace it.
    const int cxxCode = LastCode();
    EXPECT_EQ(write.c(c), cxxResult);
    EXPECT_EQ(velkfile_last_error_code(), cxxCode);
    // Compares whole files after each row, not once at the end, so a difference is reported at the
    // write that caused it.
    EXPECT_EQ(velkfile::testing::ReadBytes(cPath), velkfile::testing::ReadBytes(cxxPath));
  }
  velkfile_package_free(c);
}

// One handle shared by several threads: each thread's writes land (the
// update lock keeps them from replacing one another's) and each thread
// keeps its own last error.
TEST_F(CInterfaceTest, ThreadsShareOneHandleAndLoseNoWrite) {
  const std::string path = File("Shared.pkg");
  velkfile_package* shared = velkfile_package_new(path.data(), path.size());
  ASSERT_NE(shared, nullptr);
  // Four threads with ten writes each make forty updates of one file, through one handle.
  constexpr int kThreads = 4;
  constexpr int kWrites = 10;
  // One slot per thread, sized before the threads start, so they count without a lock and the
  // vector does not move under them.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Everything is captured by reference except t, which is copied, because the loop changes it
    // while the thread runs.
    threads.emplace_back([&, t] {
      // Each thread writes its own section, so a lost update shows as a missing or older value and
      // cannot be put down to another thread's write.
      const std::string property = "P" + std::to_string(t);
      for (int i = 0; i < kWrites; ++i) {
        const std::string routine = "R" + std::to_string(i);
        // The write must also leave the code at OK, although the previous turn of the loop ended
        // with a refused name on this same thread.
        if (velkfile_write_property_routine(shared, property.data(), property.size(),
                                            routine.data(), routine.size()) != 1 ||
            velkfile_last_error_code() != VELKFILE_OK) {
          ++failures[static_cast<size_t>(t)];
        }
        // A failure of this thread's own is not disturbed by the others.
        const CString output("preset");
        // "]" is refused as a name, which gives this thread a known failure. If the error were
        // shared, a successful write on another thread could reset it before it is read.
        if (velkfile_read_property_routine(shared, "]", 1, output.get()) != 7 ||
            velkfile_last_error_code() != VELKFILE_NAME_REFUSED) {
          ++failures[static_cast<size_t>(t)];
        }
      }
    });
  }
  // The joins come before the counts are read and before the handle is freed, since the threads
  // use both.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(failures[static_cast<size_t>(t)], 0);
    const std::string property = "P" + std::to_string(t);
    const CString routine("preset");
    // The last write of each thread is i = 9, so the stored routine is "R9" and the read returns
    // its length, 2.
    EXPECT_EQ(
        velkfile_read_property_routine(shared, property.data(), property.size(), routine.get()), 2);
    EXPECT_EQ(routine.Text(), "R" + std::to_string(kWrites - 1));
  }
  velkfile_package_free(shared);
}

// -1 for a call that failed, 1 for one that did; an object made is freed.
template <typename Object>
int Made(Object* made, void (*free)(Object*)) {
  free(made);
  return made == nullptr ? -1 : 1;
}

// NULL stands for empty text only with length 0. With any other length the
// text cannot be read, so the call refuses it as it refuses a NULL handle:
// -1 (NULL where an object is made), VELKFILE_INVALID_ARGUMENT, and nothing
// touched: no file made or changed, no output or object changed.
TEST_F(CInterfaceTest, NullTextWithALengthIsAnUnusableArgument) {
  const std::string path = File("Water.pkg");
  const std::string bytes = "[Flash]\r\nCalcRoutine=PT\r\n";
  WriteBytes(path, bytes);
  velkfile_package* package = velkfile_package_new(path.data(), path.size());
  // This handle names a file that does not exist. Writes through it must be refused before the
  // file is created, which the directory listing at the end checks.
  velkfile_package* missing = velkfile_package_new(File("New.pkg").c_str(), VELKFILE_TERMINATED);
  velkfile_edit* edit = velkfile_edit_new(path.data(), path.size());
  // The string and the list are shared by all the calls below and compared once at the end, so one
  // changed by a refused call is noticed.
  const CString output("preset");
  const CList list({"kept"});
  // Each entry passes NULL with a length other than 0 in one text argument, and the rest are
  // usable. The -1 can therefore only come from that argument.
  const std::function<int()> calls[] = {
      [&] { return velkfile_write_package_name(package, nullptr, 5); },
      [&] { return velkfile_write_package_description(missing, nullptr, 5); },
      [&] { return velkfile_write_flash_routine(package, nullptr, 3); },
      [&] { return velkfile_write_flash_display_name(package, nullptr, VELKFILE_TERMINATED); },
      [&] { return velkfile_write_property_routine(package, nullptr, 4, "R", 1); },
      [&] { return velkfile_write_property_routine(package, "D", 1, nullptr, 2); },
      [&] { return velkfile_write_property_display_name(missing, "D", 1, nullptr, 2); },
      [&] { return velkfile_read_property_routine(package, nullptr, 3, output.get()); },
      [&] { return velkfile_read_property_display_name(package, nullptr, 3, output.get()); },
      [&] { return velkfile_extract_backup(package, nullptr, 3); },
      [&] { return Made(velkfile_package_new(nullptr, 3), velkfile_package_free); },
      [&] { return Made(velkfile_edit_new(nullptr, 3), velkfile_edit_free); },
      [&] { return Made(velkfile_string_new(nullptr, 2), velkfile_string_free); },
      [&] { return velkfile_string_set(output.get(), nullptr, 2); },
      [&] { return velkfile_list_append(list.get(), nullptr, 2); },
      [&] { return velkfile_list_set(list.get(), 0, nullptr, 2); },
      [&] {
        velkfile_contents* contents = nullptr;
        return velkfile_read_package(nullptr, 3, &contents);
      },
      [&] {
        velkfile_findings* findings = nullptr;
        return velkfile_check_package(nullptr, 3, &findings);
      },
      [&] { return velkfile_edit_set(edit, nullptr, 1, "K", 1, "V", 1); },
      [&] { return velkfile_edit_set(edit, "S", 1, "K", 1, nullptr, 1); },
      [&] { return velkfile_edit_remove_key(edit, "S", 1, nullptr, 1); },
      [&] { return velkfile_edit_remove_section(edit, nullptr, 1); },
      [&] { return velkfile_edit_set_field(edit, VELKFILE_NAME, nullptr, 4); },
      [&] {
        // The property name is the NULL text here; the routine is given properly.
        return velkfile_edit_set_binding(edit, nullptr, 1, VELKFILE_PROPERTY_ROUTINE, "R", 1);
      },
  };
  int row = 0;
  for (const auto& call : calls) {
    // The entries have no names, so the trace gives the position in the table, counted from 0.
    SCOPED_TRACE("call " + std::to_string(row++));
    EXPECT_EQ(call(), -1);
    EXPECT_EQ(velkfile_last_error_code(), VELKFILE_INVALID_ARGUMENT);
  }
  EXPECT_EQ(output.Text(), "preset");
  EXPECT_EQ(list.Joined(), "kept|");
  // The edit recorded nothing, so its commit saves the file as it was.
  EXPECT_EQ(velkfile_edit_commit(edit), 1);
  EXPECT_EQ(velkfile::testing::ReadBytes(path), bytes);
  // Only the one file may be there: "New.pkg" was not created by the refused writes, and nothing
  // else was left beside it.
  EXPECT_EQ(velkfile::testing::DirectoryEntries(Dir()), std::vector<std::string>{"Water.pkg"});
  velkfile_edit_free(edit);
  velkfile_package_free(missing);
  velkfile_package_free(package);
}

// A path holding a zero byte would reach the file named before it: refused,
// touching nothing, by every call that takes a path.
TEST_F(CInterfaceTest, APathHoldingAZeroByteIsRefused) {
  const std::string path = File("Water.pkg");
  const std::string bytes = "[Begin BKP File]\r\nline\r\n[End BKP File]\r\n";
  WriteBytes(path, bytes);
  // Five bytes follow the path: the zero and ".bak". Cut at the zero, this names the existing
  // Water.pkg, so a call that cut it would succeed on that file and fail the test.
  const std::string zeroed = path + std::string("\0.bak", 5);
  // Cut at the zero, this would name backup.txt. The listing at the end would then show a new
  // file.
  const std::string backup = File("backup.txt") + std::string("\0zz", 3);
  velkfile_package* package = velkfile_package_new(path.data(), path.size());
  const std::function<int()> calls[] = {
      [&] {
        return Made(velkfile_package_new(zeroed.data(), zeroed.size()), velkfile_package_free);
      },
      [&] { return Made(velkfile_edit_new(zeroed.data(), zeroed.size()), velkfile_edit_free); },
      [&] {
        velkfile_contents* contents = nullptr;
        const int result = velkfile_read_package(zeroed.data(), zeroed.size(), &contents);
        // The output pointer must still be NULL, so a caller that frees whatever it holds has
        // nothing left over.
        EXPECT_EQ(contents, nullptr);
        return result;
      },
      [&] {
        velkfile_findings* findings = nullptr;
        // Checks the same rule for the checker, which reads a file but makes a different object.
        const int result = velkfile_check_package(zeroed.data(), zeroed.size(), &findings);
        EXPECT_EQ(findings, nullptr);
        return result;
      },
      [&] { return velkfile_extract_backup(package, backup.data(), backup.size()); },
  };
  int row = 0;
  for (const auto& call : calls) {
    SCOPED_TRACE("call " + std::to_string(row++));
    EXPECT_EQ(call(), -1);
    EXPECT_EQ(velkfile_last_error_code(), VELKFILE_INVALID_ARGUMENT);
  }
  EXPECT_EQ(velkfile::testing::ReadBytes(path), bytes);
  EXPECT_EQ(velkfile::testing::DirectoryEntries(Dir()), std::vector<std::string>{"Water.pkg"});
  velkfile_package_free(package);
}

TEST(CInterfaceCodes, CodesAndNamesAreTheLibrarys) {
  // Pairs each C constant with its enum value by hand. The C header defines numbers of its own, so
  // this table is what catches one that has drifted; a new code needs a row here.
  const struct {
    int c;
    velkfile::ErrorCode cxx;
  } codes[] = {
      {VELKFILE_OK, velkfile::ErrorCode::kNone},
      {VELKFILE_NOT_FOUND, velkfile::ErrorCode::kNotFound},
      {VELKFILE_NOT_REGULAR_FILE, velkfile::ErrorCode::kNotRegularFile},
      {VELKFILE_PERMISSION_DENIED, velkfile::ErrorCode::kPermissionDenied},
      {VELKFILE_VALUE_REFUSED, velkfile::ErrorCode::kValueRefused},
      {VELKFILE_NAME_REFUSED, velkfile::ErrorCode::kNameRefused},
      {VELKFILE_READ_ERROR, velkfile::ErrorCode::kReadError},
      {VELKFILE_WRITE_ERROR, velkfile::ErrorCode::kWriteError},
      {VELKFILE_NO_SPACE, velkfile::ErrorCode::kNoSpace},
      {VELKFILE_LOCK_NOT_TAKEN, velkfile::ErrorCode::kLockNotTaken},
      {VELKFILE_OUT_OF_MEMORY, velkfile::ErrorCode::kOutOfMemory},
      {VELKFILE_LINK_REFUSED, velkfile::ErrorCode::kLinkRefused},
      {VELKFILE_ALREADY_EXISTS, velkfile::ErrorCode::kAlreadyExists},
      {VELKFILE_SAME_FILE, velkfile::ErrorCode::kSameFile},
      {VELKFILE_INVALID_ARGUMENT, velkfile::ErrorCode::kInvalidArgument},
      {VELKFILE_VALUE_ABSENT, velkfile::ErrorCode::kValueAbsent},
      {VELKFILE_VALUE_EMPTY, velkfile::ErrorCode::kValueEmpty},
      {VELKFILE_COUNT_BEYOND_FILE, velkfile::ErrorCode::kCountBeyondFile},
      {VELKFILE_NOT_DURABLE, velkfile::ErrorCode::kNotDurable},
  };
  for (const auto& code : codes) {
    SCOPED_TRACE(velkfile::ErrorCodeName(code.cxx));
    EXPECT_EQ(code.c, static_cast<int>(code.cxx));
    // The C function takes the number and the class's function takes the enum. Both must give the
    // same name, so that a host can print either.
    EXPECT_STREQ(velkfile_error_code_name(code.c), velkfile::ErrorCodeName(code.cxx));
  }
  // Walks a range of plain numbers instead of listing kinds, so the two name functions have to
  // agree on each number from 0 to 40, whether or not it belongs to a kind.
  for (int kind = 0; kind <= 40; ++kind) {
    EXPECT_STREQ(velkfile_finding_kind_name(kind),
                 velkfile::FindingKindName(static_cast<velkfile::FindingKind>(kind)));
  }
}

// The list is the one table every face takes its field names and places
// from: a field set through its number lands at the key listed for it.
TEST_F(CInterfaceTest, TheFieldListNamesEachFieldWhereItIsStored) {
  const struct {
    int which;
    const char* name;  // null: set only with the names
    const char* section;
    const char* key;
  } fields[] = {
      {VELKFILE_OBJECT_TYPE, "object-type", "Property Package Details", "Object Type"},
      {VELKFILE_NAME, "name", "Property Package Details", "Property Package Name"},
      {VELKFILE_DESCRIPTION, "description", "Property Package Details",
       "Property Package Description"},
      {VELKFILE_PROPERTY_COUNT, nullptr, "Properties", "Number of Properties"},
      {VELKFILE_FLASH_ROUTINE, "flash-routine", "Flash", "CalcRoutine"},
      {VELKFILE_FLASH_DISPLAY, "flash-display", "Flash", "ObjectDisplayName"},
  };
  // Counts the listed fields by asking from 0 upwards until a number is not described. The numbers
  // therefore have to be consecutive, and the total must equal the rows above.
  int listed = 0;
  const char *name = nullptr, *section = nullptr, *key = nullptr;
  while (velkfile_field_describe(listed, &name, &section, &key) == 1) ++listed;
  EXPECT_EQ(listed, static_cast<int>(std::size(fields)));
  for (const auto& field : fields) {
    SCOPED_TRACE(field.key);
    ASSERT_EQ(velkfile_field_describe(field.which, &name, &section, &key), 1);
    // For the property count both sides are NULL, which this comparison accepts as equal; a NULL
    // against a text would fail.
    EXPECT_STREQ(name, field.name);
    EXPECT_STREQ(section, field.section);
    EXPECT_STREQ(key, field.key);
    const std::string path = File("field.pkg");
    velkfile_edit* edit = velkfile_edit_new(path.c_str(), VELKFILE_TERMINATED);
    // "7" is stored unchanged for each field, also for the object type, where text that is not a
    // plain number is refused at the commit.
    ASSERT_EQ(velkfile_edit_set_field(edit, field.which, "7", 1), 1);
    ASSERT_EQ(velkfile_edit_commit(edit), 1);
    velkfile_edit_free(edit);
    // The file must hold the one section and key and nothing more. For the flash routine that is
    // "[Flash]", then "CalcRoutine=7", each ended by CR LF.
    EXPECT_EQ(ReadBytes(path), "[" + std::string(field.section) + "]\r\n" + field.key + "=7\r\n");
    // Each field needs to start without a file; otherwise the section written for the field before
    // would still be there and the exact comparison would fail.
    std::remove(path.c_str());
  }
  // Numbers just outside both ends give -1. The section and key outputs are NULL in these calls,
  // so refusing the number must not write through them.
  EXPECT_EQ(velkfile_field_describe(-1, &name, nullptr, nullptr), -1);
  EXPECT_EQ(velkfile_field_describe(listed, &name, nullptr, nullptr), -1);
}

}  // namespace
