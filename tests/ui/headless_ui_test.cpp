/*
 * Drives HeadlessUi through in-memory streams and compares the text it writes and the answers it
 * returns. Two independent flags, terminal input and terminal error output, choose its behaviour:
 * the first decides whether questions are read or answered by a default, the second whether status
 * lines are redrawn in place or written one below the other. Hiding silences boxes and status
 * lines but not questions. The last tests add concurrent writers and a real pseudo terminal.
 */
#include "ui/headless_ui.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace kx {
namespace {

// A HeadlessUi over an input text and a captured error stream, with the
// terminal flags a test chooses.
class Rig {
 public:
  // The flags are passed in because memory streams are no terminals; they let a test act out
  // either case.
  explicit Rig(std::string input = "", bool inTerminal = false, bool errTerminal = false, int columns = 80)
      : input_(std::move(input)) {
    // The stream owns the growing buffer and brings buf_ and size_ up to date only on a flush or
    // close.
    err_ = open_memstream(&buf_, &size_);
    // fmemopen reads straight from input_, which therefore has to stay unchanged while the stream
    // is open. It may refuse a size of zero, so an empty input comes from /dev/null, which is at
    // its end at once.
    in_ = input_.empty() ? std::fopen("/dev/null", "r") : fmemopen(input_.data(), input_.size(), "r");
    HeadlessStreams s;
    s.in = in_;
    s.err = err_;
    s.inIsTerminal = inTerminal;
    s.errIsTerminal = errTerminal;
    s.columns = columns;
    ui_ = std::make_unique<HeadlessUi>(s);
  }
  ~Rig() {
    // The interface goes first because it was given both streams. The buffer is freed last, since
    // closing err_ may still write to it.
    ui_.reset();
    std::fclose(in_);
    std::fclose(err_);
    std::free(buf_);
  }
  HeadlessUi& ui() { return *ui_; }
  // Returns all that was written since construction, not just the part since the last call.
  std::string Err() {
    std::fflush(err_);
    return std::string(buf_, size_);
  }

