#include "ui/headless_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kx {
namespace {

TEST(HeadlessLoop, RunsPostedTasksInOrderOnItsThreadUntilQuit) {
  HeadlessLoop loop;
  std::vector<int> ran;
  std::vector<std::thread::id> threads;
  // A job thread posts while the loop is already waiting.
  std::thread job([&] {
    for (int i = 0; i < 100; ++i) {
      loop.Post([&, i] {
        ran.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
    loop.Post([&] {
      loop.Quit();
      loop.Post([&] { ran.push_back(-1); });  // after Quit: never runs
    });
    loop.Post([&] { ran.push_back(-2); });    // queued behind Quit: dropped
  });
  loop.Run();
  job.join();
  ASSERT_EQ(ran.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_TRUE(loop.Closing());
}

TEST(HeadlessLoop, PostsFromTwoThreadsKeepEachThreadsOrder) {
  HeadlessLoop loop;
  std::vector<int> a, b;
  std::atomic<int> finished{0};
  auto poster = [&](std::vector<int>& into) {
    for (int i = 0; i < 500; ++i) loop.Post([&into, i] { into.push_back(i); });
    if (++finished == 2) loop.Post([&] { loop.Quit(); });
  };
  std::thread t1(poster, std::ref(a)), t2(poster, std::ref(b));
  loop.Run();
  t1.join();
  t2.join();
  ASSERT_EQ(a.size(), 500u);
  ASSERT_EQ(b.size(), 500u);
  for (int i = 0; i < 500; ++i) {
    EXPECT_EQ(a[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(b[static_cast<std::size_t>(i)], i);
  }
}

TEST(HeadlessLoop, QuitFromAnotherThreadEndsAWaitingLoop) {
  HeadlessLoop loop;
  std::thread closer([&] { loop.Quit(); });
  loop.Run();  // returns whether Quit came before or during the wait
  closer.join();
  loop.Run();  // and at once after it
  bool ran = false;
  loop.Post([&] { ran = true; });
  loop.Run();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace kx
