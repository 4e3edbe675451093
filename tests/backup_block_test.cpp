// Embedded backup block: writing, reading back, testing and copying into a
// backup file; byte layouts, failures shown in message boxes, and faults that
// must leave files exactly as they were.

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/fault_guard.h"
#include "support/test_support.h"
#include "velkfile/Failure.h"
#include "velkfile/PackageLayout.h"
#include "velkfile/VELKFile.h"

namespace {

using velkfile::testing::Exists;
using velkfile::testing::FileTest;
using velkfile::testing::FromArray;
using velkfile::testing::MessageBoxRecorder;
using velkfile::testing::ReadBytes;
using velkfile::testing::TempDir;
using velkfile::testing::ToArray;
using velkfile::testing::WriteBytes;
namespace faults = velkfile::platform::faults;
using namespace std::string_literals;

using Lines = std::vector<std::string>;

const std::string kBegin = velkfile::layout::kBlockBeginLine;
const std::string kEnd = velkfile::layout::kBlockEndLine;

// What a backup file holds for `lines`: each written up to its first zero
// byte, then a line end.
std::string BackupOf(const Lines& lines) {
  std::string bytes;
  // find gives npos for a line without a zero byte, and substr then keeps the whole line; "e\0f"
  // becomes "e" and a line end.
  for (const std::string& line : lines) bytes += line.substr(0, line.find('\0')) + "\r\n";
  return bytes;
}

// `count` distinct lines of `width` characters.
Lines NumberedLines(int count, std::size_t width) {
  Lines lines;
  for (int i = 0; i < count; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    // Pads a short line and cuts a long one, so the file size follows from the count: at width 80
    // each line takes 82 bytes with its CR LF.
    line.resize(width, 'x');
    lines.push_back(line);
  }
  return lines;
}

// The bytes of a block as a write leaves them, with no line end after the end marker: Block({"x"})
// is the begin marker, CR LF, x, CR LF, the end marker. The lines go in unchanged, so a case whose
// elements hold line feeds or zero bytes has to spell out its stored form instead.
std::string Block(const Lines& lines) {
  std::string bytes = kBegin;
  for (const std::string& line : lines) bytes += "\r\n" + line;
  return bytes + "\r\n" + kEnd;
}

// Shows CR, LF and zero bytes as escapes, so that a failed comparison of file contents can be read
// in the test log.
std::string Printable(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

// The full text of an expected message box: one of the prefixes below with the system error code
// in decimal straight after it.
std::string Box(const char* text, int cause) {
  return text + std::to_string(cause);
}

// The prefix tells which guarded step failed: an element line on its way into the package, the
// search and begin marker before the elements, or a line on its way into the backup file.
constexpr const char* kElementBox = "Exception at velkFile.WriteString : \n";
constexpr const char* kGeneralBox = "Exception : \n";
constexpr const char* kBackupBox = "Exception at bkpFile.WriteString : \n";

// What an operation gave: its result, or the cause of the file exception it
// let through, and the message boxes it showed.
struct Outcome {
  // Stands apart from the 0 and 1 that the block operations return. It is also the starting value,
  // so an operation that throws leaves it in place.
  static constexpr int kThrew = -1;
  int result = kThrew;
  int cause = 0;
  Lines boxes;

  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << "result " << outcome.result << ", cause " << outcome.cause << ", boxes {";
  for (const std::string& box : outcome.boxes) out << " \"" << Printable(box) << "\"";
  return out << " }";
}

// Runs `operation` with a recorder in place for its message boxes. A CFileException* becomes the
// outcome's cause, while any other exception passes through and fails the test.
Outcome Observe(const std::function<int()>& operation) {
  MessageBoxRecorder recorder;
  Outcome outcome;
  try {
    outcome.result = operation();
  } catch (CFileException* failure) {
    // The cause is copied out first, because Delete() may destroy the exception. It was thrown as
    // a pointer, so the handler has to release it.
    outcome.cause = failure->m_cause;
    failure->Delete();
  }
  outcome.boxes = recorder.texts();
  return outcome;
}

class BackupBlockTest : public FileTest {
 protected:
  const velkfile::testing::FaultGuard m_faults;

  std::string Path() const { return File("Water.pkg"); }
  std::string BackupPath() const { return File("Water.bkp"); }
  // Each call makes a new object, so whatever a later operation sees must have come from the file
  // and not from the object that wrote it.
  CVELKFile Package() const { return CVELKFile(Path().c_str()); }

  int Write(const Lines& lines) const { return Package().WriteBKPContents(ToArray(lines)); }
  Lines Read() const {
    // Starts empty because ReadBKPContents appends to what the array holds; the result is then the
    // block's lines alone.
    CStringArray lines;
    EXPECT_EQ(Package().ReadBKPContents(lines), 1);
    return FromArray(lines);
  }
  int CreateBackup() const { return Package().CreateBKPFile(BackupPath().c_str()); }

  // The names in the test directory, so that a leftover temporary shows.
  Lines Entries() const {
    Lines names;
    for (const auto& entry : std::filesystem::directory_iterator(Dir())) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no set order. Sorting is by byte value, so capitals come first and
    // "Water.pkg" stands before "dir.bkp" in the expected lists.
    std::sort(names.begin(), names.end());
    return names;
  }

#if !defined(_WIN32)
  // Runs `operation` in a child that may write no file beyond `limit` bytes.
  Outcome ObserveLimited(long long limit, const std::function<int()>& operation) const {
    // The child shares no memory with the test, so its outcome comes back through a file. The
    // limit covers this report too and must leave room for it.
    const std::string report = m_reports.File("outcome");
    const int code = velkfile::testing::RunInChild(
        [&] {
          const Outcome outcome = Observe(operation);
          std::ofstream out(report, std::ios::binary);
          out << outcome.result << ' ' << outcome.cause;
          // A zero byte introduces the box text, since the text itself holds spaces and a line
          // feed. One box gives "0 0", a zero byte and the text.
          for (const std::string& box : outcome.boxes) out << '\0' << box;
          return out ? 0 : 1;
        },
        limit);
    EXPECT_EQ(code, 0);
    std::istringstream in(ReadBytes(report));
    Outcome outcome;
    in >> outcome.result >> outcome.cause;
    // With no box, get() meets the end of the report and the loop never runs. With one, it
    // consumes the zero byte and getline takes the rest, line feed included.
    for (std::string box; in.get() == '\0' && std::getline(in, box, '\0');) {
      outcome.boxes.push_back(box);
    }
    return outcome;
  }

 private:
  // Kept apart from the test directory, so that the report never shows up in Entries().
  TempDir m_reports;
#endif
};

// --- Layout of what a write leaves --------------------------------------

TEST_F(BackupBlockTest, WriteLeavesTheBlockAfterWhatTheFileHeld) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file
    // Each LF inside an element is stored as CR LF and a CR before it is kept, so "c\r\nd" becomes
    // c, CR, CR LF, d. A zero byte ends the element: "e\0f" is stored as e.
    Lines lines;
    std::string after;
  };
  // Two rules decide the expected bytes. Without an old block the new one goes to the end, after a
  // CR LF if the last byte is not LF; a final CR does not count as a line end, so "k=v\r" gains a
  // full CR LF. With an old block, the bytes from its begin marker through its first whole-line
  // end marker are replaced and what follows stays, LF line ends included. An old block that has
  // no end marker reaches to the end of the file.
  const Case cases[] = {
      {"missing file", std::nullopt, {"alpha", "", "beta"}, Block({"alpha", "", "beta"})},
      {"missing file, no lines", std::nullopt, {}, kBegin + "\r\n" + kEnd},
      {"empty file", "", {"x"}, Block({"x"})},
      {"fields", "[A]\r\nk=v\r\n", {"x"}, "[A]\r\nk=v\r\n" + Block({"x"})},
      {"LF line ends", "[A]\nk=v\n", {"x"}, "[A]\nk=v\n" + Block({"x"})},
      {"unterminated last line", "[A]\r\nk=v", {"x"}, "[A]\r\nk=v\r\n" + Block({"x"})},
      {"last byte CR", "[A]\r\nk=v\r", {"x"}, "[A]\r\nk=v\r\r\n" + Block({"x"})},
      {"look-alike markers",
       "[begin bkp file]\r\n [Begin BKP File]\r\n[Begin BKP File] \r\n",
       {"x"},
       "[begin bkp file]\r\n [Begin BKP File]\r\n[Begin BKP File] \r\n" + Block({"x"})},
      {"line feeds and zero bytes",
       std::nullopt,
       {"a\nb", "c\r\nd", "e\0f"s},
       kBegin + "\r\na\r\nb\r\nc\r\r\nd\r\ne\r\n" + kEnd},
      {"longer block replaces old lines",
       "[A]\r\n" + Block({"old"}) + "\r\n[Z]\r\nk=v\r\n",
       {"n1", "n2", "n3"},
       "[A]\r\n" + Block({"n1", "n2", "n3"}) + "\r\n[Z]\r\nk=v\r\n"},
      {"shorter block replaces old lines",
       "[A]\r\n" + Block({"old line one", "old line two", "old three"}),
       {"n"},
       "[A]\r\n" + Block({"n"})},
      {"block emptied", Block({"old"}) + "\r\n", {}, kBegin + "\r\n" + kEnd + "\r\n"},
      {"old block without end marker",
       "[A]\r\n" + kBegin + "\r\nold1\r\nold2",
       {"n"},
       "[A]\r\n" + Block({"n"})},
      {"begin marker is the last line", "[A]\r\n" + kBegin, {"n"}, "[A]\r\n" + Block({"n"})},
      {"old block with LF line ends",
       kBegin + "\nold\n" + kEnd + "\nafter\n",
       {"n"},
       Block({"n"}) + "\nafter\n"},
      {"only the first block is replaced",
       Block({"a"}) + "\r\n" + Block({"b"}),
       {"n"},
       Block({"n"}) + "\r\n" + Block({"b"})},
      {"look-alike end marker inside the old block",
       "x\r\n" + kBegin + "\r\n[end bkp file]\r\n " + kEnd + "\r\n" + kEnd + "\r\ntail",
       {"n"},
       "x\r\n" + Block({"n"}) + "\r\ntail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Path());
    if (c.before) WriteBytes(Path(), *c.before);
    EXPECT_EQ(Write(c.lines), 1);
    EXPECT_EQ(Printable(ReadBytes(Path())), Printable(c.after));
    // The replacement is built in the same directory, so a temporary left behind would appear here
    // as a second name.
    EXPECT_EQ(Entries(), Lines{"Water.pkg"});
  }
}

TEST_F(BackupBlockTest, WrittenLinesComeBackThroughEveryReader) {
  // The last two elements look like markers but must come back as text: a begin marker inside a
  // block has no meaning, and the leading space keeps the other from matching the end marker as a
  // whole line.
  const Lines lines = {"alpha", "", "beta", "[Begin BKP File]", " [End BKP File]"};
  ASSERT_EQ(Write(lines), 1);
  EXPECT_EQ(Read(), lines);
  EXPECT_EQ(Package().IsBKPStuffEmpty(), 0);
  EXPECT_EQ(CreateBackup(), 1);
  EXPECT_EQ(Printable(ReadBytes(BackupPath())), Printable(BackupOf(lines)));

  // Writing no lines keeps the two markers with nothing between them, which counts as empty. The
  // backup made above must shrink to zero bytes rather than keep its old lines.
  ASSERT_EQ(Write({}), 1);
  EXPECT_EQ(Read(), Lines{});
  EXPECT_EQ(Package().IsBKPStuffEmpty(), 1);
  EXPECT_EQ(CreateBackup(), 1);
  EXPECT_EQ(ReadBytes(BackupPath()), "");
}

TEST_F(BackupBlockTest, BlocksOfEveryLengthReplaceOneAnother) {
  WriteBytes(Path(), "[A]\r\nk=v\r\n");
  // The order makes blocks grow, shrink, vanish and return. At 82 bytes a line, 2000 lines take
  // 164,000 bytes and 50000 take 4,100,000, both far beyond the 65,536 bytes a stream's write
  // buffer holds, while the small counts stay well inside it.
  for (const int count : {3, 2000, 0, 1, 50000, 5}) {
    SCOPED_TRACE(count);
    const Lines lines = NumberedLines(count, 80);
    ASSERT_EQ(Write(lines), 1);
    EXPECT_EQ(ReadBytes(Path()), "[A]\r\nk=v\r\n" + Block(lines));
  }
}

// --- Reading ---------------------------------------------------------------

TEST_F(BackupBlockTest, ReadersSeeTheLinesOfTheFirstBlock) {
  struct Case {
    std::string file;
    Lines lines;
    // 1 where the file has no begin marker or the end marker follows it directly. A begin marker
    // with nothing after it gives 0 although no line can be read, so this flag cannot be derived
    // from `lines` being empty.
    int isEmpty;
  };
  // A reader drops one CR directly before LF and no other: "a\r\r\n" reads as "a\r", and a final
  // "d\r" without LF keeps its CR. Markers match whole lines only, so a leading or trailing space,
  // other letter case or a zero byte behind the end marker turns it into an ordinary line. Reading
  // stops at the first real end marker, and later blocks are ignored.
  const Case cases[] = {
      {"", {}, 1},
      {"[A]\r\nk=v\r\n", {}, 1},
      {kBegin + "\r\n" + kEnd, {}, 1},
      {kBegin + "\r\n" + kEnd + "\r\n", {}, 1},
      {kBegin + "\r\n\r\n" + kEnd, {""}, 0},
      {kBegin, {}, 0},
      {"x\r\n" + kBegin + "\r\n", {}, 0},
      {kBegin + "\r\na\r\nb", {"a", "b"}, 0},
      {kBegin + "\r\na\r\r\nb\rc\nd\r", {"a\r", "b\rc", "d\r"}, 0},
      {"k=v\r\n" + kBegin + "\n one\n" + kEnd + "\nafter", {" one"}, 0},
      {kBegin + "\r\n[end bkp file]\r\n " + kEnd + "\r\n" + kEnd + " \r\n" + kBegin + "\r\n" +
           kEnd + "\r\nafter\r\n",
       {"[end bkp file]", " " + kEnd, kEnd + " ", kBegin},
       0},
      {kBegin + "\r\n" + kEnd + "\0x\r\ny\r\n"s + kEnd, {kEnd + "\0x"s, "y"}, 0},
      {"[begin bkp file]\r\n " + kBegin + "\r\nx\r\n" + kBegin + "\r\nreal\r\n" + kEnd,
       {"real"},
       0},
      {Block({"first"}) + "\r\n" + Block({"second"}), {"first"}, 0},
      {kBegin + "\r\n" + kEnd + "\r\n" + Block({"second"}), {}, 1},
  };
  for (const Case& c : cases) {
    const std::string label = Printable(c.file);
    SCOPED_TRACE(label);
    WriteBytes(Path(), c.file);
    // An older backup is in the way each time, so a block without lines has to empty the file and
    // not merely leave it alone.
    WriteBytes(BackupPath(), "stale\r\n");
    // The array already holds two elements, to show that reading adds behind them instead of
    // replacing them.
    CStringArray lines = ToArray({"p", "q"});
    EXPECT_EQ(Package().ReadBKPContents(lines), 1);
    Lines expected = {"p", "q"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(FromArray(lines), expected);
    EXPECT_EQ(Package().IsBKPStuffEmpty(), c.isEmpty);
    EXPECT_EQ(CreateBackup(), 1);
    EXPECT_EQ(Printable(ReadBytes(BackupPath())), Printable(BackupOf(c.lines)));
    EXPECT_EQ(ReadBytes(Path()), c.file);
  }
}

// --- Files that cannot be used -------------------------------------------

TEST_F(BackupBlockTest, MissingPackageFileIsReportedByTheResultAlone) {
  MessageBoxRecorder recorder;
  CStringArray lines = ToArray({"keep"});
  EXPECT_EQ(Package().ReadBKPContents(lines), 0);
  EXPECT_EQ(FromArray(lines), Lines{"keep"});
  // 0 is also the answer for a block that has content, so for a missing file the result alone does
  // not tell the two apart.
  EXPECT_EQ(Package().IsBKPStuffEmpty(), 0);
  EXPECT_EQ(CreateBackup(), 0);
  EXPECT_FALSE(Exists(BackupPath()));
  // The second attempt finds a backup already there: it must survive a copy whose package cannot
  // be opened.
  WriteBytes(BackupPath(), "old\r\n");
  EXPECT_EQ(CreateBackup(), 0);
  EXPECT_EQ(ReadBytes(BackupPath()), "old\r\n");
  EXPECT_FALSE(Exists(Path()));
  EXPECT_TRUE(recorder.texts().empty());
}

// A FIFO must fail at once rather than wait for a peer that never comes.
TEST_F(BackupBlockTest, PackagePathThatIsNotARegularFileFailsWithoutBlocking) {
  ASSERT_TRUE(std::filesystem::create_directory(File("dir.pkg")));
  Lines names = {"dir.pkg"};
#if !defined(_WIN32)
  ASSERT_EQ(mkfifo(File("fifo.pkg").c_str(), 0644), 0);
  names.push_back("fifo.pkg");
#endif
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    MessageBoxRecorder recorder;
    CVELKFile package(File(name).c_str());
    CStringArray lines = ToArray({"keep"});
    EXPECT_EQ(package.WriteBKPContents(ToArray({"x"})), 0);
    EXPECT_EQ(package.ReadBKPContents(lines), 0);
    EXPECT_EQ(FromArray(lines), Lines{"keep"});
    EXPECT_EQ(package.IsBKPStuffEmpty(), 0);
    EXPECT_EQ(package.CreateBKPFile(BackupPath().c_str()), 0);
    EXPECT_FALSE(Exists(BackupPath()));
    EXPECT_TRUE(recorder.texts().empty());
  }
  // The names were added in sorted order, so they compare directly with Entries(); neither a
  // backup nor a temporary may have been added.
  EXPECT_EQ(Entries(), names);
#if !defined(_WIN32)
  struct stat info {};
  ASSERT_EQ(stat(File("fifo.pkg").c_str(), &info), 0);
  // A write that put a replacement in place by rename would have turned the FIFO into a regular
  // file.
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
#endif
}

TEST_F(BackupBlockTest, BackupPathThatCannotBeOpenedLeavesEverythingAlone) {
  WriteBytes(Path(), Block({"a"}));
  const std::string directory = File("dir.bkp");
  ASSERT_TRUE(std::filesystem::create_directory(directory));
  // The first path names a directory, the second lies in a directory that does not exist, so
  // neither can become a backup file.
  for (const std::string& path : {directory, File("missing/Water.bkp")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Package().CreateBKPFile(path.c_str()), 0);
  }
  EXPECT_EQ(Entries(), (Lines{"Water.pkg", "dir.bkp"}));
  // Entries() lists only the top level, so the inside of the directory needs its own look.
  EXPECT_TRUE(std::filesystem::is_empty(directory));
}

// A backup file that is the package itself, under any of its names, would
// replace the package with its own block.
TEST_F(BackupBlockTest, BackupOntoThePackageItselfIsRefused) {
  const std::string bytes = "[Properties]\r\nNumber of Properties=0\r\n" + Block({"a", "b"});
  WriteBytes(Path(), bytes);
  std::vector<std::string> names = {Path(), Dir() + "/./Water.pkg"};
  // Links may be unavailable on the file system. The calls taking an error code do not throw for
  // that, and the name is then left out of the list.
  std::error_code error;
  std::filesystem::create_hard_link(Path(), File("hard.pkg"), error);
  if (!error) names.push_back(File("hard.pkg"));
  std::filesystem::create_symlink("Water.pkg", File("link.pkg"), error);
  if (!error) names.push_back(File("link.pkg"));
  // Taken after the links are made, so that each refusal can be checked to have added and removed
  // nothing.
  const Lines entries = Entries();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Package().CreateBKPFile(name.c_str()), 0);
    // Other failures return 0 as well; the recorded code shows that the copy was refused because
    // both names lead to one file.
    EXPECT_EQ(velkfile::LastFailure().code, velkfile::ErrorCode::kSameFile);
    EXPECT_EQ(Printable(ReadBytes(Path())), Printable(bytes));
    EXPECT_EQ(Entries(), entries);
  }
}

