// The shared receive operations against a scripted link, with job time
// running fifty times faster than the wall clock.
#include "access/receive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "access/access_test_support.h"

namespace kx {
namespace {

using access_test::FakeLink;
using namespace std::chrono_literals;

// What a network session would be sent: here, the job's status texts.
class RecordingSession final : public JobSession {
 public:
  void Send(std::string_view message) override {
    std::lock_guard lock(mutex_);
    sent_.emplace_back(message);
  }
  void JobEnded() override {}
  std::vector<std::string> Sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> sent_;
};

constexpr double kSpeedUp = 50;

// A job on an open fake link whose reads return the given chunks in turn
// ("<fail>" is a failed read), then nothing.
struct Rig {
  explicit Rig(std::vector<std::string> chunks, double speedUp = kSpeedUp) {
    log->chunks.assign(chunks.begin(), chunks.end());
    job.port = std::make_unique<FakeLink>(log);
    job.port->Open("COM1");
    job.clock = std::make_shared<ScaledJobClock>(speedUp);
    job.session = session;
  }
  std::shared_ptr<FakeLink::Log> log = std::make_shared<FakeLink::Log>();
  std::shared_ptr<RecordingSession> session = std::make_shared<RecordingSession>();
  AccessJob job;
};

std::string EndName(ReceiveEnd end) {
  switch (end) {
    case ReceiveEnd::kDone:
      return "done";
    case ReceiveEnd::kSilence:
      return "silence";
    case ReceiveEnd::kDeadline:
      return "deadline";
    case ReceiveEnd::kAborted:
      return "aborted";
    case ReceiveEnd::kReadError:
      return "read error";
  }
  return "?";
}

const ReceiveLimit kQuiet = ReceiveLimit::Silence(300ms);

// Each step of a case receives once and tells how it ended and what it got.
using Step = std::function<std::string(Receiver&)>;

Step AllBytes() {
  return [](Receiver& rx) {
    std::string got;
    const ReceiveEnd end = rx.Receive(kQuiet, [&](std::uint8_t b) {
      got.push_back(static_cast<char>(b));
      return true;
    });
    return EndName(end) + ":" + got;
  };
}

// Bytes until the consumer has seen stopAt.
Step BytesUntil(char stopAt) {
  return [stopAt](Receiver& rx) {
    std::string got;
    const ReceiveEnd end = rx.Receive(kQuiet, [&](std::uint8_t b) {
      got.push_back(static_cast<char>(b));
      return b != static_cast<std::uint8_t>(stopAt);
    });
    return EndName(end) + ":" + got;
  };
}

Step OneLine(LinePolicy policy) {
  return [policy](Receiver& rx) {
    LineCollector line(policy);
    const ReceiveEnd end = rx.ReceiveLine(line, kQuiet);
    return EndName(end) + ":" + (end == ReceiveEnd::kDone ? std::string(line.Line()) : "");
  };
}

Step Count(std::size_t n) {
  return [n](Receiver& rx) {
    std::vector<std::uint8_t> out;
    const ReceiveEnd end = rx.ReceiveBytes(n, out, kQuiet);
    return EndName(end) + ":" + std::string(out.begin(), out.end());
  };
}

constexpr LinePolicy kDollar{'$', 80, true};

TEST(Receive, WhatEachOperationHandsOnAndKeeps) {
  const ReceiveOptions drop{.dropFlowControl = true, .chunk = 100};
  const ReceiveOptions keep{.dropFlowControl = false, .chunk = 100};
  const struct {
    const char* what;
    std::vector<std::string> chunks;
    ReceiveOptions options;
    std::vector<Step> steps;
    std::vector<std::string> want;
  } cases[] = {
      {"a silence ends it after the last chunk", {"ab", "cd"}, keep, {AllBytes()}, {"silence:abcd"}},
      {"nothing at all is a silence too", {}, keep, {AllBytes()}, {"silence:"}},
      {"flow control dropped wherever it arrives",
       {"\x11" "a\x13" "b", "\x13\x11", "c\x11"}, drop, {AllBytes()}, {"silence:abc"}},
      {"flow control kept when the line does not use it",
       {"a\x11" "b\x13"}, keep, {AllBytes()}, {"silence:a\x11" "b\x13"}},
      {"the chunk size bounds each read", {"abcdef"}, {.dropFlowControl = false, .chunk = 4},
       {BytesUntil('d'), AllBytes()}, {"done:abcd", "silence:ef"}},
      {"bytes after a stop wait for the next receive", {"abc", "de"}, keep,
       {BytesUntil('b'), BytesUntil('d'), AllBytes()}, {"done:ab", "done:cd", "silence:e"}},
      {"a line among noise, the next one from the same chunk", {"xx$AB", "C\r\n$DE\r\nrest"}, keep,
       {OneLine(kDollar), OneLine(kDollar), AllBytes()}, {"done:$ABC", "done:$DE", "silence:rest"}},
      {"flow control inside a line", {"$A\x11" "B\r\x13\n"}, drop, {OneLine(kDollar)}, {"done:$AB"}},
      {"a second start byte begins the line again", {"$AB$CD\r\n"}, keep, {OneLine(kDollar)}, {"done:$CD"}},
      {"a line is cut to its length, the start byte counted", {"$ABCDEFG\r\n"}, keep,
       {OneLine({'$', 4, true})}, {"done:$ABC"}},
      {"a CR without its LF throws the line away", {"$AB\rX\r\n$CD\r\n"}, keep, {OneLine(kDollar)},
       {"done:$CD"}},
      {"no line before the silence", {"$AB\r", "junk"}, keep, {OneLine(kDollar)}, {"silence:"}},
      {"without a start byte the CR alone ends a line", {"E1 ok\rE2"}, keep,
       {OneLine({std::nullopt, 80, false}), AllBytes()}, {"done:E1 ok", "silence:E2"}},
      {"a byte count across chunks and past one", {"ab", "cdef"}, keep, {Count(3), Count(2), Count(4)},
       {"done:abc", "done:de", "silence:f"}},
      {"a count of nothing is there at once", {"ab"}, keep, {Count(0), AllBytes()}, {"done:", "silence:ab"}},
      {"a failed read ends it with what came before", {"ab", "<fail>", "cd"}, keep, {AllBytes(), AllBytes()},
       {"read error:ab", "silence:cd"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.chunks);
    Receiver rx(rig.job, c.options);
    std::vector<std::string> got;
    for (const Step& step : c.steps) got.push_back(step(rx));
    EXPECT_EQ(got, c.want);
    EXPECT_TRUE(rig.session->Sent().empty());  // nothing reported on the routine's behalf
  }
}

TEST(Receive, ANewReceiverStartsWithoutTheBytesAnotherLeft) {
  Rig rig({"$A\r\n$B\r\n"});
  LineCollector line(kDollar);
  {
    Receiver first(rig.job, {});
    ASSERT_EQ(first.ReceiveLine(line, kQuiet), ReceiveEnd::kDone);
  }
  Receiver second(rig.job, {});
  EXPECT_EQ(second.ReceiveLine(line, kQuiet), ReceiveEnd::kSilence);
}

TEST(Receive, AnAbortEndsItWithItsStatusAndNothingAfter) {
  Rig rig({"ab", "cd", "ef"});
  Receiver rx(rig.job, {});
  std::string got;
  const ReceiveEnd end = rx.Receive(ReceiveLimit::Silence(60s), [&](std::uint8_t b) {
    got.push_back(static_cast<char>(b));
    if (b == 'c') rig.job.abort = 1;
    return true;
  });
  EXPECT_EQ(end, ReceiveEnd::kAborted);
  EXPECT_EQ(got, "abcd");  // the chunk in hand is finished, no further one is read
  EXPECT_EQ(rig.session->Sent(), std::vector<std::string>{"$Kestrix Status Transfer aborted"});
  {
    std::lock_guard lock(rig.log->mutex);
    EXPECT_EQ(rig.log->chunks.size(), 1u);
  }
  // Pauses end the same way.
  EXPECT_FALSE(JobPause(rig.job, 60s));
  EXPECT_EQ(rig.session->Sent().size(), 2u);
}

// Job time since start.
std::chrono::milliseconds Since(const AccessJob& job, JobTime start) { return JobNow(job) - start; }

TEST(Receive, DataKeepsASilenceOpenButNotADeadline) {
  // One byte every 200 ms of job time: the consumer holds the line that long.
  // A slower clock than the others', so that a sleep overrun on a busy
  // machine (a sanitizer build beside a full test run) costs little job
  // time.
  constexpr double kPaced = 2;
  const auto paced = [](Rig& rig, std::string& got) {
    return [&rig, &got](std::uint8_t b) {
      got.push_back(static_cast<char>(b));
      JobSleep(rig.job, 200);
      return true;
    };
  };
  {
    Rig rig({"a", "b", "c", "d", "e", "f", "g", "h"}, kPaced);
    Receiver rx(rig.job, {});
    std::string got;
    const JobTime start = JobNow(rig.job);
    // A silence of four and a half gaps: a loaded machine that stalls the
    // paced bytes a little cannot end the line early.
    EXPECT_EQ(rx.Receive(ReceiveLimit::Silence(900ms), paced(rig, got)), ReceiveEnd::kSilence);
    EXPECT_EQ(got, "abcdefgh");
    // The last byte came at 1400 ms.
    EXPECT_GE(Since(rig.job, start), 7 * 200ms + 900ms);
  }
  {
    Rig rig({"a", "b", "c", "d", "e", "f", "g", "h"}, kPaced);
    Receiver rx(rig.job, {});
    std::string got;
    const JobTime start = JobNow(rig.job);
    EXPECT_EQ(rx.Receive(ReceiveLimit::Deadline(start + 700ms), paced(rig, got)), ReceiveEnd::kDeadline);
    // Bytes at 0, 200, 400 and 600 ms; a loaded machine may lose one.
    EXPECT_GE(got.size(), 3u);
    EXPECT_LE(got.size(), 4u);
    EXPECT_GE(Since(rig.job, start), 700ms);
  }
  {
    // With both, the deadline still ends a line that never falls silent.
    Rig rig({"a", "b", "c", "d", "e", "f", "g", "h"}, kPaced);
    Receiver rx(rig.job, {});
    std::string got;
    const JobTime start = JobNow(rig.job);
    EXPECT_EQ(rx.Receive({900ms, start + 700ms}, paced(rig, got)), ReceiveEnd::kDeadline);
    EXPECT_LE(got.size(), 4u);
  }
}

TEST(Receive, LimitsAreJobTime) {
  // Two seconds of silence on a clock fifty times faster: 40 ms of wall time.
  Rig rig({});
  Receiver rx(rig.job, {});
  const auto wallStart = std::chrono::steady_clock::now();
  const JobTime start = JobNow(rig.job);
  EXPECT_EQ(rx.Receive(ReceiveLimit::Silence(2000ms), [](std::uint8_t) { return true; }), ReceiveEnd::kSilence);
  EXPECT_GE(Since(rig.job, start), 2000ms);
  EXPECT_LT(std::chrono::steady_clock::now() - wallStart, 1000ms);
  const JobTime deadline = JobNow(rig.job) + 1500ms;
  EXPECT_EQ(rx.Receive(ReceiveLimit::Deadline(deadline), [](std::uint8_t) { return true; }), ReceiveEnd::kDeadline);
  EXPECT_GE(JobNow(rig.job), deadline);
  EXPECT_LT(std::chrono::steady_clock::now() - wallStart, 2000ms);
}

}  // namespace
}  // namespace kx
