// The text stream: line reading, line-end translation, buffering, and
// replacement of the file only when the stream is closed.

#include "stream/stdio_file.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/fault_guard.h"
#include "support/test_support.h"

namespace {

using velkfile::stream::CStdioFile;
using velkfile::testing::Exists;
using velkfile::testing::FileTest;
using velkfile::testing::ReadBytes;
using velkfile::testing::WriteBytes;
namespace faults = velkfile::platform::faults;
using namespace std::string_literals;

using Lines = std::vector<std::string>;

// No write or create flag is set, so opening a missing file fails with ENOENT and writing raises
// EBADF.
constexpr unsigned kRead = CStdioFile::typeText;
// Keeps the old content and allows reading up to the first write; a missing file is created by
// Close.
constexpr unsigned kUpdate = CStdioFile::typeText | CStdioFile::modeNoTruncate |
                             CStdioFile::modeCreate | CStdioFile::modeReadWrite;
// Starts from empty content whatever the file held; reading a stream opened this way raises EBADF.
constexpr unsigned kRewrite = CStdioFile::typeText | CStdioFile::modeCreate | CStdioFile::modeWrite;

// The cause of the file exception `action` raises; 0 when it raises none.
template <typename Action>
int CauseOf(const Action& action) {
  try {
    action();
  } catch (CFileException* failure) {
    // The exception arrives as a pointer that the catcher must release with Delete, so the cause
    // is copied out first.
    const int cause = failure->m_cause;
    failure->Delete();
    return cause;
  }
  return 0;
}

class StdioFileTest : public FileTest {
 protected:
  // Injects nothing itself. Its destructor clears the faults that tests set through FailNth
  // directly, so none reaches the next test.
  const velkfile::testing::FaultGuard m_faults;
  std::string Path() const { return File("text"); }

  Lines ReadLines(unsigned flags) const {
    CStdioFile file;
    EXPECT_TRUE(file.Open(Path().c_str(), flags));
    Lines lines;
    // Starts non-empty so that the check after the loop proves the failing ReadString cleared the
    // line, even when the file holds no line.
    CStringA line = "sentinel";
    while (file.ReadString(line)) lines.emplace_back(line.View());
    EXPECT_TRUE(line.IsEmpty());
    return lines;
  }

  // Counts whatever lies in the test directory, so a temporary file left behind by the stream
  // shows up as an extra entry.
  std::size_t EntryCount() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Dir())) ++count;
    return count;
  }
};