 private:
  std::string input_;
  std::FILE* in_;
  std::FILE* err_;
  char* buf_ = nullptr;
  std::size_t size_ = 0;
  std::unique_ptr<HeadlessUi> ui_;
};

TEST(HeadlessUi, BoxesAreCaptionedLinesUnlessHidden) {
  Rig r;
  r.ui().ShowError("Bad COM port", "Parsing command line");
  r.ui().ShowInfo("3 waypoints written", "Download waypoints");
  // A box text is cut to 99 characters; the caption in front is not counted.
  r.ui().ShowWarning(std::string(120, 'w'), "Warn");
  EXPECT_EQ(r.Err(), "Parsing command line: Bad COM port\n"
                     "Download waypoints: 3 waypoints written\n"
                     "Warn: " + std::string(99, 'w') + "\n");
  Rig hidden;
  hidden.ui().SetHiddenUnattended(true);
  hidden.ui().ShowError("Bad COM port", "Parsing command line");
  hidden.ui().ShowSystemError("Error opening file", ENOENT);
  EXPECT_EQ(hidden.Err(), "");
}

TEST(HeadlessUi, WithoutATerminalQuestionsKeepWhatExistsAndSaySo) {
  // The waiting "y" must stay unused: without a terminal the defaults apply, even though input
  // could be read.
  Rig r("y\n", /*inTerminal=*/false);
  r.ui().SetHiddenUnattended(true);  // questions are still answered and told
  // A Yes/No question takes the default passed in; the ones below without a default end as Cancel
  // or as no answer. AskText does not fall back on its proposed "1200".
  EXPECT_EQ(r.ui().AskYesNo("Keep current CTR list ?", "Read CTR", kIdYes), kIdYes);
  EXPECT_EQ(r.ui().AskOkCancel("File already exists, overwrite ?", "File creation"), kIdCancel);
  EXPECT_EQ(r.ui().AskYesNoCancel("Save?", "Exit"), kIdCancel);
  EXPECT_EQ(r.ui().AskOverwriteAppend("New Track Log", "details"), OverwriteAppend::Cancel);
  EXPECT_EQ(r.ui().AskText({"Gap", "Seconds", "1200"}), std::nullopt);
  EXPECT_EQ(r.ui().AskFile({}), std::nullopt);
  const std::string err = r.Err();
  EXPECT_NE(err.find("Read CTR: Keep current CTR list ? -> Yes (no terminal to ask)\n"), std::string::npos) << err;
  EXPECT_NE(err.find("File creation: File already exists, overwrite ? -> Cancel"), std::string::npos) << err;
  EXPECT_NE(err.find("New Track Log: Overwrite, Append or Cancel -> Cancel"), std::string::npos) << err;
}

TEST(HeadlessUi, WithoutATerminalChoicesTakePreselectedElseAllElseFirst) {
  Rig r;
  // The marked entry wins over taking all, although several may be chosen.
  ChoiceRequest pre{"Track List", "Tracks", {"a", "b", "c"}, true, {1}};
  EXPECT_EQ(r.ui().AskChoice(pre), std::vector<int>{1});
  ChoiceRequest multiple{"Track List", "Tracks", {"a", "b", "c"}, true, {}};
  EXPECT_EQ(r.ui().AskChoice(multiple), (std::vector<int>{0, 1, 2}));
  ChoiceRequest single{"Flight parts", "Part", {"first", "second"}, false, {}};
  EXPECT_EQ(r.ui().AskChoice(single), std::vector<int>{0});
  ChoiceRequest emptyList{"Pilots", "Pilot", {}, false, {}};
  EXPECT_EQ(r.ui().AskChoice(emptyList), std::vector<int>{});
  const std::string err = r.Err();
  EXPECT_NE(err.find("Track List: Tracks -> all 3"), std::string::npos) << err;
  // Results count from 0 but the printed number counts from 1, so index 0 shows as "1 (first)".
  EXPECT_NE(err.find("Flight parts: Part -> 1 (first)"), std::string::npos) << err;
}

TEST(HeadlessUi, OnATerminalQuestionsAreAskedAndReadUntilUnderstood) {
  // The first question uses up two lines, "maybe" and " y "; blanks around an answer and its case
  // do not matter. The next two take "OK" and "n", and then the input is at its end.
  Rig r("maybe\n y \nOK\nn\n", /*inTerminal=*/true);
  EXPECT_EQ(r.ui().AskYesNo("Keep current CTR list ?", "Read CTR", kIdYes), kIdYes);
  EXPECT_EQ(r.ui().AskOkCancel("Overwrite ?", "File creation"), kIdOk);
  EXPECT_EQ(r.ui().AskYesNoCancel("Save?", "Exit"), kIdNo);
  // End of input closes the box: No for Yes/No, Cancel otherwise.
  EXPECT_EQ(r.ui().AskYesNo("Again?", "X", kIdYes), kIdNo);
  EXPECT_EQ(r.ui().AskOkCancel("Again?", "X", kIdOk), kIdCancel);
  const std::string err = r.Err();
  const std::string prompt = "Read CTR: Keep current CTR list ? [y]es/[n]o? ";
  EXPECT_EQ(err.find(prompt), 0u) << err;
  // Searching from behind the first prompt finds only a second copy.
  EXPECT_NE(err.find(prompt, prompt.size()), std::string::npos) << "asked again after 'maybe'";
  EXPECT_EQ(err.find("no terminal"), std::string::npos);
}

TEST(HeadlessUi, OnATerminalChoicesTextsAndFiles) {
  // Line by line: 9 is refused and "2, 3" answers the first choice, "a" the second, and an empty
  // line the third. An empty line and "abc" answer the two texts, and the last three lines the
  // three file questions. Typed numbers count from 1, so "2, 3" gives indexes 1 and 2.
  Rig r("9\n2, 3\na\n\n\nabc\n\nx.igc\n/abs/y.igc\n", /*inTerminal=*/true);
  ChoiceRequest tracks{"Track List", "Tracks", {"a", "b", "c"}, true, {}};
  EXPECT_EQ(r.ui().AskChoice(tracks), (std::vector<int>{1, 2}));  // 9 is out of range
  EXPECT_EQ(r.ui().AskChoice(tracks), (std::vector<int>{0, 1, 2}));
  ChoiceRequest pre{"Track List", "Tracks", {"a", "b"}, true, {1}};
  EXPECT_EQ(r.ui().AskChoice(pre), std::vector<int>{1});  // Enter takes the marked one
  EXPECT_EQ(r.ui().AskText({"Gap", "Seconds", "1200"}), std::optional<std::string>("1200"));
  EXPECT_EQ(r.ui().AskText({"Gap", "Seconds", "1200"}), std::optional<std::string>("abc"));
  FileDialogRequest save{true, "Save IGC log", "IGC files", ".igc", "flight.igc", "/data"};
  EXPECT_EQ(r.ui().AskFile(save)->path, "/data/flight.igc");  // Enter: the proposal
  // A bare name is placed in the proposed folder, while the absolute path below is taken as typed.
  EXPECT_EQ(r.ui().AskFile(save)->path, "/data/x.igc");
  EXPECT_EQ(r.ui().AskFile(save)->path, "/abs/y.igc");
  EXPECT_EQ(r.ui().AskFile(save), std::nullopt);  // end of input
  ChoiceRequest single{"Pilots", "Pilot", {"a", "b"}, false, {}};
  EXPECT_EQ(r.ui().AskChoice(single), std::vector<int>{});  // end of input cancels
}

TEST(HeadlessUi, StatusLinesOnePerChangeWithoutATerminal) {
  Rig r;
  r.ui().SetProductLine("Compeo 3.21");
  r.ui().SetStatusLine("Receiving track log");
  // The repeated text adds no line, which keeps a log short when progress is reported often.
  r.ui().SetStatusLine("Receiving track log");
  r.ui().SetStatusLine("Track position 101");
  EXPECT_EQ(r.Err(), "Compeo 3.21\nReceiving track log\nTrack position 101\n");

  Rig hidden;
  hidden.ui().SetHiddenUnattended(true);
  hidden.ui().SetStatusLine("Receiving track log");
  hidden.ui().SetProductLine("Compeo");
  EXPECT_EQ(hidden.Err(), "");
}

TEST(HeadlessUi, StatusLinesUpdateInPlaceOnATerminal) {
  // Output is cut at 29 of the 30 columns.
  Rig r("", false, /*errTerminal=*/true, /*columns=*/30);
  r.ui().SetStatusLine("Receiving track log");
  r.ui().SetProductLine("Compeo");
  // Each update returns to the line start and erases to its end before writing, so a shorter text
  // leaves no remains. The product line goes in front of the status.
  EXPECT_EQ(r.Err(), "\r\033[KReceiving track log\r\033[KCompeo | Receiving track log");
  // A box moves the live line below itself.
  r.ui().ShowError("E204 COM port read error", "Download track log");
  // "Compeo | " takes 9 columns, which leaves 20 for the status: "Track position 101 o".
  r.ui().SetStatusLine("Track position 101 of 2000 (1m 20s)");  // wider than 29 columns
  // Ends the live line with a newline, so that later output does not continue on it.
  r.ui().Finish();
  EXPECT_EQ(r.Err(),
            "\r\033[KReceiving track log\r\033[KCompeo | Receiving track log"
            "\r\033[KDownload track log: E204 COM port read error\n"
            "\r\033[KCompeo | Receiving track log"
            "\r\033[KCompeo | Track position 101 o"
            "\n");
}

TEST(HeadlessUi, LinesFromSeveralThreadsStayWhole) {
  Rig r;
  auto work = [&](char who) {
    for (int i = 0; i < 200; ++i) {
      r.ui().SetStatusLine(std::string(1, who) + " status " + std::to_string(i));
      r.ui().ShowInfo(std::string(1, who) + " box " + std::to_string(i), "C");
    }
  };
  std::thread a(work, 'A'), b(work, 'B');
  a.join();
  b.join();
  const std::string err = r.Err();
  std::size_t lines = 0, start = 0;
  // Walks over the complete lines; start ends up just behind the last newline.
  for (std::size_t nl; (nl = err.find('\n', start)) != std::string::npos; start = nl + 1) {
    const std::string line = err.substr(start, nl - start);
    ++lines;
    // A line mixed from two threads would mostly begin with something else: status lines start
    // with the thread's letter and boxes with their caption.
    EXPECT_TRUE(line.rfind("A ", 0) == 0 || line.rfind("B ", 0) == 0 || line.rfind("C: ", 0) == 0) << line;
  }
  // Nothing may follow the last newline, or a line was left half written.
  EXPECT_EQ(start, err.size());
  // Two threads with 200 boxes each make 400. Status lines add to that by a number that depends on
  // how the threads interleave.
  EXPECT_GE(lines, 400u);  // every box; the status lines as they changed
}

TEST(HeadlessStreams, TerminalsAreRecognised) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::FILE* tty = std::fopen(ptsname(master), "r+");
  ASSERT_NE(tty, nullptr);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  std::FILE* piped = fdopen(pipeFds[0], "r");

  const HeadlessStreams onTty = HeadlessStreams::ForFiles(tty, tty);
  EXPECT_TRUE(onTty.inIsTerminal);
  EXPECT_TRUE(onTty.errIsTerminal);
  const HeadlessStreams onPipe = HeadlessStreams::ForFiles(piped, tty);
  EXPECT_FALSE(onPipe.inIsTerminal);

  // A question through a real terminal: the person types "o".
  ASSERT_EQ(write(master, "o\n", 2), 2);
  {
    // The answer already waits in the terminal's input queue, so the question does not block. The
    // block ends the interface before its stream is closed.
    HeadlessUi ui(onTty);
    EXPECT_EQ(ui.AskOkCancel("File already exists, overwrite ?", "File creation"), kIdOk);
  }
  std::fclose(piped);
  // Only the write end is left to close; fclose(piped) has closed the read end.
  close(pipeFds[1]);
  std::fclose(tty);
  close(master);
}

}  // namespace
}  // namespace kx