#if !defined(_WIN32)
TEST_F(BackupBlockTest, BackupToAFifoIsWrittenInPlace) {
  WriteBytes(Path(), Block({"a", "", "b"}));
  const std::string fifo = File("pipe.bkp");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Opened first and without waiting, so the writer finds a reader.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(Package().CreateBKPFile(fifo.c_str()), 1);
  std::string received;
  char chunk[256];
  // One thread can write first and read afterwards because the eight bytes fit in the pipe. The
  // writer has closed its end by now, so read returns 0 once they are taken.
  for (ssize_t got; (got = read(reader, chunk, sizeof chunk)) > 0;) {
    received.append(chunk, static_cast<std::size_t>(got));
  }
  close(reader);
  EXPECT_EQ(Printable(received), Printable("a\r\n\r\nb\r\n"));
  struct stat info {};
  ASSERT_EQ(stat(fifo.c_str(), &info), 0);
  // Still a FIFO: the bytes went through it, and no regular file was renamed over it.
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(Entries(), (Lines{"Water.pkg", "pipe.bkp"}));
}
#endif

// --- Elements that would end the block early -----------------------------

TEST_F(BackupBlockTest, ElementThatWouldReadAsTheEndMarkerIsRefused) {
  // What counts is the text as it would be stored. Each of these, cut at its first zero byte and
  // split at its line feeds, gives a line equal to the end marker: "x\n" with the marker behind it
  // does so on its second line, and the marker with "\0tail" does so once the tail is cut.
  const std::vector<Lines> refused = {
      {"a", kEnd, "b"}, {"x\n" + kEnd}, {kEnd + "\ny"}, {"x\n" + kEnd + "\ny"}, {kEnd + "\0tail"s},
  };
  const std::string existing = "[A]\r\nk=v\r\n" + Block({"old"});
  for (const Lines& lines : refused) {
    const std::string label = Printable(lines.back());
    SCOPED_TRACE(label);
    // Each element is tried without a file and then with one, since a refusal must neither create
    // a package nor touch the block of an existing one.
    std::filesystem::remove(Path());
    EXPECT_EQ(Write(lines), 0);
    EXPECT_FALSE(Exists(Path()));
    WriteBytes(Path(), existing);
    EXPECT_EQ(Write(lines), 0);
    EXPECT_EQ(ReadBytes(Path()), existing);
  }
}