TEST_F(StdioFileTest, LinesEndAtLineFeeds) {
  struct Case {
    std::string bytes;
    Lines text;    // in text mode
    Lines binary;  // without it
  };
  // Longer than three 64 KiB buffer fills, so a single line has to be pieced together from several
  // of them.
  const std::string longLine(200'000, 'y');
  // A CR as the last byte of one buffer fill and its LF as the first of the next.
  const std::string straddling = std::string(64 * 1024 - 1, 'z') + "\r\nnext";
  // Text mode drops one CR directly before an LF and no other: "a\r\r\n" gives "a\r", and the lone
  // CRs in "b\rc\rd\r" stay. A last line without an LF still counts, but nothing follows a final
  // LF. In the straddling case the CR is byte 65,536, so text mode yields 65,535 characters and
  // binary mode 65,536.
  const Case cases[] = {
      {"", {}, {}},
      {"a", {"a"}, {"a"}},
      {"a\r\nb\n", {"a", "b"}, {"a\r", "b"}},
      {"\n\r\n\n", {"", "", ""}, {"", "\r", ""}},
      {"a\r\r\nb\rc\rd\r", {"a\r", "b\rc\rd\r"}, {"a\r\r", "b\rc\rd\r"}},
      {"x\0y\r\n", {"x\0y"}, {"x\0y\r"}},
      {longLine + "\r\n" + longLine, {longLine, longLine}, {longLine + "\r", longLine}},
      {straddling,
       {straddling.substr(0, 64 * 1024 - 1), "next"},
       {straddling.substr(0, 64 * 1024), "next"}},
  };
  for (const Case& c : cases) {
    WriteBytes(Path(), c.bytes);
    EXPECT_EQ(ReadLines(kRead), c.text) << c.bytes.substr(0, 20);
    EXPECT_EQ(ReadLines(0), c.binary) << c.bytes.substr(0, 20);
  }
}

TEST_F(StdioFileTest, TextModeStoresEachLineFeedAsALineEnd) {
  for (const unsigned flags : {kRewrite, kRewrite & ~CStdioFile::typeText}) {
    WriteBytes(Path(), "old content that must go\r\n");
    CStdioFile file;
    ASSERT_TRUE(file.Open(Path().c_str(), flags));
    // Text mode puts a CR before each LF even where one already stands, so "b\r\n" is stored as
    // "b\r\r\n".
    file.WriteString("a\nb\r\n");
    // A null string writes nothing and raises nothing.
    file.WriteString(nullptr);
    file.WriteString("\n");
    // Write stores its bytes untranslated in both modes, unlike WriteString.
    file.Write("raw\n", 4);
    // Both figures count stored bytes, 13 in text mode and 10 without it; the longer old content
    // no longer adds to the length.
    EXPECT_EQ(file.GetPosition(), file.GetLength());
    file.Close();
    const bool text = (flags & CStdioFile::typeText) != 0;
    EXPECT_EQ(ReadBytes(Path()), text ? "a\r\nb\r\r\n\r\nraw\n" : "a\nb\r\n\nraw\n");
  }
}

// The first write lands at the read position over the original bytes, as an
// in-place write would; what lies beyond it stays unless the file is cut.
TEST_F(StdioFileTest, UpdateOverlaysTheOriginalAtTheReadPosition) {
  struct Case {
    std::int64_t seekTo;  // from the start, before writing; -1 reads one line
    const char* written;
    bool cut;
    std::string after;
  };
  // The original has 10 bytes. Reading one line consumes 6, so "XY" replaces "67", and a cut then
  // leaves 8 bytes. Seeking to 12 leaves a gap of two bytes that is filled with NULs; the s suffix
  // keeps them in the expected string. Twelve bytes written at 2 end at 14 and so lengthen the
  // file.
  const Case cases[] = {
      {-1, "XY", false, "0123\r\nXY89"},
      {-1, "XY", true, "0123\r\nXY"},
      {0, "", false, "0123\r\n6789"},
      {0, "", true, ""},
      {10, "+", false, "0123\r\n6789+"},
      {12, "+", false, "0123\r\n6789\0\0+"s},
      {2, "abcdefghijkl", false, "01abcdefghijkl"},
  };
  for (const Case& c : cases) {
    WriteBytes(Path(), "0123\r\n6789");
    CStdioFile file;
    ASSERT_TRUE(file.Open(Path().c_str(), kUpdate));
    CStringA line;
    if (c.seekTo < 0) {
      ASSERT_TRUE(file.ReadString(line));
      EXPECT_EQ(line, "0123");
    } else {
      file.Seek(c.seekTo, CStdioFile::begin);
    }
    // After ReadString this must be 6, the end of the line returned, however much the stream has
    // read ahead.
    const std::uint64_t start = file.GetPosition();
    file.Write(c.written, static_cast<unsigned>(std::strlen(c.written)));
    EXPECT_EQ(file.GetPosition(), start + std::strlen(c.written));
    if (c.cut) file.SetLength(file.GetPosition());
    file.Close();
    EXPECT_EQ(ReadBytes(Path()), c.after) << c.written << " at " << c.seekTo;
  }
}

TEST_F(StdioFileTest, PositionsOnlyMoveForwardOnceWritingHasBegun) {
  WriteBytes(Path(), "0123456789");
  CStdioFile file;
  ASSERT_TRUE(file.Open(Path().c_str(), kUpdate));
  EXPECT_EQ(file.SeekToEnd(), 10u);
  // Four back from the end at 10 is 6. The one-byte read moves on to 7, so the "x" written next
  // replaces the '7' and leaves the position at 8.
  EXPECT_EQ(file.Seek(-4, CStdioFile::current), 6u);
  char byte = 0;
  EXPECT_EQ(file.Read(&byte, 1), 1u);
  EXPECT_EQ(byte, '6');
  file.WriteString("x");
  // A seek that moves nowhere still works after writing and reports the position.
  EXPECT_EQ(file.Seek(0, CStdioFile::current), 8u);
  // From the first write on, going back and reading are both refused with ESPIPE.
  EXPECT_EQ(CauseOf([&] { file.Seek(0, CStdioFile::begin); }), ESPIPE);
  EXPECT_EQ(CauseOf([&] { file.Read(&byte, 1); }), ESPIPE);
  // A length of 3 would cut into what lies before position 8. The seek after it aims at 10 - 100,
  // before the start of the file, and gets EINVAL rather than ESPIPE.
  EXPECT_EQ(CauseOf([&] { file.SetLength(3); }), EINVAL);
  EXPECT_EQ(CauseOf([&] { file.Seek(-100, CStdioFile::end); }), EINVAL);
  // The original bytes beyond position 8 still count. The refused calls have not broken the stream
  // either, as Close goes on to store the result.
  EXPECT_EQ(file.GetLength(), 10u);
  file.Close();
  EXPECT_EQ(ReadBytes(Path()), "0123456x89");
}

TEST_F(StdioFileTest, NothingChangesUntilClose) {
  struct Case {
    const char* name;
    bool exists;
    unsigned flags;
  };
  const Case cases[] = {
      {"update of a file", true, kUpdate},
      {"rewrite of a file", true, kRewrite},
      {"update creating a file", false, kUpdate},
      {"rewrite creating a file", false, kRewrite},
  };
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "dropped by the destructor" : "aborted");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::filesystem::remove(Path());
      if (c.exists) WriteBytes(Path(), "before\r\n");
      {
        CStdioFile file;
        ASSERT_TRUE(file.Open(Path().c_str(), c.flags));
        // More than the write buffer holds, so bytes leave it even before Flush; the file at the
        // path must still not change.
        file.WriteString(std::string(200'000, 'n').c_str());
        file.Flush();
        EXPECT_EQ(Exists(Path()), c.exists);
        // A missing file reads as "" here, so only the Exists check tells it from an empty one.
        EXPECT_EQ(ReadBytes(Path()), c.exists ? "before\r\n" : "");
        // Without Abort, the end of this scope destroys the open stream, which must discard the
        // content just the same.
        if (!destroy) file.Abort();
      }
      EXPECT_EQ(Exists(Path()), c.exists);
      EXPECT_EQ(ReadBytes(Path()), c.exists ? "before\r\n" : "");
      EXPECT_EQ(EntryCount(), c.exists ? 1u : 0u);
    }
  }
}

