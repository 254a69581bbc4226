// The wire every simulated instrument plays on, driven by a protocol of the
// tests' own so that nothing here depends on an instrument family.
#include "sim/wire.h"

#include <termios.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/sim_client.h"
#include "sim/wire_options.h"

namespace kx::sim {
namespace {

using simtest::SerialClient;

// Printable bytes, so that neither end's flow control takes any of them.
std::string Pattern(std::size_t n) {
  std::string s;
  // The bytes run from '0' to 'z' and repeat after 75. '#' is not among them, so a '#' in the
  // output can only be a replacement.
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + i % 75));
  return s;
}

// Takes out XON (0x11) and XOFF (0x13); a result shorter than the input shows that there was one.
std::string WithoutFlowBytes(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c != 0x11 && c != 0x13) out.push_back(c);
  }
  return out;
}

// Line by line: "reply TEXT" sends TEXT, "track N" sends N pattern bytes as
// track data, "frames N" asks the checksum switch N times and answers a 0
// or 1 for each, "noise" asks for the line noise. It records the bytes that
// reach it, with an X under each one the wire says came right after an XON.
class TestProtocol final : public Protocol {
 public:
  // Dropping the unfinished line keeps half a request from being joined to the first one of the
  // next session. The received bytes and marks are kept over all sessions.
  void OnNewSession() override {
    std::lock_guard lock(mutex_);
    ++sessions_;
    line_.clear();
  }

  // A request may arrive in several pieces, so line_ collects bytes across calls until a newline.
  // The lock covers only the records and is released before anything is sent, so a test can read
  // them while a long track is going out.
  void OnReceive(Link& link, std::string_view bytes, bool afterXon) override {
    {
      std::lock_guard lock(mutex_);
      received_ += bytes;
      // The flag speaks for the first byte of the piece alone; the rest get a dot, which keeps
      // marks_ as long as received_.
      for (std::size_t i = 0; i < bytes.size(); ++i) marks_ += i == 0 && afterXon ? 'X' : '.';
    }
    for (char c : bytes) {
      if (c != '\n') {
        line_.push_back(c);
        continue;
      }
      const std::string line = std::exchange(line_, "");
      // Noted before the command is looked at, so an unknown line also appears among the wire's
      // requests.
      link.Request(line);
      if (line.starts_with("reply ")) {
        link.Send(line.substr(6));
      } else if (line.starts_with("track ")) {
        // The tag makes these bytes count in the track positions as well as in the overall ones; a
        // plain reply counts only in the latter.
        link.Send(Pattern(std::stoul(line.substr(6))), Traffic::kTrack);
      } else if (line.starts_with("frames ")) {
        std::string answer;
        // Each call moves the wire's frame count on by one, so N calls use up N frames even though
        // no real frame is sent.
        for (unsigned long i = std::stoul(line.substr(7)); i > 0; --i) answer += link.NextFrameChecksumBad() ? '1' : '0';
        link.Send(answer);
      } else if (line == "noise") {
        link.SendNoiseOnce("#");
      } else {
        link.Error("unknown line: " + line);
      }
    }
  }

  std::string Received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::string XonMarks() const {
    std::lock_guard lock(mutex_);
    return marks_;
  }
  int Sessions() const {
    std::lock_guard lock(mutex_);
    return sessions_;
  }

 private:
  mutable std::mutex mutex_;
  std::string line_;  // the wire's thread only
  std::string received_, marks_;
  int sessions_ = 0;
};

// Matches the defaults of SerialClient::Line, so a client opened without settings causes no
// complaint about the line.
WireConfig XonXoffLine() {
  WireConfig c;
  c.expectBaud = 57600;
  c.flowControl = FlowControl::kXonXoff;
  return c;
}

// To go with kNoFlowControl; a client with the default settings is reported on this line.
WireConfig DataLine() {
  WireConfig c;
  c.expectBaud = 57600;
  c.flowControl = FlowControl::kNone;
  return c;
}

// The protocol is declared before the wire, so it exists when the wire is built on it and outlives
// it. Stop runs in the destructor body, while both are still whole.
struct Rig {
  explicit Rig(WireConfig c) : wire(std::move(c), protocol) { wire.Start(); }
  ~Rig() { wire.Stop(); }
  TestProtocol protocol;
  Wire wire;
};

const SerialClient::Line kNoFlowControl{B57600, false};

