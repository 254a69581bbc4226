// Every family's download and waypoint upload from the command line, with
// the instrument dropping a byte, corrupting one, breaking a checksum,
// stalling past the program's silence limit and hanging up, at points
// spread over the whole transfer: the product step and the list before the
// track, its start, middle and end, and what follows it. The points come
// from a clean run's counts of what the instrument sent.
//
// A run either fails as a transfer must (exit code 1, the routine's own
// error box, "Transfer completed (error)" to the controlling program, no
// "File ... written" and nothing in the job's folder, the flight kept in
// the rescue folder whenever the instrument had sent all of it and the
// routine still had it), or it succeeds, which a protocol may do where it
// retries a frame, ignores the byte or waits out the stall: then the flight
// saved (or the waypoints the instrument received) must equal the clean
// run's, fix for fix. The test names which of the two each case was.
//
// The runs of one row and fault kind go in parallel threads: each waits on
// its own simulated line and its own job clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "automation/child_process.h"
#include "automation/demo_run.h"
#include "core/files.h"
#include "faults/fault_rig.h"

namespace kx {
namespace {

using fault_test::Fault;
using fault_test::RunResult;
using fault_test::RunPlan;
using fault_test::Texts;

constexpr int kFlightFixes = 40;

// The first fixes of a real flight, as the instrument holds it, with the
// flight's G records at its end: an instrument signs what it sends, and a
// track that lost its end then says so ("No G-records found").
std::string ShortFlight() {
  const std::string text = fault_test::TextOf(std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc");
  std::string out, signature;
  int fixes = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == 'G') {
      signature += line + "\r\n";
    } else if (line[0] != 'B' || ++fixes <= kFlightFixes) {
      if (line[0] == 'B' || fixes < kFlightFixes) out += line + "\r\n";
    }
  }
  return out + signature;
}

constexpr const char kUploadGpx[] =
    "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"faults\">\n"
    "<wpt lat=\"46.557722\" lon=\"7.902517\"><ele>1580</ele><name>LAUNCH</name><desc>LAUNCH ABOVE</desc></wpt>\n"
    "<wpt lat=\"46.601000\" lon=\"7.950000\"><ele>570</ele><name>LZ</name><desc>LOW FIELD</desc></wpt>\n"
    "</gpx>\n";

// What a protocol cannot tell from a clean transfer; where a row names one,
// a run that ends so is accepted as that case, and said to be.
enum Limit : unsigned {
  kNoLimit = 0,
  // A silence is the only end of a track: a stall longer than the limit
  // ends it there, and the flight saved is the part before the stall.
  kSilenceEndsTrack = 1u << 0,
  // A block that fails its check is left out and said so ("Error(s) in N
  // block(s) ignored"): the flight lacks that block's fixes.
  kSkipsBadBlocks = 1u << 1,
  // A sentence whose "$" was lost is not seen at all: its fix is missing.
  kSentenceStartLost = 1u << 2,
  // The data carries no check: a changed byte reads as another value, in
  // the one fix that holds it (which the save's speed filter may drop).
  kUncheckedData = 1u << 3,
  // A transfer that falls silent short of the count it announced ends as
  // a success with what came: a last line that lost its end is not there.
  kShortOfItsCount = 1u << 4,
};

// One transfer of the table. stallJobSeconds: job time longer than every
// silence the routine waits out (the stall lasts that long on the job's
// clock, and a little more).
struct Transfer {
  const char* name;
  const char* gps;
  const char* simulator;
  Texts simArgs;     // {in}/flight.igc is the flight, IN the run's folder
  Texts jobArgs;     // after /GPS= and the job
  bool upload;
  double speedUp;
  double stallJobSeconds;
  const char* received;  // an upload: the file the instrument writes under {in}
  unsigned limits = kNoLimit;
};

// clang-format off
const Transfer kTransfers[] = {
    // Downloads: a competition download, saved under the run's pilot.
    {"FlytecDownload", "IQCOMPEO", "flytec", {"--igc", "{in}/flight.igc"}, {"/TRACK=0"}, false, 5, 5, "", kSilenceEndsTrack},
    {"GarminDownload", "GARMIN", "garmin", {"--igc", "{in}/flight.igc"}, {}, false, 5, 7, ""},
    {"MlrDownload", "MLR", "mlr", {"--igc", "{in}/flight.igc"}, {"/TRACK=0"}, false, 10, 12, ""},
    {"LogItDownload", "LOGIT", "logit", {"--igc", "{in}/flight.igc"}, {"/TRACK=0"}, false, 10, 12, ""},
    {"GraviterDownload", "GRAVITER", "graviter", {"--igc", "{in}/flight.igc"}, {}, false, 5, 5, ""},
    {"MagellanDownload", "MAGELLAN", "magellan", {"--igc", "{in}/flight.igc"}, {}, false, 5, 5, "", kSilenceEndsTrack | kSentenceStartLost},
    {"TopNavDownload", "TOPNAV", "xctrainer", {"--topnav", "--push-after", "0.1", "--igc", "{in}/flight.igc"}, {"/TRACK=0"}, false, 10, 12, "", kSkipsBadBlocks},
    {"XcTrainerDownload", "XCTRAINER", "xctrainer", {"--push-after", "0.1", "--igc", "{in}/flight.igc"}, {"/TRACK=0"}, false, 10, 12, "", kSkipsBadBlocks},
    {"XcTrainerMxpDownload", "XCT_MXP", "xctrainer", {"--mxp", "--push-after", "0.1", "--igc", "{in}/flight.igc"}, {"/TRACK=0"}, false, 5, 5, "", kSilenceEndsTrack | kShortOfItsCount},
    {"FlymasterDownload", "FLYMASTER", "flymaster", {"--igc", "{in}/flight.igc"}, {"/TRACK=0"}, false, 5, 5, ""},
    {"IqBasicDownload", "IQBASIC", "iqbasic", {"--igc", "{in}/flight.igc"}, {"/TRACK=0"}, false, 5, 5, "", kSilenceEndsTrack},
    {"DigiflyAirDownload", "DIGIFLYAIR", "digifly", {"--igc", "{in}/flight.igc"}, {"/TRACK=0"}, false, 5, 5, ""},
    {"LeonardoDownload", "LEONARDO", "digifly", {"--leonardo", "--igc", "{in}/flight.igc"}, {"/TRACK=0"}, false, 5, 5, ""},
    {"DsxDownload", "DSX", "dsx", {"--first-number", "0", "--igc", "{in}/flight.igc"}, {"/TRACK=0"}, false, 10, 12, ""},
    {"MtkDownload", "MTK", "mtk", {"--igc", "{in}/flight.igc"}, {}, false, 5, 5, ""},
    {"AscentDownload", "ASCENT", "ascent", {"--igc", "{in}/flight.igc"}, {"/TRACK=0"}, false, 5, 7, "", kUncheckedData},
    // Waypoint uploads: the instrument writes what it received.
    {"FlytecUpload", "IQCOMPEO", "flytec", {"--received", "{in}"}, {}, true, 5, 5, "waypoints.gpx"},
    {"GarminUpload", "GARMIN", "garmin", {"--received", "{in}/received.gpx"}, {}, true, 5, 7, "received.gpx"},
    {"MlrUpload", "MLR", "mlr", {"--received", "{in}/received.gpx"}, {}, true, 10, 12, "received.gpx"},
    {"MagellanUpload", "MAGELLAN", "magellan", {"--received", "{in}/received.gpx"}, {}, true, 5, 5, "received.gpx"},
    {"TopNavUpload", "TOPNAV", "xctrainer", {"--topnav", "--push", "none", "--received", "{in}/received.gpx"}, {}, true, 10, 12, "received.gpx"},
    {"XcTrainerUpload", "XCTRAINER", "xctrainer", {"--push", "none", "--received", "{in}/received.gpx"}, {}, true, 10, 12, "received.gpx"},
    {"FlymasterUpload", "FLYMASTER", "flymaster", {"--received", "{in}/received.gpx"}, {}, true, 5, 5, "received.gpx"},
    {"IqBasicUpload", "IQBASIC", "iqbasic", {"--received", "{in}/received.gpx"}, {}, true, 5, 5, "received.gpx"},
    {"DigiflyAirUpload", "DIGIFLYAIR", "digifly", {"--received", "{in}/received.gpx"}, {}, true, 5, 5, "received.gpx"},
    {"LeonardoUpload", "LEONARDO", "digifly", {"--leonardo", "--received", "{in}/received.gpx"}, {}, true, 5, 5, "received.gpx"},
};
// clang-format on

RunPlan PlanOf(const Transfer& t) {
  RunPlan plan;
  plan.simulator = t.simulator;
  plan.simArgs = t.simArgs;
  plan.received = t.received;
  plan.speedUp = t.speedUp;
  std::string line = std::string("/GPS=") + t.gps + " /PORT={dev} /NOTIFY=ctl /EXIT";
  if (t.upload) {
    line += " /WR_WPT={in}/upload.gpx";
  } else {
    line += " /COMP_LOG=IGC /COMP_DIR={out} /PILOT=Walker /COMPID=12 /CIVLID=1234";
  }
  for (const std::string& a : t.jobArgs) line += " " + a;
  plan.line = line;
  plan.prepare = [](const std::string& in) {
    fault_test::Write(in + "/flight.igc", ShortFlight());
    fault_test::Write(in + "/upload.gpx", kUploadGpx);
  };
  return plan;
}

// The clean run of each transfer, once: what every faulted run is judged by.
struct Clean {
  RunResult run;
  Texts fixes;
};

const Clean& CleanRun(const Transfer& t) {
  static std::mutex mutex;
  static std::map<std::string, Clean> runs;
  std::lock_guard lock(mutex);
  auto found = runs.find(t.name);
  if (found != runs.end()) return found->second;
  Clean c;
  c.run = fault_test::RunWithFault(PlanOf(t), Fault{});
  c.fixes = fault_test::BRecords(c.run.savedIgc);
  return runs.emplace(t.name, std::move(c)).first->second;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Positions spread over what the clean run sent: the product step and the
// list before the track, the track's first bytes, its eighths, its last
// bytes, and what comes after it (or, without track bytes, tenths of all).
std::vector<sim::OutputPosition> PositionsOf(const sim::Wire::Counts& c) {
  std::vector<sim::OutputPosition> at;
  auto all = [&](std::uint64_t n) { at.push_back({sim::OutputPosition::kAll, std::max<std::uint64_t>(1, n)}); };
  auto track = [&](std::uint64_t n) { at.push_back({sim::OutputPosition::kTrack, std::max<std::uint64_t>(1, n)}); };
  if (c.track == 0 || c.firstTrackAt == 0) {
    for (int i = 0; i <= 10; ++i) all(c.all * static_cast<std::uint64_t>(i) / 10);
  } else {
    const std::uint64_t before = c.firstTrackAt - 1;
    all(1);
    all(before / 3);
    all(before * 2 / 3);
    all(before);
    track(1);
    track(2);
    for (std::uint64_t eighth = 1; eighth < 8; ++eighth) track(c.track * eighth / 8);
    track(c.track - 1);
    track(c.track);
    if (c.all > c.lastTrackAt) {
      all(c.lastTrackAt + 1);
      all(c.all);
    }
  }
  std::vector<sim::OutputPosition> unique;
  for (const auto& p : at) {
    const bool seen = std::any_of(unique.begin(), unique.end(),
                                  [&](const sim::OutputPosition& q) { return q.scope == p.scope && q.n == p.n; });
    if (!seen) unique.push_back(p);
  }
  return unique;
}

std::vector<Fault> FaultsOf(const Transfer& t, Fault::Kind kind, const sim::Wire::Counts& c) {
  std::vector<Fault> faults;
  if (kind == Fault::kChecksum) {
    std::set<unsigned> frames;
    for (std::uint64_t i = 0; i <= 10 && c.frames > 0; ++i) {
      frames.insert(static_cast<unsigned>(std::max<std::uint64_t>(1, c.frames * i / 10)));
    }
    for (unsigned f : frames) {
      Fault fault;
      fault.kind = kind;
      fault.frame = f;
      faults.push_back(fault);
    }
    return faults;
  }
  for (const auto& p : PositionsOf(c)) {
    Fault fault;
    fault.kind = kind;
    fault.at = p;
    fault.stallSeconds = t.stallJobSeconds / t.speedUp + 0.3;
    faults.push_back(fault);
  }
  return faults;
}

// Whether the track's transfer had ended before the fault struck: it
// struck among the bytes the instrument sent after the last one of the
// track (a closing command's answer). A failure then must not lose it.
bool AfterTheTrack(const Fault& f, const sim::Wire::Counts& c) {
  if (c.track == 0 || c.all <= c.lastTrackAt) return false;
  const bool after = f.at.scope == sim::OutputPosition::kAll && f.at.n > c.lastTrackAt;
  return (f.kind == Fault::kHangUp || f.kind == Fault::kStall) && after;
}

// Whether part is whole with some of its entries left out, at most missing.
bool LeavesOut(const Texts& part, const Texts& whole, std::size_t missing) {
  if (part.size() >= whole.size() || whole.size() - part.size() > missing) return false;
  std::size_t i = 0;
  for (const std::string& fix : whole) {
    if (i < part.size() && part[i] == fix) ++i;
  }
  return i == part.size();
}

// Whether got is want with one fix read as another value, or left out (by
// the save's speed filter, which takes out a position that jumped).
bool OneFixChanged(const Texts& got, const Texts& want) {
  if (got.size() > want.size() || want.size() - got.size() > 1) return false;
  const std::multiset<std::string> have(got.begin(), got.end()), should(want.begin(), want.end());
  std::size_t lost = 0, foreign = 0;
  for (const std::string& fix : should) lost += have.count(fix) == 0;
  for (const std::string& fix : have) foreign += should.count(fix) == 0;
  return lost == 1 && foreign <= 1;
}

// Where two flights part: their sizes and the first fix that differs.
std::string Difference(const Texts& got, const Texts& want) {
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return std::to_string(got.size()) + " fixes instead of " + std::to_string(want.size()) + ", the first different one #" +
         std::to_string(i) + ": " + (i < got.size() ? got[i] : "none") + " instead of " +
         (i < want.size() ? want[i] : "none");
}

struct Verdict {
  enum { kFailed, kSurvived, kLimit } kind = kFailed;
  std::string message;  // the routine's error box, or its last status when it gives no box
};

bool IsPrefix(const Texts& part, const Texts& whole) {
  return part.size() < whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Judges one run; failures name the case.
Verdict Judge(const Transfer& t, const Fault& f, const RunResult& r, const Clean& clean) {
  Verdict v;
  const std::string what = std::string(t.name) + ", " + f.Text() + ": ";
  EXPECT_EQ(r.simFailure, "") << what;
  const bool claimedWritten = std::any_of(r.notify.begin(), r.notify.end(), [](const std::string& m) {
    return StartsWith(m, "File ") && m.find(" written") != std::string::npos && m.find("error") == std::string::npos;
  });
  if (r.exitCode == 0) {
    v.kind = Verdict::kSurvived;
    EXPECT_FALSE(r.notify.empty()) << what;
    if (!r.notify.empty()) EXPECT_EQ(r.notify.back(), "Transfer completed") << what;
    if (t.upload) {
      // An instrument that hangs up after its last answer is gone before
      // it writes down what it received; the program had nothing left to
      // wait for.
      if (f.kind == Fault::kHangUp && f.at.scope == sim::OutputPosition::kAll && f.at.n >= clean.run.counts.all &&
          r.received.empty()) {
        v.kind = Verdict::kLimit;
        v.message = "the instrument hung up after its last answer: no answer was left to wait for";
        return v;
      }
      EXPECT_EQ(r.received, clean.run.received) << what << "reported sent, but the instrument received other waypoints";
      return v;
    }
    EXPECT_EQ(r.outFiles.size(), 2u) << what;
    const Texts fixes = fault_test::BRecords(r.savedIgc);
    if (fixes == clean.fixes) {
      EXPECT_TRUE(r.errorBoxes.empty()) << what << "a success with an error shown: " << r.errorBoxes.front();
      return v;
    }
    // What the protocol cannot tell, where the row names it.
    const bool byteFault = f.kind == Fault::kDrop || f.kind == Fault::kCorrupt;
    const auto shown = [&](const std::string& text) {
      return std::any_of(r.boxes.begin(), r.boxes.end(),
                         [&](const std::string& b) { return b.find(text) != std::string::npos; });
    };
    std::string limit;
    if ((t.limits & kSilenceEndsTrack) && f.kind == Fault::kStall && IsPrefix(fixes, clean.fixes)) {
      limit = "a silence ends the track";
    } else if ((t.limits & kSkipsBadBlocks) && byteFault && shown("block(s) ignored") &&
               LeavesOut(fixes, clean.fixes, clean.fixes.size() / 4)) {
      limit = "the bad block was left out, and said so";
    } else if ((t.limits & kShortOfItsCount) && byteFault && fixes.size() + 1 == clean.fixes.size() &&
               IsPrefix(fixes, clean.fixes) && f.at.scope == sim::OutputPosition::kTrack &&
               f.at.n + 40 > clean.run.counts.track) {
      limit = "the last line lost its end, and the silence short of the announced count ended the track";
    } else if ((t.limits & kSentenceStartLost) && byteFault && LeavesOut(fixes, clean.fixes, 1)) {
      limit = "a sentence without its start is not seen";
    } else if ((t.limits & kUncheckedData) && f.kind == Fault::kCorrupt && OneFixChanged(fixes, clean.fixes)) {
      limit = "the protocol has no check on its data";
    }
    if (!limit.empty()) {
      if (!(t.limits & kSkipsBadBlocks)) {
        EXPECT_TRUE(r.errorBoxes.empty()) << what << "a success with an error shown: " << r.errorBoxes.front();
      }
      v.kind = Verdict::kLimit;
      v.message = limit + ": " + std::to_string(fixes.size()) + " of " + std::to_string(clean.fixes.size()) +
                  " fixes saved as they came" + (shown("No G-records found") ? ", \"No G-records found\"" : "");
      return v;
    }
    ADD_FAILURE() << what << "reported saved, but the flight differs from the instrument's: "
                  << Difference(fixes, clean.fixes) << "; boxes: " << testing::PrintToString(r.boxes);
    return v;
  }
  EXPECT_EQ(r.exitCode, 1) << what << "notify: " << (r.notify.empty() ? "" : r.notify.back());
  // The routine's message: its error box, or where the routine ends with
  // a status alone ("0 tracks in track list found"), that status.
  if (!r.errorBoxes.empty()) {
    v.message = r.errorBoxes.front();
  } else if (!r.statuses.empty()) {
    v.message = "status " + r.statuses.back();
  }
  EXPECT_FALSE(v.message.empty()) << what << "a failure without the routine's message; boxes: "
                                  << testing::PrintToString(r.boxes) << " notify: " << testing::PrintToString(r.notify);
  EXPECT_FALSE(claimedWritten) << what << "a failed run claims a file";
  EXPECT_FALSE(r.notify.empty()) << what;
  if (!r.notify.empty()) {
    EXPECT_EQ(r.notify.front(), "Transfer started") << what;
    EXPECT_EQ(r.notify.back(), "Transfer completed (error)") << what;
  }
  EXPECT_TRUE(r.outFiles.empty()) << what << "the failed run left " << r.outFiles.front();
  if (!t.upload && AfterTheTrack(f, clean.run.counts)) {
    // The whole flight had come down: it must be in the rescue folder.
    EXPECT_EQ(fault_test::BRecords(r.rescuedIgc), clean.fixes)
        << what << "the whole flight came down but was not kept whole: " << v.message;
  }
  return v;
}

struct Case {
  std::size_t transfer;
  Fault::Kind kind;
};

std::string KindName(Fault::Kind k) {
  switch (k) {
    case Fault::kDrop: return "DroppedByte";
    case Fault::kCorrupt: return "CorruptByte";
    case Fault::kChecksum: return "BadChecksum";
    case Fault::kStall: return "Stall";
    case Fault::kHangUp: return "HangUp";
    default: return "None";
  }
}

class FaultTable : public testing::TestWithParam<Case> {};

TEST_P(FaultTable, EveryPointEndsInTheRoutinesMessageOrTheSameFlight) {
  const Transfer& t = kTransfers[GetParam().transfer];
  const Clean& clean = CleanRun(t);
  ASSERT_EQ(clean.run.simFailure, "");
  ASSERT_EQ(clean.run.exitCode, 0) << t.name << ": the clean run failed: "
                                   << (clean.run.errorBoxes.empty() ? "" : clean.run.errorBoxes.front());
  if (t.upload) {
    ASSERT_EQ(Count(clean.run.received, "<wpt"), 2) << clean.run.received;
  } else {
    ASSERT_GE(clean.fixes.size(), static_cast<std::size_t>(kFlightFixes) - 1);
  }
  if (clean.run.counts.all == 0) {
    GTEST_SKIP() << t.name << ": the instrument takes it without a word, so no byte of its to fault";
  }
  const std::vector<Fault> faults = FaultsOf(t, GetParam().kind, clean.run.counts);
  if (GetParam().kind == Fault::kChecksum && faults.empty()) {
    GTEST_SKIP() << t.name << ": the instrument sends no checksummed frame";
  }
  // A transfer of only a few bytes cannot give ten distinct points, nor one
  // of fewer frames ten checksums: then every one is tried.
  if (GetParam().kind == Fault::kChecksum) {
    EXPECT_GE(faults.size(), std::min<std::uint64_t>(10, clean.run.counts.frames)) << t.name;
  } else if (clean.run.counts.all >= 10) {
    EXPECT_GE(faults.size(), 10u) << t.name;
  }

  std::vector<std::future<RunResult>> runs;
  for (const Fault& f : faults) {
    runs.push_back(std::async(std::launch::async, [&t, f] { return fault_test::RunWithFault(PlanOf(t), f); }));
  }
  int survived = 0, limited = 0;
  std::string table;
  for (std::size_t i = 0; i < faults.size(); ++i) {
    const RunResult r = runs[i].get();
    const Verdict v = Judge(t, faults[i], r, clean);
    survived += v.kind == Verdict::kSurvived;
    limited += v.kind == Verdict::kLimit;
    const std::string outcome = v.kind == Verdict::kSurvived ? (t.upload ? "survived, same waypoints" : "survived, same flight")
                                : v.kind == Verdict::kLimit ? "survived as the protocol allows: " + v.message
                                                                   : "failed: " + v.message;
    table += "  " + faults[i].Text() + ": " + outcome +
             (r.rescueFiles.empty() ? "" : " (kept in the rescue folder)") + "\n";
  }
  std::printf("%s, %s: %zu runs, %d survived, %d as the protocol allows\n%s", t.name, KindName(GetParam().kind).c_str(),
              faults.size(), survived, limited, table.c_str());
}

std::vector<Case> AllCases() {
  std::vector<Case> all;
  for (std::size_t i = 0; i < std::size(kTransfers); ++i) {
    for (Fault::Kind k : {Fault::kDrop, Fault::kCorrupt, Fault::kChecksum, Fault::kStall, Fault::kHangUp}) {
      all.push_back({i, k});
    }
  }
  return all;
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
  return std::string(kTransfers[info.param.transfer].name) + KindName(info.param.kind);
}

INSTANTIATE_TEST_SUITE_P(EveryTransfer, FaultTable, testing::ValuesIn(AllCases()), CaseName);

// The same faults with kestrix-cli and kestrix-sim as processes, as a
// competition's controlling program runs them, on the real clock and
// judged alike: one of each kind in the middle of the transfer (a stall
// would only wait out the real silence limits). The middle is where a
// routine that keeps what it has would pass half a flight off as whole.
class FaultProgram : public testing::TestWithParam<std::size_t> {};

// kestrix-sim's options for a fault.
Texts SimOptions(const Fault& f) {
  const std::string pos = (f.at.scope == sim::OutputPosition::kTrack ? "track:" : "") + std::to_string(f.at.n);
  switch (f.kind) {
    case Fault::kDrop: return {"--drop-byte", pos};
    case Fault::kCorrupt: return {"--corrupt-byte", pos};
    case Fault::kChecksum: return {"--bad-checksum", std::to_string(f.frame)};
    case Fault::kStall: return {"--stall", std::to_string(f.stallSeconds) + "@" + pos};
    case Fault::kHangUp: return {"--hangup-after", pos};
    default: return {};
  }
}

// One run as processes, gathered as the in-process runs are: the program's
// lines on standard error stand for its boxes and status lines.
RunResult RunProgram(const Transfer& t, const Fault& fault) {
  RunResult r;
  fault_test::Folder home;
  const std::string dir = home / "out";
  std::filesystem::create_directory(dir);
  fault_test::Write(home / "flight.igc", ShortFlight());
  fault_test::Write(home / "upload.gpx", kUploadGpx);
  automation_test::DemoRun run;
  run.simArgs = {t.simulator};
  for (const std::string& a : t.simArgs) run.simArgs.push_back(fault_test::Replace(a, "{in}", home.path));
  for (const std::string& a : SimOptions(fault)) run.simArgs.push_back(a);
  // A pilot who starts the transfer 0.1 s after the port opened can beat a
  // program that is still setting its line up on a loaded machine, and the
  // push is lost; as a process the program is given the time a person
  // would leave it.
  for (std::size_t i = 0; i + 1 < run.simArgs.size(); ++i) {
    if (run.simArgs[i] == "--push-after") run.simArgs[i + 1] = "0.6";
  }
  run.cliArgs = {std::string("/GPS=") + t.gps};
  if (t.upload) {
    run.cliArgs.push_back("/WR_WPT=" + (home / "upload.gpx"));
  } else {
    run.cliArgs.insert(run.cliArgs.end(),
                       {"/COMP_LOG=IGC", "/COMP_DIR=" + dir, "/PILOT=Walker", "/COMPID=12", "/CIVLID=1234"});
  }
  run.cliArgs.insert(run.cliArgs.end(), t.jobArgs.begin(), t.jobArgs.end());
  run.cliArgs.push_back("/EXIT");
  run.env = {"XDG_DATA_HOME=" + (home / "data")};
  run.keep = [](const std::string& m) { return m.rfind("Progress ", 0) != 0 && m.rfind("Byte count ", 0) != 0; };
  const automation_test::ProgramOutcome o = automation_test::RunDemoJob(run, home.path);
  r.exitCode = o.exitCode;
  r.notify = o.messages;
  std::size_t at = 0;
  while (at < o.err.size()) {
    std::size_t end = o.err.find('\n', at);
    if (end == std::string::npos) end = o.err.size();
    const std::string line = o.err.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line.rfind("kestrix-cli: Job ", 0) == 0) continue;
    r.boxes.push_back(line);
    r.statuses.push_back(line);
  }
  r.outFiles = fault_test::Names(dir);
  const std::string rescue = home / "data/kestrix/rescue";
  r.rescueFiles = fault_test::Names(rescue);
  const auto isIgc = [](const std::string& name) {
    return name.size() > 4 && name.substr(name.size() - 4) == ".igc" && name.find(".raw.igc") == std::string::npos;
  };
  for (const std::string& name : r.outFiles) {
    if (isIgc(name)) r.savedIgc = fault_test::TextOf(dir + "/" + name);
  }
  for (const std::string& name : r.rescueFiles) {
    if (isIgc(name)) r.rescuedIgc = fault_test::TextOf(rescue + "/" + name);
  }
  if (t.upload && o.exitCode == 0) r.received = fault_test::TextOf(home / t.received);
  return r;
}

TEST_P(FaultProgram, AFaultInTheMiddleEndsWithExitCodeOneOrTheSameFlight) {
  const Transfer& t = kTransfers[GetParam()];
  ASSERT_TRUE(FileExists(automation_test::kCli)) << automation_test::kCli << " is built with the program";
  const Clean& clean = CleanRun(t);
  ASSERT_EQ(clean.run.exitCode, 0) << t.name;
  const sim::Wire::Counts& c = clean.run.counts;
  if (c.all == 0) GTEST_SKIP() << t.name << ": the instrument takes it without a word, so no byte of its to fault";
  const sim::OutputPosition middle = c.track > 0 ? sim::OutputPosition{sim::OutputPosition::kTrack, c.track / 2}
                                                 : sim::OutputPosition{sim::OutputPosition::kAll, c.all / 2};
  std::vector<Fault> faults;
  for (Fault::Kind kind : {Fault::kDrop, Fault::kCorrupt, Fault::kHangUp}) {
    Fault f;
    f.kind = kind;
    f.at = middle;
    faults.push_back(f);
  }
  if (c.frames > 0) {
    Fault f;
    f.kind = Fault::kChecksum;
    f.frame = static_cast<unsigned>(std::max<std::uint64_t>(1, c.frames / 2));
    faults.push_back(f);
  }
  std::vector<std::future<RunResult>> runs;
  for (const Fault& f : faults) runs.push_back(std::async(std::launch::async, [&t, f] { return RunProgram(t, f); }));
  for (std::size_t i = 0; i < faults.size(); ++i) {
    const RunResult r = runs[i].get();
    const Verdict v = Judge(t, faults[i], r, clean);
    std::printf("%s as processes, %s: %s\n", t.name, faults[i].Text().c_str(),
                v.kind == Verdict::kSurvived ? "survived, the same"
                : v.kind == Verdict::kLimit  ? ("survived as the protocol allows: " + v.message).c_str()
                                             : ("exit code 1: " + v.message).c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(EveryTransfer, FaultProgram, testing::Range<std::size_t>(0, std::size(kTransfers)),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return std::string(kTransfers[info.param].name);
                         });

}  // namespace
}  // namespace kx