TEST_F(StdioFileTest, CloseWithoutWritesCreatesOrEmptiesOnlyWhenAskedTo) {
  struct Case {
    bool exists;
    unsigned flags;
    bool existsAfter;
    const char* after;
  };
  // Without a single write, Close still empties the file under kRewrite, keeps it under kUpdate,
  // and creates a missing one under both.
  const Case cases[] = {
      {true, kUpdate, true, "keep"}, {false, kUpdate, true, ""},  {true, kRewrite, true, ""},
      {false, kRewrite, true, ""},   {true, kRead, true, "keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    std::filesystem::remove(Path());
    if (c.exists) WriteBytes(Path(), "keep");
    CStdioFile file;
    ASSERT_TRUE(file.Open(Path().c_str(), c.flags));
    file.Close();
    EXPECT_EQ(Exists(Path()), c.existsAfter);
    EXPECT_EQ(ReadBytes(Path()), c.after);
    EXPECT_EQ(EntryCount(), 1u);
  }
}

TEST_F(StdioFileTest, OpenFailsWithoutRaising) {
  const std::string directory = File("dir");
  ASSERT_TRUE(std::filesystem::create_directory(directory));
  // Entries the test itself makes; the final count shows that no failed Open left anything behind.
  std::size_t made = 1;
  struct Case {
    std::string path;
    unsigned flags;
    int posixCause;  // elsewhere the system's own code for it
  };
  std::vector<Case> cases = {
      {File("missing"), kRead, ENOENT},       {File("missing"), CStdioFile::modeReadWrite, ENOENT},
      {File("no/dir/file"), kUpdate, ENOENT}, {directory, kRead, EISDIR},
      {directory, kUpdate, EISDIR},           {directory, kRewrite, EISDIR},
  };
#if !defined(_WIN32)
  // An ordinary blocking open of a FIFO waits for its other end, so a stream that did not refuse
  // it could hang the test.
  const std::string fifo = File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ++made;
  cases.push_back({fifo, kRead, EINVAL});
  cases.push_back({fifo, kUpdate, EINVAL});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CStdioFile file;
    // Starts with no cause and no name, so the values checked below must come from Open.
    CFileException error(0, "");
    EXPECT_FALSE(file.Open(c.path.c_str(), c.flags, &error));
#if defined(_WIN32)
    EXPECT_NE(error.m_cause, 0);
#else
    EXPECT_EQ(error.m_cause, c.posixCause);
#endif
    EXPECT_EQ(error.m_strFileName, CStringA(std::string_view(c.path)));
    EXPECT_FALSE(file.IsOpen());
  }
  CStdioFile file;
  CFileException error(0, "");
  // Write-only and read-write contradict each other, so the flags are refused before any file is
  // created.
  EXPECT_FALSE(
      file.Open(Path().c_str(), CStdioFile::modeWrite | CStdioFile::modeReadWrite, &error));
  EXPECT_EQ(error.m_cause, EINVAL);
  EXPECT_EQ(EntryCount(), made);
}

