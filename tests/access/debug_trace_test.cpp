/*
 * Pins down the exact bytes DebugTrace holds, how each kind of append behaves close to the end of
 * the buffer, and that appends from several threads are all kept. The SaveTrace tests then run the
 * save from file dialog to written file against a ScriptedUi: files and answers are queued before
 * the call, and the recorded dialogs and boxes are checked after it. Each test has its own trace,
 * so positions count from an empty buffer.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>
#include <vector>

#include "access/debug_trace.h"
#include "access_test_support.h"
#include "core/files.h"
#include "ui/scripted_ui.h"

namespace kx {
namespace {

using access_test::TempDir;

// Byte i holds the value i, so a dump shows directly which bytes were written and in what order.
std::vector<std::uint8_t> Counting(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// Moves the trace to position p with filler text.
void FillTo(DebugTrace& trace, std::size_t p) { trace.TraceText(std::string(p - trace.Position(), '.')); }

TEST(DebugTrace, HexLinesOfSixteen) {
  DebugTrace trace;
  const auto twenty = Counting(20);
  trace.TraceHex(twenty.data(), twenty.size());
  EXPECT_EQ(trace.Contents(),
            " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n"
            " 10 11 12 13\r\n");

  trace.ClearTrace();
  // A full line brings its own line end, and the end of the call must not add a second one.
  const auto sixteen = Counting(16);
  trace.TraceHex(sixteen.data(), sixteen.size());
  EXPECT_EQ(trace.Contents(), " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n");

  trace.ClearTrace();
  const std::uint8_t high[] = {0xAB, 0xFF};
  trace.TraceHex(high, 2);
  trace.TraceHex32(0x0012ABCFu);
  trace.TraceText("ok");
  trace.TraceByte(0);
  // The length is given because the last byte is a NUL, which would otherwise end the literal: 8
  // characters for the hex line, 8 for the 32-bit value, 2 for "ok" and 1 for the NUL.
  EXPECT_EQ(trace.Contents(), std::string(" AB FF\r\n0012ABCFok\0", 19));
}

// A byte takes three characters, so starting 45 before a position puts the 16th byte exactly
// there. In the last case 16 bytes lead from 99950 to 99998, which is too far for both the 17th
// byte and the final line end.
TEST(DebugTrace, CutRulesNearTheEnd) {
  struct Case {
    std::size_t start;
    std::size_t bytes;
    std::string tail;  // what was appended
  } cases[] = {
      // One byte: appended while the position is at most 99996; the final
      // line end while the position is below 99998.
      {99994, 1, " 00\r\n"},
      {99995, 1, " 00"},
      {99996, 1, " 00"},
      {99997, 1, "\r\n"},  // no room for the byte, still room for the line end
      {99998, 1, ""},
      // The 16th byte's line end needs the position before it below 99995.
      {99994 - 45, 16, std::string() + " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n"},
      {99995 - 45, 16, std::string() + " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"},
      // Bytes stop at the end while the call goes on: 17 bytes from 99950.
      {99950, 17, " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    DebugTrace trace;
    FillTo(trace, c.start);
    const auto bytes = Counting(c.bytes);
    trace.TraceHex(bytes.data(), bytes.size());
    const std::string all = trace.Contents();
    ASSERT_LE(all.size(), DebugTrace::kSize);
    // Only the part after the filler is compared, so an empty tail means that the call appended
    // nothing.
    EXPECT_EQ(all.substr(c.start), c.tail);
  }
}

TEST(DebugTrace, FullTraceKeepsTheStartAndDropsTheRest) {
  DebugTrace trace;
  trace.TraceText("first words");
  // FillTo counts from the current position, so it adds only what is missing after the 11
  // characters already there. Its target must not lie before the position, or the unsigned
  // difference wraps.
  FillTo(trace, DebugTrace::kSize - 3);
  trace.TraceText("abcdef");  // only "abc" fits
  EXPECT_EQ(trace.Position(), DebugTrace::kSize);
  // Every kind of append is tried once on the full trace; none may grow it or overwrite its last
  // bytes.
  trace.TraceByte('x');
  trace.TraceText("more");
  trace.TraceHex32(1);
  const std::uint8_t b = 1;
  trace.TraceHex(&b, 1);
  const std::string all = trace.Contents();
  EXPECT_EQ(all.size(), DebugTrace::kSize);
  EXPECT_EQ(all.substr(0, 11), "first words");
  EXPECT_EQ(all.substr(all.size() - 3), "abc");

  DebugTrace hex32;
  // Eight digits are written whole or not at all: from 99991 they end at 99999, while from 99992
  // nothing is appended. TraceText, by contrast, keeps the part that fits.
  FillTo(hex32, 99991);
  hex32.TraceHex32(0xFFFFFFFFu);
  EXPECT_EQ(hex32.Position(), 99999u);
  DebugTrace noRoom;
  FillTo(noRoom, 99992);
  noRoom.TraceHex32(0xFFFFFFFFu);
  EXPECT_EQ(noRoom.Position(), 99992u);
}

TEST(DebugTrace, ThreadsAppendingTogetherLoseNothingAndNeverOverrun) {
  DebugTrace trace;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run; trace is shared by
    // reference and outlives them, as all are joined below.
    threads.emplace_back([&trace, t] {
      for (int i = 0; i < 20000; ++i) trace.TraceByte(static_cast<std::uint8_t>('a' + t));
    });
  }
  // Reads the contents while the others append, so that copying and appending overlap.
  threads.emplace_back([&trace] {
    for (int i = 0; i < 200; ++i) (void)trace.Contents();
  });
  for (auto& th : threads) th.join();
  const std::string all = trace.Contents();
  // Four times 20000 bytes stay short of the buffer's end, so a smaller size means lost appends
  // and not a full trace. The count per letter also finds a byte overwritten by another thread's.
  ASSERT_EQ(all.size(), 80000u);
  for (char c = 'a'; c <= 'd'; ++c) EXPECT_EQ(std::count(all.begin(), all.end(), c), 20000) << c;
}

// --- saving ---

class SaveTraceTest : public ::testing::Test {
 protected:
  FileDialogResult Chosen(const std::string& path, bool firstFilter = true) {
    FileDialogResult r;
    r.path = path;
    r.firstFilter = firstFilter;
    return r;
  }
  TempDir dir;
  ScriptedUi ui;
  DebugTrace trace;
  // SaveTrace updates this folder after a save. The value need not exist on disk, because the
  // scripted dialog never opens it.
  std::string traceDir = "/start/folder";
};

TEST_F(SaveTraceTest, EmptyTraceIsRefusedBeforeAnyDialog) {
  EXPECT_EQ(SaveTrace(ui, trace, traceDir), -1);
  // A single record, the error box, shows that no file dialog came first.
  ASSERT_EQ(ui.Records().size(), 1u);
  EXPECT_EQ(ui.Records()[0].kind, "error");
  EXPECT_EQ(ui.Records()[0].text, "Buffer is empty");
  EXPECT_EQ(ui.Records()[0].caption, "Save debug buffer");
}

TEST_F(SaveTraceTest, WritesTheBytesUnderTheLogExtension) {
  const std::uint8_t sent[] = {0x11, 0x24};
  trace.TraceHex(sent, 2);
  // The explicit length of 15 keeps the NUL and the 0xFF in the text, so the comparison with the
  // file covers bytes that are not plain text.
  trace.TraceText(std::string("$PBRSNP,*21\r\n\0\xFF", 15));
  // The name has no extension and the first filter is chosen, so ".log" is added.
  ui.QueueFile(Chosen(dir / "wire"));
  EXPECT_EQ(SaveTrace(ui, trace, traceDir), 0);
  EXPECT_EQ(ReadWholeFile(dir / "wire.log"), trace.Contents());
  EXPECT_EQ(traceDir, dir.path());
  EXPECT_EQ(ui.Records()[0].kind, "file");
  EXPECT_EQ(ui.Records()[0].caption, "Save debug buffer");
  EXPECT_EQ(ui.Records().back().kind, "info");
  EXPECT_EQ(ui.Records().back().text, "File written");
  EXPECT_EQ(ui.Records().back().caption, "Save debug buffer");

  // "All Files" keeps the name as typed; a typed extension is kept.
  ui.QueueFile(Chosen(dir / "plain", false));
  EXPECT_EQ(SaveTrace(ui, trace, traceDir), 0);
  EXPECT_TRUE(FileExists(dir / "plain"));
  ui.QueueFile(Chosen(dir / "wire.txt"));
  EXPECT_EQ(SaveTrace(ui, trace, traceDir), 0);
  EXPECT_TRUE(FileExists(dir / "wire.txt"));
}

TEST_F(SaveTraceTest, ExistingFileIsReplacedOnlyWhenConfirmed) {
  ASSERT_EQ(WriteFileNew(dir / "old.log", "keep me"), 0);
  trace.TraceText("new bytes");

  ui.QueueFile(Chosen(dir / "old.log"));
  // Answers the overwrite question, not the file dialog, which has already returned a path.
  ui.QueueAnswer(kIdCancel);
  EXPECT_EQ(SaveTrace(ui, trace, traceDir), -1);
  EXPECT_TRUE(ui.Saw("File already exists, overwrite ?"));
  EXPECT_EQ(ReadWholeFile(dir / "old.log"), "keep me");

  // The refused save left the trace as it was, so the same bytes can be saved on the second try.
  ui.QueueFile(Chosen(dir / "old.log"));
  ui.QueueAnswer(kIdOk);
  EXPECT_EQ(SaveTrace(ui, trace, traceDir), 0);
  EXPECT_EQ(ReadWholeFile(dir / "old.log"), "new bytes");
}

TEST_F(SaveTraceTest, CancelledDialogSaysNothingAndFailedWriteSaysWhy) {
  trace.TraceText("x");
  EXPECT_EQ(SaveTrace(ui, trace, traceDir), -1);  // no file queued: cancelled
  EXPECT_TRUE(ui.Boxes().empty());
  // A cancelled dialog also leaves the start folder alone.
  EXPECT_EQ(traceDir, "/start/folder");

  ui.QueueFile(Chosen(dir / "missing-folder/x.log"));
  EXPECT_EQ(SaveTrace(ui, trace, traceDir), -1);
  // The error is the only box: no "File written" follows a failed write.
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].caption, "File write error");
}

}  // namespace
}  // namespace kx