TEST_F(BackupBlockTest, ElementThatOnlyResemblesTheEndMarkerIsWritten) {
  struct Case {
    Lines lines;
    Lines readBack;
  };
  // A CR before the LF saves the first case: marker, CR, LF, x is stored as marker, CR, CR LF, x,
  // and the line read back is the marker with a CR, which is no match. In the third case the zero
  // byte cuts the element to x, so the marker behind it is never stored.
  const Case cases[] = {
      {{kEnd + "\r\nx"}, {kEnd + "\r", "x"}},
      {{" " + kEnd, "[end bkp file]"}, {" " + kEnd, "[end bkp file]"}},
      {{"x\0\n"s + kEnd}, {"x"}},
      {{kEnd + "\r"}, {kEnd + "\r"}},
      {{kBegin}, {kBegin}},
  };
  for (const Case& c : cases) {
    const std::string label = Printable(c.lines.front());
    SCOPED_TRACE(label);
    EXPECT_EQ(Write(c.lines), 1);
    EXPECT_EQ(Read(), c.readBack);
  }
}

// --- Living together with the profile store ------------------------------

// Every field read, result and value, in one text to compare.
std::string ReadEveryField(CVELKFile& package) {
  std::ostringstream out;
  // The starting values -1 and "-" are ones these tests never store, so an output that a read left
  // untouched can be seen: "7:-" is a result of 7 with the starting text still in place.
  int type = -1;
  unsigned count = 0;
  CStringA name = "-", description = "-", routine = "-", display = "-";
  CStringA propertyRoutine = "-", propertyDisplay = "-";
  CStringArray names;
  out << package.ReadObjectType(type) << ':' << type << ' ';
  out << package.ReadPropPkgName(name) << ':' << name.GetString() << ' ';
  out << package.ReadPropPkgDesc(description) << ':' << description.GetString() << ' ';
  out << package.ReadNoOfProperties(count) << ':' << count << ' ';
  out << package.GetPropList(names) << ':';
  for (const std::string& n : FromArray(names)) out << n << ',';
  out << ' ' << package.ReadFlashCalcRotnName(routine) << ':' << routine.GetString();
  out << ' ' << package.ReadFlashCalcRotnObjDispName(display) << ':' << display.GetString();
  out << ' ' << package.ReadPropCalcRotnName("Density", propertyRoutine) << ':'
      << propertyRoutine.GetString();
  out << ' ' << package.ReadPropCalcRotnObjDispName("Density", propertyDisplay) << ':'
      << propertyDisplay.GetString();
  return out.str();
}

