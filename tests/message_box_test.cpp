// The message box hook: who shows a message, and what the default does.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "velkfile/MessageBox.h"

namespace {

using velkfile::MessageBoxHandler;
using velkfile::SetMessageBoxHandler;

struct Call {
  std::string text;
  unsigned type;
  unsigned helpContext;
  bool operator==(const Call&) const = default;
};

TEST(MessageBoxTest, InstalledHandlerReceivesEveryMessageAndGivesTheResult) {
  std::vector<Call> calls;
  const MessageBoxHandler before =
      SetMessageBoxHandler([&](const char* text, unsigned type, unsigned helpContext) {
        calls.push_back({text, type, helpContext});
        return 7;
      });
  EXPECT_FALSE(before);
  EXPECT_EQ(AfxMessageBox("first"), 7);
  EXPECT_EQ(AfxMessageBox("second\n42", 3, 9), 7);
  EXPECT_EQ(AfxMessageBox(nullptr), 7);
  EXPECT_EQ(calls, (std::vector<Call>{{"first", 0, 0}, {"second\n42", 3, 9}, {"", 0, 0}}));

  const MessageBoxHandler replaced = SetMessageBoxHandler(nullptr);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced("direct", 0, 0), 7);
  EXPECT_EQ(calls.size(), 4u);
}

// Where the system has a message box of its own, the default shows that one,
// which a test cannot dismiss.
#if !defined(_WIN32)
TEST(MessageBoxTest, DefaultWritesTheTextAndALineEndToStandardError) {
  SetMessageBoxHandler(nullptr);
  ::testing::internal::CaptureStderr();
  const int result = AfxMessageBox("Exception : \n28");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Exception : \n28\n");
  EXPECT_EQ(result, 1);
}
#endif

// Swapping handlers while other threads show messages must lose no message
// and never call a handler that is being replaced.
TEST(MessageBoxTest, HandlersCanBeSwappedWhileMessagesAreShown) {
  std::atomic<int> first{0}, second{0};
  const auto counting = [](std::atomic<int>& counter) {
    return [&counter](const char*, unsigned, unsigned) {
      counter.fetch_add(1, std::memory_order_relaxed);
      return 1;
    };
  };
  SetMessageBoxHandler(counting(first));
  constexpr int kThreads = 4;
  constexpr int kMessages = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kMessages; ++i) AfxMessageBox("message");
    });
  }
  for (int swap = 0; swap < 1000; ++swap) {
    SetMessageBoxHandler(swap % 2 == 0 ? counting(second) : counting(first));
  }
  for (std::thread& thread : threads) thread.join();
  SetMessageBoxHandler(nullptr);
  EXPECT_EQ(first.load() + second.load(), kThreads * kMessages);
}

}  // namespace