TEST(Wire, ByteFaultsFallOnTheirPositions) {
  // A reply of 5 bytes (1 to 5), then two tracks of 30 (6 to 35 and 36 to
  // 65; track:1 to 30 and track:31 to 60).
  const std::string p = Pattern(30);
  const std::string clean = "hello" + p + p;
  struct Case {
    const char* name;
    std::vector<ByteFault> faults;
    std::string expected;
  };
  // A dropped byte still uses up its position. In the last case track:30 is byte 35 overall (5 +
  // 30); after it is dropped, the next byte is still number 36, the first of the second track, and
  // becomes 0xFF.
  const Case cases[] = {
      {"none", {}, clean},
      {"drop 2", {{{OutputPosition::kAll, 2}, -1}}, "hllo" + p + p},
      {"corrupt 6", {{{OutputPosition::kAll, 6}, '#'}}, "hello#" + p.substr(1) + p},
      {"corrupt track:1", {{{OutputPosition::kTrack, 1}, 'A'}}, "helloA" + p.substr(1) + p},
      {"track counts over transfers", {{{OutputPosition::kTrack, 31}, -1}}, "hello" + p + p.substr(1)},
      {"two in a row",
       {{{OutputPosition::kTrack, 30}, -1}, {{OutputPosition::kAll, 36}, 0xFF}},
       "hello" + p.substr(0, 29) + "\xFF" + p.substr(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WireConfig config = XonXoffLine();
    config.byteFaults = c.faults;
    Rig r(config);
    SerialClient line(r.wire.DevicePath());
    ASSERT_TRUE(line.ok());
    line.Write("reply hello\ntrack 30\ntrack 30\n");
    const std::string got = line.ReadUntilQuiet(200);
    EXPECT_EQ(got, c.expected);
    // The transcript holds what really went out, with the faults applied, not what the protocol
    // asked to send.
    EXPECT_EQ(r.wire.SentBytes(), got);
    EXPECT_EQ(r.wire.Requests(), (std::vector<std::string>{"reply hello", "track 30", "track 30"}));
    EXPECT_TRUE(r.wire.ProtocolErrors().empty());
  }
}

TEST(Wire, InjectedFlowControlCountsInNoPosition) {
  WireConfig config = XonXoffLine();
  config.flowControlEvery = 10;
  // Byte 30 overall is the last track byte (5 + 25). Were the injected pairs counted too, the '#'
  // would land earlier.
  config.byteFaults = {{{OutputPosition::kTrack, 11}, -1}, {{OutputPosition::kAll, 30}, '#'}};
  Rig r(config);
  SerialClient line(r.wire.DevicePath());
  line.Write("reply hello\ntrack 25\n");
  // The program's terminal takes the injected XOFF XON; the transcript
  // shows them after each ten track bytes, the last few included.
  const std::string p = Pattern(25);
  const std::string data = "hello" + p.substr(0, 10) + p.substr(11, 13) + "#";
  EXPECT_EQ(line.ReadUntilQuiet(200), data);
  // The dropped eleventh byte counts towards the second ten, so only nine bytes stand between the
  // first two pairs. The last group has five bytes, its '#' included, and still gets a pair.
  EXPECT_EQ(r.wire.SentBytes(), "hello" + p.substr(0, 10) + "\x13\x11" + p.substr(11, 9) + "\x13\x11" +
                                    p.substr(20, 4) + "#" + "\x13\x11");

  // Only an XON/XOFF line has flow-control bytes to inject.
  WireConfig data_line = DataLine();
  data_line.flowControlEvery = 10;
  TestProtocol protocol;
  // The refusal comes from the constructor; Start is never called.
  EXPECT_THROW({ Wire wire(data_line, protocol); }, SimError);
}

TEST(Wire, FlowControlBytesFromTheProgram) {
  {
    // XON/XOFF: taken out of the data, XOFF holds the output, XON lets it go.
    Rig r(XonXoffLine());
    SerialClient line(r.wire.DevicePath());
    // The last flow-control byte before the newline is an XOFF, so the reply is held although the
    // request itself gets through.
    line.Write("\x11re\x13ply\x11\x13 ok\n");
    EXPECT_EQ(line.ReadUntilQuiet(300), "");
    EXPECT_EQ(r.protocol.Received(), "reply ok\n");
    // One mark for each byte of "reply ok\n". The 'r' follows an XON directly. The space follows
    // XON and then XOFF, and is still marked: the XOFF between them does not cancel it. The 'p'
    // follows only an XOFF and gets a dot.
    EXPECT_EQ(r.protocol.XonMarks(), "X....X...");
    line.Write("\x11");
    EXPECT_EQ(line.ReadUntilQuiet(200), "ok");
  }
  {
    // A line without flow control: both bytes are data, and stop nothing.
    Rig r(DataLine());
    // The client's terminal must have flow control off as well, or it would swallow the two bytes
    // of the reply.
    SerialClient line(r.wire.DevicePath(), kNoFlowControl);
    line.Write("reply \x13\x11\n");
    EXPECT_EQ(line.ReadUntilQuiet(200), "\x13\x11");
    EXPECT_EQ(r.protocol.Received(), "reply \x13\x11\n");
    EXPECT_EQ(r.protocol.XonMarks(), std::string(9, '.'));
    EXPECT_TRUE(r.wire.ProtocolErrors().empty());
  }
}

TEST(Wire, HoldsItsOutputWhileTheProgramSaysXoff) {
  WireConfig config = XonXoffLine();
  // At ten bits a byte this is 5,760 bytes a second, so the track takes about 0.35 seconds and can
  // be interrupted halfway.
  config.paceBaud = 57600;
  Rig r(config);
  SerialClient line(r.wire.DevicePath());
  line.Write("track 2000\n");
  // The second limit ends the read after about 150 ms although bytes are still coming, roughly 860
  // of the 2,000.
  std::string got = line.ReadUntilQuiet(100, 150);
  ASSERT_FALSE(got.empty());
  line.Write("\x13");
  got += line.ReadUntilQuiet(100);  // what was on its way
  // The rest would need only about 0.2 seconds at this pace, so 400 ms of silence means that the
  // output is held and not merely slow.
  EXPECT_EQ(line.ReadUntilQuiet(400), "");
  EXPECT_LT(got.size(), 2000u);
  line.Write("\x11");
  got += line.ReadUntilQuiet(300);
  // The pieces joined give the whole track: the pause neither lost nor repeated a byte.
  EXPECT_EQ(got, Pattern(2000));
}

TEST(Wire, PacesAtTheWiresSpeed) {
  struct Case {
    unsigned baud;
    double minSeconds, maxSeconds;
  };
  // 3,840 bytes: a second at 38,400 baud; unpaced, the terminal takes them
  // at once.
  const Case cases[] = {{38400, 0.8, 3.0}, {0, 0.0, 0.4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    WireConfig config = XonXoffLine();
    config.paceBaud = c.baud;
    Rig r(config);
    SerialClient line(r.wire.DevicePath());
    const auto start = std::chrono::steady_clock::now();
    line.Write("track 3840\n");
    const std::string got = line.ReadUntilQuiet(300);
    // The read returns only after its 300 ms of silence, which are not part of the transfer.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - 0.3;
    EXPECT_EQ(got, Pattern(3840));
    EXPECT_GE(seconds, c.minSeconds);
    EXPECT_LT(seconds, c.maxSeconds);
  }
}

TEST(Wire, StallsBeforeTheirByte) {
  WireConfig config = XonXoffLine();
  // Each stall outlasts the silence that ends a read by as much as the
  // silence outlasts what is left of the stall.
  config.stalls = {{{OutputPosition::kAll, 101}, 0.6}, {{OutputPosition::kTrack, 151}, 0.6}};
  Rig r(config);
  SerialClient line(r.wire.DevicePath());
  line.Write("track 200\n");
  const std::string p = Pattern(200);
  // The first read gives up 0.4 seconds into the stall. The second waits out the remaining 0.2,
  // takes bytes 101 to 150 and gives up in the next stall, which leaves the third read the last
  // 50.
  EXPECT_EQ(line.ReadUntilQuiet(400), p.substr(0, 100));
  EXPECT_EQ(line.ReadUntilQuiet(400), p.substr(100, 50));
  EXPECT_EQ(line.ReadUntilQuiet(400), p.substr(150));
  EXPECT_TRUE(r.wire.Running());
}

TEST(Wire, HangsUpAfterItsByte) {
  WireConfig config = XonXoffLine();
  // Counted in track bytes, so the five bytes of the reply come on top: 45 bytes arrive before the
  // line goes.
  config.hangUpAfter = OutputPosition{OutputPosition::kTrack, 40};
  Rig r(config);
  SerialClient line(r.wire.DevicePath());
  line.Write("reply hello\ntrack 100\n");
  EXPECT_EQ(line.ReadUntilQuiet(600), "hello" + Pattern(40));
  EXPECT_TRUE(line.hungUp);
  // The client may see the hangup before the wire reports that it has stopped, so this allows it
  // up to a second.
  for (int i = 0; i < 50 && r.wire.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(r.wire.Running());
  EXPECT_TRUE(r.wire.HungUp());
}

TEST(Wire, ChecksumSwitchCountsFramesOverTheRun) {
  WireConfig config = XonXoffLine();
  // The first opening uses frames 1 to 3 and the second 4 to 7, so frame 6 is the third answer
  // there: "010", then "0010".
  config.badChecksumSentences = {2, 6};
  Rig r(config);
  {
    SerialClient line(r.wire.DevicePath());
    line.Write("frames 3\n");
    EXPECT_EQ(line.ReadUntilQuiet(200), "010");
  }
  // A new opening does not start the count again.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  SerialClient line(r.wire.DevicePath());
  line.Write("frames 4\n");
  EXPECT_EQ(line.ReadUntilQuiet(200), "0010");
}

TEST(Wire, LineNoiseComesOnceWithoutTheBytesItMustAvoid) {
  struct Case {
    const char* name;
    WireConfig line;
    std::size_t bytes;
    bool flowBytesAllowed;
  };
  const Case cases[] = {
      {"XON/XOFF line", XonXoffLine(), 3000, false},
      {"data line", DataLine(), 3000, true},
      {"off", XonXoffLine(), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WireConfig config = c.line;
    config.garbageBytes = c.bytes;
    Rig r(config);
    const bool xon = c.line.flowControl == FlowControl::kXonXoff;
    // The client has to match the line: a terminal with flow control on would take 0x11 and 0x13
    // out of the noise, and got would differ from the transcript.
    SerialClient line(r.wire.DevicePath(), xon ? SerialClient::Line{} : kNoFlowControl);
    line.Write("noise\nnoise\nreply ok\n");
    const std::string got = line.ReadUntilQuiet(200);
    const std::string sent = r.wire.SentBytes();
    EXPECT_EQ(got, sent);
    // Noise is asked for twice but its length counts once; the other two bytes are the "ok".
    ASSERT_EQ(sent.size(), c.bytes + 2);
    EXPECT_EQ(sent.substr(c.bytes), "ok");
    const std::string noise = sent.substr(0, c.bytes);
    EXPECT_EQ(noise.find('#'), std::string::npos);
    // Despite the field's name, true demands at least one flow-control byte in the noise. That is
    // why the data line gets as many as 3,000 bytes: a short noise might hold none by chance.
    EXPECT_EQ(WithoutFlowBytes(noise).size() < noise.size(), c.flowBytesAllowed);
  }
}

TEST(Wire, ChecksTheLineTheProgramSet) {
  struct Case {
    const char* name;
    WireConfig instrument;
    SerialClient::Line client;
    std::function<void(termios&)> change;
    std::vector<std::string> errors;  // each a part of one reported error, in order
  };
  // (A pseudo-terminal keeps 8 bits without parity whatever is asked: of
  // 8N1 only the stop bits can go wrong here.)
  WireConfig anySpeed = XonXoffLine();
  // 0 turns the speed check off.
  anySpeed.expectBaud = 0;
  const Case cases[] = {
      {"as the instrument's", XonXoffLine(), {}, nullptr, {}},
      {"wrong speed", XonXoffLine(), {B9600, true}, nullptr, {"line speed is 9600 baud, the instrument talks at 57600"}},
      {"any speed will do", anySpeed, {B9600, true}, nullptr, {}},
      {"no flow control", XonXoffLine(), kNoFlowControl, nullptr, {"is off for the program's output (IXON)",
                                                                     "is off for the program's input (IXOFF)"}},
      {"flow control on a data line", DataLine(), {}, nullptr, {"is on for the program's output (IXON)",
                                                               "is on for the program's input (IXOFF)"}},
      {"data line as it should be", DataLine(), kNoFlowControl, nullptr, {}},
      {"two stop bits", XonXoffLine(), {}, [](termios& t) { t.c_cflag |= CSTOPB; }, {"not 8N1"}},
      {"canonical", XonXoffLine(), {}, [](termios& t) { t.c_lflag |= ICANON; }, {"not raw"}},
      {"CR to LF", XonXoffLine(), {}, [](termios& t) { t.c_iflag |= ICRNL; }, {"not raw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r(c.instrument);
    // Each opening is checked anew, and reports a problem once however
    // much the program sends.
    for (int opening = 1; opening <= 2; ++opening) {
      SerialClient line(r.wire.DevicePath(), c.client);
      ASSERT_TRUE(line.ok());
      // Changed before the first write, so the altered settings are in force when the wire
      // receives its first byte.
      if (c.change) {
        termios t{};
        tcgetattr(line.fd(), &t);
        c.change(t);
        tcsetattr(line.fd(), TCSANOW, &t);
      }
      // (A canonical terminal holds the replies back: only the reports count.)
      line.Write("reply a\n");
      line.ReadUntilQuiet(100);
      line.Write("reply b\n");
      line.ReadUntilQuiet(100);
      const auto errors = r.wire.ProtocolErrors();
      // The list grows over the openings: a case with two problems has two reports after the first
      // and four after the second.
      ASSERT_EQ(errors.size(), opening * c.errors.size());
      for (std::size_t i = 0; i < errors.size(); ++i) {
        // The modulo starts the expected list again for the second opening. With no expected
        // errors the list is empty and the loop body, with its division, is not reached.
        EXPECT_NE(errors[i].find(c.errors[i % c.errors.size()]), std::string::npos) << errors[i];
      }
      line.Close();
      // Without the pause the next opening could come before the wire has seen this close, and
      // would not be checked as a new one.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

TEST(Wire, ANewOpeningStartsAFreshSession) {
  WireConfig config = XonXoffLine();
  // Paced, the 5,000 bytes need almost 0.9 seconds, so most of them are still unsent when the
  // client closes after about 150 ms.
  config.paceBaud = 57600;
  Rig r(config);
  {
    // Leaves a long track unsent, its XOFF in force and half a request.
    SerialClient line(r.wire.DevicePath());
    line.Write("track 5000\n");
    EXPECT_FALSE(line.ReadUntilQuiet(100, 150).empty());
    line.Write("\x13reply lost");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  SerialClient line(r.wire.DevicePath());
  line.Write("reply ok\n");
  // Exactly "ok" shows three things at once: the rest of the track was dropped, the XOFF no longer
  // holds the output, and "reply lost" was not put in front of the new request.
  EXPECT_EQ(line.ReadUntilQuiet(300), "ok");
  EXPECT_EQ(r.protocol.Sessions(), 2);  // the start, and the opening after the close
  // The half request never got its newline, so it was not recorded.
  EXPECT_EQ(r.wire.Requests(), (std::vector<std::string>{"track 5000", "reply ok"}));
}

TEST(Wire, ReportsWhatTheProgramDidWrong) {
  std::mutex mutex;
  std::vector<std::string> logged;
  WireConfig config = XonXoffLine();
  config.verbose = true;
  config.keepTranscript = false;
  // The log and its mutex are declared before the rig, so they outlive the wire that calls back
  // into them. The lock taken at the end of the test is released before the rig stops the wire.
  config.log = [&](std::string_view text) {
    std::lock_guard lock(mutex);
    logged.emplace_back(text);
  };
  Rig r(config);
  SerialClient line(r.wire.DevicePath(), {B9600, true});
  line.Write("reply ok\nbogus\n");
  EXPECT_EQ(line.ReadUntilQuiet(200), "ok");
  EXPECT_EQ(r.wire.SentBytes(), "");  // a long demo run keeps no transcript
  EXPECT_EQ(r.wire.ProtocolErrors(),
            (std::vector<std::string>{"line speed is 9600 baud, the instrument talks at 57600", "unknown line: bogus"}));
  std::lock_guard lock(mutex);
  // The order matters: the line is checked before the first request is handled, and a request is
  // logged as received before it is found to be unknown.
  EXPECT_EQ(logged, (std::vector<std::string>{"protocol error: line speed is 9600 baud, the instrument talks at 57600",
                                              "received reply ok", "received bogus",
                                              "protocol error: unknown line: bogus"}));
}

TEST(OutputPositions, Parse) {
  EXPECT_EQ(ParseOutputPosition("12")->n, 12u);
  EXPECT_EQ(ParseOutputPosition("12")->scope, OutputPosition::kAll);
  EXPECT_EQ(ParseOutputPosition("track:7")->scope, OutputPosition::kTrack);
  EXPECT_EQ(ParseOutputPosition("track:7")->n, 7u);
  // Positions start at 1, so 0 is refused like a malformed one.
  EXPECT_FALSE(ParseOutputPosition("0"));
  EXPECT_FALSE(ParseOutputPosition("track:"));
  EXPECT_FALSE(ParseOutputPosition("-3"));
  EXPECT_FALSE(ParseOutputPosition("tracks:3"));
}

// Each option takes its own value from the shared reader, so the loop sees option names only. An
// option that TakeWireOption does not know ends the run with a SimError.
WireConfig TakeAll(std::vector<std::string> args) {
  WireConfig w;
  OptionReader in(std::move(args));
  while (!in.AtEnd()) {
    const std::string option = in.Next();
    if (!TakeWireOption(option, in, w)) throw SimError("not a wire option: " + option);
  }
  return w;
}

TEST(WireOptions, SetTheWire) {
  const WireConfig w = TakeAll({"--baud", "9600", "--expect-baud", "19200", "--inject-xonxoff", "64", "--drop-byte",
                                "7", "--corrupt-byte", "track:3", "--corrupt-byte", "9=0a", "--bad-checksum", "2",
                                "--stall", "1.5", "--stall", "0.25@track:9", "--hangup-after", "track:100",
                                "--garbage", "40", "--verbose"});
  EXPECT_EQ(w.paceBaud, 9600u);
  EXPECT_EQ(w.expectBaud, 19200u);
  EXPECT_EQ(w.flowControlEvery, 64u);
  // Dropped and corrupted bytes share one list in the order given. A corrupted byte without "=HH"
  // becomes '#', while "9=0a" gives 0x0A, so lower-case hex is accepted.
  ASSERT_EQ(w.byteFaults.size(), 3u);
  EXPECT_EQ(w.byteFaults[0].at.n, 7u);
  EXPECT_EQ(w.byteFaults[0].replacement, -1);
  EXPECT_EQ(w.byteFaults[1].at.scope, OutputPosition::kTrack);
  EXPECT_EQ(w.byteFaults[1].replacement, '#');
  EXPECT_EQ(w.byteFaults[2].replacement, 0x0A);
  EXPECT_EQ(w.badChecksumSentences, std::vector<unsigned>{2});
  ASSERT_EQ(w.stalls.size(), 2u);
  EXPECT_EQ(w.stalls[0].seconds, 1.5);
  EXPECT_EQ(w.stalls[0].at.scope, OutputPosition::kTrack);  // before the first track byte
  EXPECT_EQ(w.stalls[0].at.n, 1u);
  EXPECT_EQ(w.stalls[1].at.n, 9u);
  ASSERT_TRUE(w.hangUpAfter);
  EXPECT_EQ(w.hangUpAfter->n, 100u);
  EXPECT_EQ(w.garbageBytes, 40u);
  EXPECT_TRUE(w.verbose);
}

TEST(WireOptions, RefuseBadValues) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Some values are refused only on the command line: a WireConfig may hold an expected speed of 0
  // for any speed, but the option does not take it. A replacement must be two hex digits, so both
  // "1G" and "100" fail.
  const Case cases[] = {
      {{"--baud"}, "--baud needs a value"},
      {{"--baud", "fast"}, "--baud: bad number \"fast\""},
      {{"--expect-baud", "0"}, "--expect-baud: bad number \"0\""},
      {{"--drop-byte", "track:0"}, "bad position \"track:0\""},
      {{"--corrupt-byte", "5=1G"}, "POS=HH"},
      {{"--corrupt-byte", "5=100"}, "POS=HH"},
      {{"--stall", "-1"}, "must not be negative"},
      {{"--stall", "1@x"}, "bad position \"x\""},
      {{"--bad-checksum", "0"}, "bad number"},
      {{"--garbage", "2000000"}, "bad number"},
      {{"--model", "X"}, "not a wire option: --model"},
  };
  for (const Case& c : cases) {
    try {
      TakeAll(c.args);
      // Reached only when nothing was thrown, so an option that is wrongly accepted fails the
      // test.
      ADD_FAILURE() << c.message;
    } catch (const SimError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace kx::sim
