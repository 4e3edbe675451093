// Reads served from what an earlier read of an unchanged file parsed: every
// way of changing the file is seen by the next read, a file changed a
// moment before it was read is never served from the cache, the cache keeps
// a bounded number of files and bytes, and it is shared safely by threads.
//
// Whether a read was served from the cache shows by the file's opens failing
// through the fault seam: a cached read opens nothing and still finds the
// value. The seam's clock shift stands in for the wait until a file counts
// as settled.

#include "profile/parse_cache.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "profile/profile_store.h"
#include "support/fault_guard.h"
#include "support/test_support.h"

namespace {

namespace faults = velkfile::platform::faults;
namespace fs = std::filesystem;
using velkfile::profile::GetPrivateProfileStringA;
using velkfile::profile::kMostCachedBytes;
using velkfile::profile::kMostCachedFiles;
using velkfile::profile::kProfileBufferChars;
using velkfile::profile::kTimestampGranularity;
using velkfile::profile::WritePrivateProfileStringA;
using velkfile::testing::FileTest;
using velkfile::testing::ReadBytes;
using velkfile::testing::WriteBytes;

constexpr std::int64_t kSecond = 1'000'000'000;

class ParseCacheTest : public FileTest {
 protected:
  const velkfile::testing::FaultGuard m_faults;

  static std::string Read(const std::string& path, const char* key = "Name") {
    char buffer[kProfileBufferChars + 1];
    GetPrivateProfileStringA("Fluid", key, "Invalid", buffer, kProfileBufferChars, path.c_str());
    return buffer;
  }

  // Lets the library's clock run ahead, so that files written now count as
  // settled when they are read.
  static void LetFilesSettle() { faults::ShiftClock(kTimestampGranularity + kSecond); }

  static void FailEveryOpen() { faults::FailNth(faults::Op::kOpen, 1, EIO, true); }
};

void OverwriteInPlace(const std::string& path, const std::string& bytes) {
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

TEST_F(ParseCacheTest, SettledFileIsServedWithoutOpeningIt) {
  const std::string path = File("Water.pkg");
  WriteBytes(path, "[Fluid]\nName=Water\n");
  LetFilesSettle();
  ASSERT_EQ(Read(path), "Water");
  FailEveryOpen();
  EXPECT_EQ(Read(path), "Water");
  EXPECT_EQ(Read(path, "Other"), "Invalid");
}

// A read that opens the file right after it was changed cannot tell a
// change in the same tick of the file system's clock from none, so it
// keeps nothing.
TEST_F(ParseCacheTest, FileChangedMomentsBeforeTheReadIsReadAnew) {
  const std::string path = File("Water.pkg");
  WriteBytes(path, "[Fluid]\nName=Water\n");
  ASSERT_EQ(Read(path), "Water");
  FailEveryOpen();
  EXPECT_EQ(Read(path), "Invalid");
}

// Each way of changing a cached file, keeping whatever the way keeps (size,
// modification time, the file itself), is seen by the next read.
TEST_F(ParseCacheTest, EveryChangeOfACachedFileIsSeen) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, const std::string& bytes)> change;
  };
  const Case cases[] = {
      {"in place, same size, modification time put back",
       [](const std::string& path, const std::string& bytes) {
         const fs::file_time_type modified = fs::last_write_time(path);
         OverwriteInPlace(path, bytes);
         fs::last_write_time(path, modified);
       }},
      {"replaced by a copy with the old modification time",
       [](const std::string& path, const std::string& bytes) {
         const fs::file_time_type modified = fs::last_write_time(path);
         WriteBytes(path + ".new", bytes);
         fs::last_write_time(path + ".new", modified);
         fs::rename(path + ".new", path);
       }},
      {"truncated and rewritten",
       [](const std::string& path, const std::string& bytes) { WriteBytes(path, bytes); }},
      {"written by the library",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(WritePrivateProfileStringA("Fluid", "Name", "Steam", path.c_str()), 1);
       }},
  };
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = File("Water" + std::to_string(++file) + ".pkg");
    WriteBytes(path, "[Fluid]\nName=Water\n");
    LetFilesSettle();
    ASSERT_EQ(Read(path), "Water");
    ASSERT_EQ(Read(path), "Water");
    c.change(path, "[Fluid]\nName=Steam\n");
    ASSERT_EQ(ReadBytes(path), "[Fluid]\nName=Steam\n");
    EXPECT_EQ(Read(path), "Steam");
    faults::ShiftClock(0);
  }
}

TEST_F(ParseCacheTest, KeepsTheMostRecentlyReadFilesUpToItsBound) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i <= kMostCachedFiles; ++i) {
    paths.push_back(File("Fluid" + std::to_string(i) + ".pkg"));
    WriteBytes(paths.back(), "[Fluid]\nName=Fluid" + std::to_string(i) + "\n");
  }
  LetFilesSettle();
  for (const std::string& path : paths) ASSERT_NE(Read(path), "Invalid");
  FailEveryOpen();
  EXPECT_EQ(Read(paths.front()), "Invalid");
  for (std::size_t i = 1; i < paths.size(); ++i) {
    EXPECT_EQ(Read(paths[i]), "Fluid" + std::to_string(i));
  }
}

// Short lines cost their index most; a file of them beyond the bound is
// read, but not kept.
TEST_F(ParseCacheTest, KeepsNoFileBeyondItsBound) {
  const std::string path = File("Long.pkg");
  std::string bytes = "[Fluid]\nName=Water\n";
  while (bytes.size() + bytes.size() / 4 * velkfile::profile::kIndexBytesPerLine <=
         kMostCachedBytes) {
    bytes += "k=\n";
  }
  WriteBytes(path, bytes);
  LetFilesSettle();
  ASSERT_EQ(Read(path), "Water");
  FailEveryOpen();
  EXPECT_EQ(Read(path), "Invalid");
}

// Readers on several threads meet a writer replacing the file under them:
// every read finds one of the values the file held, never anything else.
TEST_F(ParseCacheTest, ThreadsShareTheCacheWhileTheFileIsReplaced) {
  const std::string path = File("Water.pkg");
  WriteBytes(path, "[Fluid]\nName=Water\nPhase=Liquid\n");
  LetFilesSettle();
  std::atomic<bool> writing{true};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      const char* key = t % 2 == 0 ? "Name" : "Phase";
      while (writing.load()) {
        const std::string value = Read(path, key);
        const bool known = t % 2 == 0 ? value == "Water" || value == "Steam" : value == "Liquid";
        if (!known) ++wrong;
      }
    });
  }
  // Each refused write on Windows waits for the readers first.
#if defined(_WIN32)
  constexpr int kWrites = 4;
#else
  constexpr int kWrites = 20;
#endif
  std::string last = "Water";
  int written = 0;
  for (int i = 0; i < kWrites; ++i) {
    const char* value = i % 2 == 0 ? "Steam" : "Water";
    if (WritePrivateProfileStringA("Fluid", "Name", value, path.c_str()) == 1) {
      last = value;
      ++written;
    }
  }
  writing = false;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Read(path), last);
#if defined(_WIN32)
  EXPECT_GT(written, 0);
#else
  EXPECT_EQ(written, kWrites);
#endif
}

}  // namespace