// A failure must surface at the Flush that meets it, and keep the stream
// from ever putting partial content in place.
TEST_F(StdioFileTest, WriteFailureSurfacesAtFlushAndBreaksTheStream) {
  WriteBytes(Path(), "before");
  CStdioFile file;
  ASSERT_TRUE(file.Open(Path().c_str(), kRewrite));
  {
    const velkfile::testing::FaultGuard fault(faults::Op::kWrite, 1, ENOSPC);
    // Fits in the buffer, so the injected failure is first met by Flush.
    file.WriteString("small");
    EXPECT_EQ(CauseOf([&] { file.Flush(); }), ENOSPC);
  }
  // The guard has already cleared the fault, so this ENOSPC is the one the stream remembered.
  // Close raises it again, yet still closes the stream and removes its temporary file.
  EXPECT_EQ(CauseOf([&] { file.WriteString("more"); }), ENOSPC);
  EXPECT_EQ(CauseOf([&] { file.Close(); }), ENOSPC);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(ReadBytes(Path()), "before");
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(StdioFileTest, BufferPassesBytesOnWhenFull) {
  CStdioFile file;
  ASSERT_TRUE(file.Open(Path().c_str(), kRewrite));
  faults::FailNth(faults::Op::kWrite, 1, ENOSPC);
  const std::string piece(1000, 'p');
  std::size_t written = 0;
  const int cause = CauseOf([&] {
    for (; written < 200; ++written) file.WriteString(piece.c_str());
  });
  EXPECT_EQ(cause, ENOSPC);
  // The piece that overflows the buffer raises and is not counted. With a buffer of 65,536 bytes,
  // for example, 65 pieces fit and the 66th fails.
  EXPECT_EQ(written, CStdioFile::kWriteBufferBytes / piece.size());
}

TEST_F(StdioFileTest, ReadFailureRaisesItsCause) {
  WriteBytes(Path(), "a\r\nb\r\n");
  CStdioFile file;
  ASSERT_TRUE(file.Open(Path().c_str(), kRead));
  // Set after Open, so that the first read counted is one made for ReadString.
  faults::FailNth(faults::Op::kRead, 1, EIO);
  CStringA line;
  EXPECT_EQ(CauseOf([&] { file.ReadString(line); }), EIO);
}

TEST_F(StdioFileTest, ClosedStreamRefusesWork) {
  CStdioFile file;
  CStringA line;
  EXPECT_EQ(CauseOf([&] { file.ReadString(line); }), EBADF);
  EXPECT_EQ(CauseOf([&] { file.WriteString("x"); }), EBADF);
  // Closing a stream that was never opened does nothing and raises nothing.
  EXPECT_EQ(CauseOf([&] { file.Close(); }), 0);
  WriteBytes(Path(), "x");
  ASSERT_TRUE(file.Open(Path().c_str(), kRead));
  EXPECT_EQ(CauseOf([&] { file.WriteString("x"); }), EBADF);
  // A second Open on an open stream returns false; the stream has to be closed before it can be
  // opened again.
  EXPECT_FALSE(file.Open(Path().c_str(), kRead));
  file.Close();
  ASSERT_TRUE(file.Open(Path().c_str(), kRewrite));
  EXPECT_EQ(CauseOf([&] { file.ReadString(line); }), EBADF);
}

}  // namespace