TEST_F(BackupBlockTest, BlockAndFieldsLeaveEachOtherAlone) {
  CVELKFile package = Package();
  ASSERT_NE(package.WriteObjectType(3), 0);
  ASSERT_NE(package.WritePropPkgName("Water"), 0);
  ASSERT_NE(package.WriteNoOfProperties(2), 0);
  CStringArray names = ToArray({"Density", "Enthalpy"});
  ASSERT_EQ(package.WritePropNames(names), 1);
  // The fields as they read before any block exists; they have to read the same once one is added.
  const std::string fields = ReadEveryField(package);
  EXPECT_EQ(fields, "1:3 5:Water 7:- 1:2 8:Density,Enthalpy, 0:- 7:- 7:- 0:-");

  // Lines that look like the package's own sections and keys.
  const Lines lookAlikes = {
      "[Property Package Details]", "Object Type=99", "Property Package Name=Evil", "[Properties]",
      "Number of Properties=9",     "[Flash]",        "CalcRoutine=Evil",           "[Density]",
      "ObjectDisplayName=Evil"};
  ASSERT_EQ(package.WriteBKPContents(ToArray(lookAlikes)), 1);
  // The block holds "Object Type=99" and its like, but the type must still read as 3: the field
  // reads may not look inside the block.
  EXPECT_EQ(ReadEveryField(package), fields);
  const std::string block = Block(lookAlikes);
  ASSERT_TRUE(ReadBytes(Path()).ends_with(block));

  ASSERT_NE(package.WriteObjectType(4), 0);
  ASSERT_EQ(package.WriteFlashCalcRotnName("PTFlash"), 1);
  ASSERT_EQ(package.WritePropCalcRotnObjDispName("Density", "Ideal gas"), 1);
  const std::string withBlock = ReadBytes(Path());
  // New fields have to be inserted ahead of the block, because anything behind the begin marker
  // would belong to the backup lines. The block stays last, unchanged and on a line of its own.
  EXPECT_TRUE(withBlock.ends_with("\r\n" + block)) << Printable(withBlock);
  // find gives the first begin marker. Its position being the size less the block's length proves
  // that no second one stands earlier in the file.
  EXPECT_EQ(withBlock.find(kBegin), withBlock.size() - block.size());
  EXPECT_EQ(Read(), lookAlikes);
  const std::string changed = ReadEveryField(package);
  EXPECT_EQ(changed, "1:4 5:Water 7:- 1:2 8:Density,Enthalpy, 7:PTFlash 7:- 7:- 9:Ideal gas");

  // Once with a short block and once with one of about 41,000 bytes, so that the fields are
  // checked after the file has shrunk and after it has grown.
  for (const int count : {1, 500}) {
    SCOPED_TRACE(count);
    ASSERT_EQ(package.WriteBKPContents(ToArray(NumberedLines(count, 80))), 1);
    EXPECT_EQ(ReadEveryField(package), changed);
  }
}

