// The update lock between separate programs. Each load-modify-save of a
// file is serialised across processes that share nothing but the file, and
// the lock never stands in the way of the rename that replaces the file.
// These run on every system; on Windows, where there is no fork, they are
// the only check of the lock across processes.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "profile/profile_store.h"
#include "support/child_program.h"
#include "support/tagged_keys.h"
#include "support/test_support.h"

namespace {

using velkfile::profile::CProfileEditor;
using velkfile::testing::ChildProgram;
using velkfile::testing::FileTest;
using velkfile::testing::HasTaggedKeys;
using velkfile::testing::ReadBytes;
using velkfile::testing::WriteTaggedKeys;

class UpdateLockTest : public FileTest {
 protected:
  std::string Path() const { return File("Water.pkg"); }
  std::unique_ptr<ChildProgram> StartWriter(const std::string& tag, int count) const {
    return std::make_unique<ChildProgram>(
        "profile_writer", std::vector<std::string>{Path(), tag, std::to_string(count)});
  }
};

TEST_F(UpdateLockTest, WriterProcessesAndThreadsLoseNoUpdate) {
  constexpr int kProcesses = 4;
  constexpr int kThreads = 2;
  constexpr int kKeys = 20;
  std::vector<std::unique_ptr<ChildProgram>> writers;
  for (int p = 0; p < kProcesses; ++p)
    writers.push_back(StartWriter("process" + std::to_string(p), kKeys));
  std::vector<std::thread> threads;
  std::vector<int> succeeded(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      succeeded[static_cast<std::size_t>(t)] =
          WriteTaggedKeys(Path(), "thread" + std::to_string(t), kKeys) ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int p = 0; p < kProcesses; ++p) {
    EXPECT_EQ(writers[static_cast<std::size_t>(p)]->Wait(), 0) << "process " << p;
  }

  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(succeeded[static_cast<std::size_t>(t)], 1) << "thread " << t;
    EXPECT_TRUE(HasTaggedKeys(Path(), "thread" + std::to_string(t), kKeys)) << "thread " << t;
  }
  for (int p = 0; p < kProcesses; ++p) {
    EXPECT_TRUE(HasTaggedKeys(Path(), "process" + std::to_string(p), kKeys)) << "process " << p;
  }
}

// The writer process starts while this process holds an editor open; if it
// did not wait, it would save meanwhile and this editor's save would then
// drop its key.
TEST_F(UpdateLockTest, AWriterProcessWaitsWhileAnotherProcessEditsTheFile) {
  ASSERT_TRUE(WriteTaggedKeys(Path(), "before", 1));
  std::unique_ptr<ChildProgram> writer;
  {
    CProfileEditor editor(Path());
    const std::string held = ReadBytes(Path());
    writer = StartWriter("waiting", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(writer->Running());
    EXPECT_EQ(ReadBytes(Path()), held);
    ASSERT_TRUE(editor.WritePrivateProfileStringA("Shared", "editor", "editor"));
    ASSERT_TRUE(editor.Save());
  }
  EXPECT_EQ(writer->Wait(), 0);
  EXPECT_TRUE(HasTaggedKeys(Path(), "before", 1));
  EXPECT_TRUE(HasTaggedKeys(Path(), "waiting", 1));
  char value[velkfile::profile::kProfileBufferChars + 1] = {};
  velkfile::profile::GetPrivateProfileStringA(
      "Shared", "editor", "", value, velkfile::profile::kProfileBufferChars, Path().c_str());
  EXPECT_STREQ(value, "editor");
}

}  // namespace