TEST_F(BackupBlockTest, FieldsWrittenIntoABlockOnlyFileGoBeforeTheBlock) {
  ASSERT_EQ(Write({"[Flash]", "CalcRoutine=Evil"}), 1);
  // No fields exist yet, so the whole file is the block, and these bytes can be looked for at the
  // end later.
  const std::string block = ReadBytes(Path());
  CVELKFile package = Package();
  ASSERT_NE(package.WriteObjectType(1), 0);
  ASSERT_EQ(package.WriteFlashCalcRotnName("PTFlash"), 1);
  const std::string bytes = ReadBytes(Path());
  EXPECT_TRUE(bytes.ends_with(block)) << Printable(bytes);
  EXPECT_EQ(bytes.find(kBegin), bytes.size() - block.size());
  CStringA routine;
  EXPECT_EQ(package.ReadFlashCalcRotnName(routine), 7);
  // The block's own "CalcRoutine=Evil" under "[Flash]" must neither be read nor overwritten in
  // place of the real field.
  EXPECT_EQ(routine, "PTFlash");
  EXPECT_EQ(Read(), (Lines{"[Flash]", "CalcRoutine=Evil"}));
}

// --- Real faults: a file-size limit ----------------------------------------
// Only where a process can be forked and its file size limited; elsewhere the
// injected faults below reach the same failures.

#if !defined(_WIN32)

TEST_F(BackupBlockTest, WriteBeyondTheFileSizeLimitShowsItsBoxAndLeavesTheFile) {
  struct Case {
    const char* name;
    std::size_t originalBytes;  // of field lines before an old block
    int elements;
    // In the first case 2000 lines of 82 bytes make 164,000 bytes. That is more than a write
    // buffer holds, so bytes reach the system, and the limit, while elements are still being
    // written. In the second the 200,000 bytes ahead of the block pass the limit before any
    // element is written.
    long long limit;
    Outcome outcome;
  };
  const Case cases[] = {
      // Fails while element lines are written: the element box.
      {"mid-element", 100, 2000, 100'000, {0, 0, {Box(kElementBox, EFBIG)}}},
      // The file's own lines must be copied first, and already they do not
      // fit: the failure belongs to the begin marker write.
      {"copying the file's lines", 200'000, 3, 100'000, {0, 0, {Box(kGeneralBox, EFBIG)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string original = "[A]\r\n";
    while (original.size() < c.originalBytes) original += "k=" + std::string(60, 'v') + "\r\n";
    original += Block({"old"});
    WriteBytes(Path(), original);
    const CStringArray lines = ToArray(NumberedLines(c.elements, 80));
    const Outcome outcome =
        ObserveLimited(c.limit, [&] { return Package().WriteBKPContents(lines); });
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(ReadBytes(Path()), original);
    EXPECT_EQ(Entries(), Lines{"Water.pkg"});
  }
}

// The closing line end and end marker stand outside every guard: their
// failure passes to the caller, and still the file is as it was.
TEST_F(BackupBlockTest, ClosingWritesBeyondTheLimitPassTheFailureOn) {
  const std::string original = "[A]\r\nk=v\r\n";
  WriteBytes(Path(), original);
  // 10 bytes of fields, the begin marker, 2 for its line end and 3 for "abc". The limit lies 5
  // bytes further: room for the closing line end and three bytes of the end marker, so only the
  // closing writes can fail.
  const std::size_t throughLastElement = original.size() + kBegin.size() + 2 + 3;
  const Outcome outcome = ObserveLimited(static_cast<long long>(throughLastElement) + 5, [&] {
    return Package().WriteBKPContents(ToArray({"abc"}));
  });
  // Thrown with no box shown, unlike a failure in an element or begin marker write, which gives 0
  // and a box.
  EXPECT_EQ(outcome, (Outcome{Outcome::kThrew, EFBIG, {}}));
  EXPECT_EQ(ReadBytes(Path()), original);
  EXPECT_EQ(Entries(), Lines{"Water.pkg"});
}

TEST_F(BackupBlockTest, BackupBeyondTheFileSizeLimitShowsItsBoxAndLeavesTheBackup) {
  struct Case {
    const char* name;
    int lines;
    long long limit;
  };
  // 2000 lines make 164,000 bytes, which pass the limit in mid-copy. 100 lines make 8,200, less
  // than one write buffer yet more than 4,000, so their failure can come as late as the final
  // passing on of held bytes. Both must end in the same box and not in an exception.
  const Case cases[] = {
      {"while lines are copied", 2000, 100'000},
      {"at the last lines", 100, 4'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string package = "[A]\r\nk=v\r\n" + Block(NumberedLines(c.lines, 80));
    WriteBytes(Path(), package);
    WriteBytes(BackupPath(), "old backup\r\n");
    const Outcome outcome = ObserveLimited(c.limit, [&] { return CreateBackup(); });
    EXPECT_EQ(outcome, (Outcome{0, 0, {Box(kBackupBox, EFBIG)}}));
    EXPECT_EQ(ReadBytes(BackupPath()), "old backup\r\n");
    EXPECT_EQ(ReadBytes(Path()), package);
    EXPECT_EQ(Entries(), (Lines{"Water.bkp", "Water.pkg"}));
  }
}

#endif

// --- Injected faults -----------------------------------------------------

struct InjectedFault {
  const char* name;
  faults::Op op;
  // Counted from 1 among the operations of kind `op`: in the copy below the package is opened
  // first, so failing open 2 hits the backup.
  unsigned nth;
  int error;
};

TEST_F(BackupBlockTest, FailedWriteOfThePackageLeavesItAsItWas) {
  struct Case {
    InjectedFault fault;
    Lines lines;
    Outcome outcome;
  };
  // The first write to the system fails in both of the first two cases, and the box depends on
  // what was being written: with elements it is the element box, without any the general one.
  // Write 2 belongs to the closing part, which is unguarded and throws, as do the sync and the
  // rename that put the file in place. A failed open gives 0 and no box.
  const Case cases[] = {
      {{"element write", faults::Op::kWrite, 1, ENOSPC},
       {"a", "b"},
       {0, 0, {Box(kElementBox, ENOSPC)}}},
      {{"begin marker write", faults::Op::kWrite, 1, ENOSPC},
       {},
       {0, 0, {Box(kGeneralBox, ENOSPC)}}},
      {{"closing write", faults::Op::kWrite, 2, ENOSPC}, {"a"}, {Outcome::kThrew, ENOSPC, {}}},
      {{"search read", faults::Op::kRead, 1, EIO}, {"a"}, {0, 0, {Box(kGeneralBox, EIO)}}},
      {{"sync", faults::Op::kSync, 1, EIO}, {"a"}, {Outcome::kThrew, EIO, {}}},
      {{"rename", faults::Op::kRename, 1, EXDEV}, {"a"}, {Outcome::kThrew, EXDEV, {}}},
      {{"open", faults::Op::kOpen, 1, EMFILE}, {"a"}, {0, 0, {}}},
  };
  const std::string original = "[A]\r\nk=v\r\n" + Block({"old", "lines"}) + "\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault.name);
    WriteBytes(Path(), original);
    const Outcome outcome = Observe([&] {
      // Lives only as long as the operation, so the reads that check the result afterwards run
      // outside its scope.
      const velkfile::testing::FaultGuard fault(c.fault.op, c.fault.nth, c.fault.error);
      return Write(c.lines);
    });
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(ReadBytes(Path()), original);
    EXPECT_EQ(Entries(), Lines{"Water.pkg"});
  }
}

TEST_F(BackupBlockTest, FailedCopyLeavesTheBackupAsItWas) {
  struct Case {
    InjectedFault fault;
    Outcome outcome;
  };
  // Only a failure while lines are written to the backup shows a box. A failed sync, rename or
  // package read throws, and a backup that cannot be opened gives a plain 0.
  const Case cases[] = {
      {{"backup write", faults::Op::kWrite, 1, ENOSPC}, {0, 0, {Box(kBackupBox, ENOSPC)}}},
      {{"backup sync", faults::Op::kSync, 1, EIO}, {Outcome::kThrew, EIO, {}}},
      {{"backup rename", faults::Op::kRename, 1, EXDEV}, {Outcome::kThrew, EXDEV, {}}},
      {{"backup open", faults::Op::kOpen, 2, EMFILE}, {0, 0, {}}},
      {{"package read", faults::Op::kRead, 1, EIO}, {Outcome::kThrew, EIO, {}}},
  };
  const std::string package = Block({"a", "b"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault.name);
    WriteBytes(Path(), package);
    // Written anew each round, so every fault is checked against a backup that has something to
    // lose.
    WriteBytes(BackupPath(), "old backup\r\n");
    const Outcome outcome = Observe([&] {
      const velkfile::testing::FaultGuard fault(c.fault.op, c.fault.nth, c.fault.error);
      return CreateBackup();
    });
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(ReadBytes(BackupPath()), "old backup\r\n");
    EXPECT_EQ(Entries(), (Lines{"Water.bkp", "Water.pkg"}));
  }
}

TEST_F(BackupBlockTest, ReadFailurePassesOnWithTheLinesReadSoFar) {
  // 3000 lines of 82 bytes are about 246,000 bytes, too many for the first read to deliver, so the
  // second read is reached and fails.
  const Lines lines = NumberedLines(3000, 80);
  WriteBytes(Path(), Block(lines));
  CStringArray read = ToArray({"keep"});
  const Outcome outcome = Observe([&] {
    const velkfile::testing::FaultGuard fault(faults::Op::kRead, 2, EIO);
    return Package().ReadBKPContents(read);
  });
  EXPECT_EQ(outcome, (Outcome{Outcome::kThrew, EIO, {}}));
  const Lines got = FromArray(read);
  // More than "keep" alone shows that lines from the first read were delivered; fewer than 3001
  // elements shows that the failure cut the rest off.
  ASSERT_GT(got.size(), 1u);
  ASSERT_LT(got.size(), lines.size() + 1);
  EXPECT_EQ(got.front(), "keep");
  // What was delivered must be an unbroken run from the first line, with no partial line at the
  // point of failure.
  EXPECT_TRUE(std::equal(got.begin() + 1, got.end(), lines.begin()));

  faults::FailNth(faults::Op::kRead, 1, EIO);
  // A read failure has to throw here, since either result, 0 or 1, would pass for an answer about
  // the block.
  EXPECT_EQ(Observe([&] { return Package().IsBKPStuffEmpty(); }),
            (Outcome{Outcome::kThrew, EIO, {}}));
}

}  // namespace

namespace {

// A host's message handler may itself write package files while the message
// is up, for instance to log the failure beside the package.
TEST_F(BackupBlockTest, HandlerMayWriteFilesWhileAFailureIsShown) {
  const std::string original = Block({"old"});
  WriteBytes(Path(), original);
  // Stays -1 if the handler is never called, which the final check tells apart from a log write
  // that failed.
  int logged = -1;
  velkfile::SetMessageBoxHandler([&](const char*, unsigned int, unsigned int) {
    logged = CVELKFile(File("log.pkg").c_str()).WritePropPkgDesc("write failed");
    return 1;
  });
  int result = 0;
  {
    // Only the first write fails, and it is the package's. By the time the handler runs that fault
    // is spent, so its own write to the log can succeed.
    const velkfile::testing::FaultGuard fault(faults::Op::kWrite, 1, ENOSPC);
    result = Write({"a", "b"});
  }
  // The handler refers to locals of this test, so it has to be taken out before they go.
  velkfile::SetMessageBoxHandler(nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(logged, 1);
  EXPECT_EQ(ReadBytes(Path()), original);
}

}  // namespace

namespace {

// Block operations compare whole lines, so a begin marker behind a
// byte-order mark is none; the field store must see the file the same way,
// or a block appended later would land inside what it takes for a block.
TEST_F(BackupBlockTest, BeginMarkerBehindAByteOrderMarkIsNoBlockToAnyReader) {
  WriteBytes(Path(), "\xEF\xBB\xBF[Begin BKP File]\r\n[Properties]\r\nNumber of Properties=2\r\n");
  // The three leading bytes keep the first line from equalling the begin marker, so the file
  // counts as one without a block.
  EXPECT_EQ(Package().IsBKPStuffEmpty(), 1);
  EXPECT_EQ(Read(), Lines{});
  // With no block found, this one is appended after the properties, and the marker-like first line
  // stays as it is.
  ASSERT_EQ(Write({"line"}), 1);
  unsigned int count = 0;
  EXPECT_EQ(Package().ReadNoOfProperties(count), 1);
  // Had the field store taken the first line for a block's start, the properties below it would be
  // hidden and this count could not be read.
  EXPECT_EQ(count, 2u);
  ASSERT_NE(Package().WriteFlashCalcRotnName("PTFlash"), 0);
  EXPECT_EQ(Read(), Lines{"line"});
  // The new section belongs after the existing fields and before the appended block, which shows
  // that the field store places the block where the block operations do.
  EXPECT_TRUE(ReadBytes(Path()).ends_with("[Flash]\r\nCalcRoutine=PTFlash\r\n" + Block({"line"})));
}

}  // namespace
