// Every filled cell of the program's JobTable has its main path run here,
// through StartAccessJob, against its family's demo instrument: one row per
// cell saying which simulator plays it (as `kestrix-sim NAME ARGS...` would
// set it up), what the job carries and what must hold after it. A cell that
// gets a routine without a row fails the walk, naming the cell, and so does
// a row whose cell is empty: a routine cannot arrive untried, nor a row
// outlive its routine.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands/access_jobs.h"
#include "devices/device_test_support.h"
#include "devices/flymaster/flymaster_settings.h"
#include "devices/garmin/garmin_usb_sim.h"
#include "devices/register.h"
#include "sim/garmin_records.h"
#include "sim/instruments.h"
#include "sim/sim_error.h"
#include "state/command_line_job.h"

namespace kx {
namespace {

using device_test::DeviceRig;
using device_test::WaitFor;

// A folder of its own, removed with what is in it.
struct TempFolder {
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kx-walk-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string path;
};

// What the job carries besides its cell.
enum Carry : unsigned {
  kCarryNothing = 0,
  kCarryWaypoints = 1u << 0,  // the two walk waypoints, to send
  kCarryAirspace = 1u << 1,   // one selected airspace, to send
  kCarryPilot = 1u << 2,      // instrumentSettings: the walk pilot
  kCarryTrackPreset = 1u << 3,  // TRACK=0 of an unattended run: nobody is asked which track
  kCarryLogbook = 1u << 4,      // the person picks the first flight and {dir}/logbook to save them in
  kCarryFormPilot = 1u << 5,    // the person types the walk pilot's name into the instrument's form
};

// What must hold once the job ended without failing.
enum class Proof {
  kPoints,         // at least `count` track points came down
  kWaypoints,      // at least `count` waypoints came down
  kAirspaces,      // at least `count` airspaces came down
  kChoiceShown,    // the person was shown a list of at least `count` flights
  kBoxShown,       // an information box with caption `text`
  kFileHas,        // the simulator wrote `file`, holding `text`
  kRequested,      // the simulator was sent a request holding `text`
  kUsbWaypoints,   // the USB unit received at least `count` waypoints
  kUsbTracks,      // the USB unit received at least `count` tracks
};

// In a row's arguments and file: {igc} the short flight, {gpx} two
// waypoints as GPX, {openair} one airspace as OpenAir, {dir} a scratch
// folder of the row's own.
struct CellRow {
  int accessType;
  int protocolId;
  const char* simulator;  // kestrix-sim's instrument name; kUsbUnit: the Garmin unit behind the pipes
  std::vector<std::string> args;
  unsigned carry;
  int value;
  Proof proof;
  int count;
  const char* file;
  const char* text;
};

constexpr const char* kUsbUnit = "garmin-usb";

// The flight: its first few dozen fixes keep every download short.
constexpr int kFlightFixes = 40;

// clang-format off
const CellRow kRows[] = {
    // Flytec, Compeo and the like
    {kReadTrack, kProtocolFlytec, "flytec", {"--igc", "{igc}"}, kCarryTrackPreset, 0, Proof::kPoints, kFlightFixes, "", ""},
    {kFlightList, kProtocolFlytec, "flytec", {"--igc", "{igc}", "--igc", "{igc}"}, kCarryNothing, 0, Proof::kChoiceShown, 2, "", ""},
    {kReadWaypoints, kProtocolFlytec, "flytec", {"--waypoints", "{gpx}"}, kCarryNothing, 0, Proof::kWaypoints, 2, "", ""},
    {kWriteWaypoints, kProtocolFlytec, "flytec", {"--received", "{dir}"}, kCarryWaypoints, 0, Proof::kFileHas, 0, "{dir}/waypoints.gpx", "WALKB"},
    {kUploadCtr, kProtocolFlytec, "flytec", {"--received", "{dir}"}, kCarryAirspace, 0, Proof::kFileHas, 0, "{dir}/airspace.txt", "WALKZONE"},
    {kReadCtr, kProtocolFlytec, "flytec", {"--airspace", "{openair}"}, kCarryNothing, 0, Proof::kAirspaces, 1, "", ""},
    {kReadTrack, kProtocolFlytecAllTracks, "flytec", {"--igc", "{igc}"}, kCarryLogbook, 0, Proof::kFileHas, 0, "{dir}/logbook.kml", "<Folder>"},
    // Garmin on the serial link
    {kReadTrack, kProtocolGarminSerial, "garmin", {"--igc", "{igc}"}, kCarryTrackPreset, 0, Proof::kPoints, kFlightFixes, "", ""},
    {kReadWaypoints, kProtocolGarminSerial, "garmin", {"--waypoints", "{gpx}"}, kCarryNothing, 0, Proof::kWaypoints, 2, "", ""},
    {kWriteWaypoints, kProtocolGarminSerial, "garmin", {"--received", "{dir}/received.gpx"}, kCarryWaypoints, 0, Proof::kFileHas, 0, "{dir}/received.gpx", "WALKB"},
    {kWriteWaypointsAsTrack, kProtocolGarminSerial, "garmin", {"--received", "{dir}/received.gpx"}, kCarryWaypoints, 0, Proof::kFileHas, 0, "{dir}/received.gpx", "<trkpt"},
    {kUploadCtr, kProtocolGarminSerial, "garmin", {"--received", "{dir}/received.gpx"}, kCarryAirspace, 0, Proof::kFileHas, 0, "{dir}/received.gpx", "<trkpt"},
    // Garmin on USB: the unit behind the pipes
    {kReadTrack, kProtocolGarminUsb, kUsbUnit, {}, kCarryTrackPreset, 0, Proof::kPoints, kFlightFixes, "", ""},
    {kReadWaypoints, kProtocolGarminUsb, kUsbUnit, {}, kCarryNothing, 0, Proof::kWaypoints, 2, "", ""},
    {kWriteWaypoints, kProtocolGarminUsb, kUsbUnit, {}, kCarryWaypoints, 0, Proof::kUsbWaypoints, 2, "", ""},
    {kWriteWaypointsAsTrack, kProtocolGarminUsb, kUsbUnit, {}, kCarryWaypoints, 0, Proof::kUsbTracks, 1, "", ""},
    {kUploadCtr, kProtocolGarminUsb, kUsbUnit, {}, kCarryAirspace, 0, Proof::kUsbTracks, 1, "", ""},
    // MLR: the plain, fast and fixed-speed protocols
    {kReadTrack, kProtocolMlr, "mlr", {"--igc", "{igc}"}, kCarryTrackPreset, 0, Proof::kPoints, kFlightFixes, "", ""},
    {kReadWaypoints, kProtocolMlr, "mlr", {"--gpwpl", "--waypoints", "{gpx}"}, kCarryNothing, 0, Proof::kWaypoints, 2, "", ""},
    {kWriteWaypoints, kProtocolMlr, "mlr", {"--received", "{dir}/received.gpx"}, kCarryWaypoints, 0, Proof::kFileHas, 0, "{dir}/received.gpx", "WALKB"},
    {kReadTrack, kProtocolMlrFast, "mlr", {"--igc", "{igc}"}, kCarryTrackPreset, 0, Proof::kPoints, kFlightFixes, "", ""},
    {kReadWaypoints, kProtocolMlrFast, "mlr", {"--waypoints", "{gpx}"}, kCarryNothing, 0, Proof::kWaypoints, 2, "", ""},
    {kWriteWaypoints, kProtocolMlrFast, "mlr", {"--received", "{dir}/received.gpx"}, kCarryWaypoints, 0, Proof::kFileHas, 0, "{dir}/received.gpx", "WALKB"},
    {kReadTrack, kProtocolMlrTrack, "mlr", {"--fixed-speed", "--igc", "{igc}"}, kCarryTrackPreset, 0, Proof::kPoints, kFlightFixes, "", ""},
    // LogIt / Tracklogger: the dump at the speed the value names
    {kReadTrack, kProtocolLogIt, "logit", {"--igc", "{igc}"}, kCarryTrackPreset, 57600, Proof::kPoints, kFlightFixes, "", ""},
    {kReadDeviceData, kProtocolLogIt, "logit", {}, kCarryNothing, 0, Proof::kBoxShown, 0, "", "Product Data"},
    {kEraseTracks, kProtocolLogIt, "logit", {"--igc", "{igc}"}, kCarryNothing, 0, Proof::kRequested, 0, "", "$PMLR,99,00"},
    {kWriteSettings, kProtocolLogIt, "logit", {}, kCarryPilot, 0, Proof::kRequested, 0, "", "$PMLR,IDGPS,01,Jo Walker"},
    // Graviter
    {kReadTrack, kProtocolGraviter, "graviter", {"--igc", "{igc}"}, kCarryTrackPreset, 0, Proof::kPoints, kFlightFixes, "", ""},
    {kWriteSettings, kProtocolGraviter, "graviter", {}, kCarryPilot, 0, Proof::kRequested, 0, "", "W000208074"},
    // Magellan
    {kReadTrack, kProtocolMagellan, "magellan", {"--igc", "{igc}"}, kCarryTrackPreset, 0, Proof::kPoints, kFlightFixes, "", ""},
    {kReadWaypoints, kProtocolMagellan, "magellan", {"--waypoints", "{gpx}"}, kCarryNothing, 0, Proof::kWaypoints, 2, "", ""},
    {kWriteWaypoints, kProtocolMagellan, "magellan", {"--received", "{dir}/received.gpx"}, kCarryWaypoints, 0, Proof::kFileHas, 0, "{dir}/received.gpx", "WALKB"},
    // XC Trainer and Top Navigator: the pilot's push starts at once
    {kReadTrack, kProtocolTopNavigator, "xctrainer", {"--topnav", "--push-after", "0.1", "--igc", "{igc}"}, kCarryTrackPreset, 0, Proof::kPoints, kFlightFixes, "", ""},
    {kReadWaypoints, kProtocolTopNavigator, "xctrainer", {"--topnav", "--push", "waypoints", "--push-after", "0.1", "--waypoints", "{gpx}"}, kCarryNothing, 0, Proof::kWaypoints, 2, "", ""},
    {kWriteWaypoints, kProtocolTopNavigator, "xctrainer", {"--topnav", "--push", "none", "--received", "{dir}/received.gpx"}, kCarryWaypoints, 0, Proof::kFileHas, 0, "{dir}/received.gpx", "WALKB"},
    {kReadTrack, kProtocolXcTrainer, "xctrainer", {"--push-after", "0.1", "--igc", "{igc}"}, kCarryTrackPreset, 0, Proof::kPoints, kFlightFixes, "", ""},
    {kReadWaypoints, kProtocolXcTrainer, "xctrainer", {"--push", "waypoints", "--push-after", "0.1", "--waypoints", "{gpx}"}, kCarryNothing, 0, Proof::kWaypoints, 2, "", ""},
    {kWriteWaypoints, kProtocolXcTrainer, "xctrainer", {"--push", "none", "--received", "{dir}/received.gpx"}, kCarryWaypoints, 0, Proof::kFileHas, 0, "{dir}/received.gpx", "WALKB"},
    {kReadTrack, kProtocolTopNavigatorMxp, "xctrainer", {"--topnav", "--mxp", "--push-after", "0.1", "--igc", "{igc}"}, kCarryTrackPreset, 57600, Proof::kPoints, kFlightFixes, "", ""},
    {kReadTrack, kProtocolXcTrainerMxp, "xctrainer", {"--mxp", "--push-after", "0.1", "--igc", "{igc}"}, kCarryTrackPreset, 57600, Proof::kPoints, kFlightFixes, "", ""},
    // Flymaster: the identities go to a B1 NAV
    {kReadTrack, kProtocolFlymaster, "flymaster", {"--igc", "{igc}"}, kCarryTrackPreset, 0, Proof::kPoints, kFlightFixes, "", ""},
    {kFlightList, kProtocolFlymaster, "flymaster", {"--igc", "{igc}", "--igc", "{igc}"}, kCarryNothing, 0, Proof::kChoiceShown, 2, "", ""},
    {kReadWaypoints, kProtocolFlymaster, "flymaster", {"--waypoints", "{gpx}"}, kCarryNothing, 0, Proof::kWaypoints, 2, "", ""},
    {kWriteWaypoints, kProtocolFlymaster, "flymaster", {"--received", "{dir}/received.gpx"}, kCarryWaypoints, 0, Proof::kFileHas, 0, "{dir}/received.gpx", "WALKB"},
    {kWriteSettings, kProtocolFlymaster, "flymaster", {"--model", "B1NAV", "--received", "{dir}/received.gpx"}, kCarryPilot, kFlymasterIds, Proof::kFileHas, 0, "{dir}/received.gpx.settings", "PFMIDS,4321,"},
    // IQ Basic
    {kReadTrack, kProtocolIqBasic, "iqbasic", {"--igc", "{igc}"}, kCarryTrackPreset, 0, Proof::kPoints, kFlightFixes, "", ""},
    {kFlightList, kProtocolIqBasic, "iqbasic", {"--igc", "{igc}", "--igc", "{igc}"}, kCarryNothing, 0, Proof::kChoiceShown, 2, "", ""},
    {kReadWaypoints, kProtocolIqBasic, "iqbasic", {"--waypoints", "{gpx}"}, kCarryNothing, 0, Proof::kWaypoints, 2, "", ""},
    {kWriteWaypoints, kProtocolIqBasic, "iqbasic", {"--received", "{dir}/received.gpx"}, kCarryWaypoints, 0, Proof::kFileHas, 0, "{dir}/received.gpx", "WALKB"},
    // Digifly Air: value 1 is the Air, its user waypoints
    {kReadTrack, kProtocolDigiflyAir, "digifly", {"--igc", "{igc}"}, kCarryTrackPreset, 1, Proof::kPoints, kFlightFixes, "", ""},
    {kFlightList, kProtocolDigiflyAir, "digifly", {"--igc", "{igc}", "--igc", "{igc}"}, kCarryNothing, 1, Proof::kChoiceShown, 2, "", ""},
    {kReadWaypoints, kProtocolDigiflyAir, "digifly", {"--waypoints", "{gpx}"}, kCarryNothing, 1, Proof::kWaypoints, 2, "", ""},
    {kWriteWaypoints, kProtocolDigiflyAir, "digifly", {"--received", "{dir}/received.gpx"}, kCarryWaypoints, 1, Proof::kFileHas, 0, "{dir}/received.gpx", "WALKB"},
    // DSX: the recorder numbers its flights from 0 here, so TRACK=0 is its first
    {kReadTrack, kProtocolDsx, "dsx", {"--first-number", "0", "--igc", "{igc}"}, kCarryTrackPreset, 0, Proof::kPoints, kFlightFixes, "", ""},
    {kWriteSettings, kProtocolDsx, "dsx", {}, kCarryFormPilot, 0, Proof::kRequested, 0, "", "H1Jo Walker"},
    // MTK: the fast line
    {kReadTrack, kProtocolMtk, "mtk", {"--igc", "{igc}"}, kCarryTrackPreset, 115200, Proof::kPoints, kFlightFixes, "", ""},
    {kEraseTracks, kProtocolMtk, "mtk", {"--igc", "{igc}"}, kCarryNothing, 115200, Proof::kRequested, 0, "", "PMTK182,6,1"},
    // Ascent
    {kReadTrack, kProtocolAscent, "ascent", {"--igc", "{igc}"}, kCarryTrackPreset, 0, Proof::kPoints, kFlightFixes, "", ""},
    {kFlightList, kProtocolAscent, "ascent", {"--igc", "{igc}", "--igc", "{igc}"}, kCarryNothing, 0, Proof::kChoiceShown, 2, "", ""},
    {kEraseTracks, kProtocolAscent, "ascent", {"--igc", "{igc}"}, kCarryNothing, 0, Proof::kRequested, 0, "", "erase"},
};
// clang-format on

const CellRow* RowOf(int accessType, int protocolId) {
  for (const CellRow& row : kRows) {
    if (row.accessType == accessType && row.protocolId == protocolId) return &row;
  }
  return nullptr;
}

std::string CellText(int accessType, int protocolId) {
  return "access type " + std::to_string(accessType) + ", protocol " + std::to_string(protocolId);
}

TEST(EveryCellWalk, EveryFilledCellHasARowAndEveryRowAFilledCell) {
  const JobTable& table = ProgramJobTable();
  for (int type = 0; type < kAccessTypeCount; ++type) {
    for (int id = 0; id < kProtocolIdCount; ++id) {
      const bool filled = table[static_cast<std::size_t>(type)][static_cast<std::size_t>(id)] != nullptr;
      if (filled && RowOf(type, id) == nullptr) {
        ADD_FAILURE() << "the filled cell " << CellText(type, id) << " has no end-to-end row";
      }
    }
  }
  for (const CellRow& row : kRows) {
    const bool inside = row.accessType >= 0 && row.accessType < kAccessTypeCount && row.protocolId >= 0 &&
                        row.protocolId < kProtocolIdCount;
    if (!inside || table[static_cast<std::size_t>(row.accessType)][static_cast<std::size_t>(row.protocolId)] ==
                       nullptr) {
      ADD_FAILURE() << "the row of " << CellText(row.accessType, row.protocolId) << " names an empty cell";
    }
    EXPECT_EQ(std::count_if(std::begin(kRows), std::end(kRows),
                            [&](const CellRow& r) { return r.accessType == row.accessType && r.protocolId == row.protocolId; }),
              1)
        << "two rows for " << CellText(row.accessType, row.protocolId);
  }
}

// The files the rows name, written once into a folder of the run.
struct WalkFiles {
  std::string igc, gpx, openair;
};

std::string ShortFlight() {
  std::ifstream in(std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc", std::ios::binary);
  std::string out;
  int fixes = 0;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == 'G') continue;
    if (line[0] == 'B' && ++fixes > kFlightFixes) break;
    out += line + "\r\n";
  }
  return out;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

const WalkFiles& Files() {
  static const TempFolder folder;
  static const WalkFiles files = [] {
    WalkFiles f{folder.path + "/walk.igc", folder.path + "/walk.gpx", folder.path + "/walk.txt"};
    WriteFile(f.igc, ShortFlight());
    WriteFile(f.gpx,
              "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"walk\">\n"
              "<wpt lat=\"46.557722\" lon=\"7.902517\"><ele>1580</ele><name>WALKA</name><desc>WALKA</desc></wpt>\n"
              "<wpt lat=\"46.601000\" lon=\"7.950000\"><ele>570</ele><name>WALKB</name><desc>WALKB</desc></wpt>\n"
              "</gpx>\n");
    WriteFile(f.openair,
              "AC R\r\nAN WALKZONE\r\nAL GND\r\nAH 2000ft MSL\r\n"
              "DP 46:30:00 N 007:54:00 E\r\nDP 46:32:00 N 007:54:00 E\r\n"
              "DP 46:32:00 N 007:57:00 E\r\nDP 46:30:00 N 007:57:00 E\r\n");
    return f;
  }();
  return files;
}

std::string Expand(std::string text, const std::string& dir) {
  const std::pair<std::string, std::string> marks[] = {
      {"{igc}", Files().igc}, {"{gpx}", Files().gpx}, {"{openair}", Files().openair}, {"{dir}", dir}};
  for (const auto& [mark, value] : marks) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
      text.replace(at, mark.size(), value);
    }
  }
  return text;
}

Waypoint WalkWaypoint(const char* id, double lat, double lon, int altitude) {
  Waypoint w;
  w.SetIdentifier(id);
  w.SetComment(id);
  w.latitude = static_cast<std::int32_t>(lat * 2147483648.0 / 180.0);
  w.longitude = static_cast<std::int32_t>(lon * 2147483648.0 / 180.0);
  w.altitude = altitude;
  return w;
}

CtrRecord WalkAirspace() {
  CtrRecord a;
  a.name = "WALKZONE";
  a.classText = "R";
  a.classCode = kCtrClassR;
  a.floorText = "GND";
  a.ceilingText = "2000ft MSL";
  a.ceilingNumber = 610;
  a.selected = true;
  for (const GeoDeg p : {GeoDeg{46.5, 7.9}, GeoDeg{46.5333, 7.9}, GeoDeg{46.5333, 7.95}, GeoDeg{46.5, 7.95}}) {
    CtrSegment s;
    s.kind = CtrSegmentKind::Point;
    s.position = p;
    a.segments.push_back(s);
  }
  return a;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The Garmin unit behind the USB pipes, with the flight and the walk
// waypoints in memory.
sim::GarminUnit UsbUnit() {
  sim::GarminUnit u;
  u.trackType = 301;
  u.tracks = {sim::ReadIgcTrack(FileText(Files().igc), "walk.igc", "WALK")};
  u.waypoints = {{"WALKA", "WALKA", 46.557722, 7.902517, 1580}, {"WALKB", "WALKB", 46.601, 7.95, 570}};
  return u;
}

// What the job left, taken in its completion.
struct Outcome {
  int result = 1;
  std::size_t points = 0, waypoints = 0, airspaces = 0;
};

std::string RowName(const testing::TestParamInfo<std::size_t>& info) {
  const CellRow& row = kRows[info.param];
  return "Type" + std::to_string(row.accessType) + "Protocol" + std::to_string(row.protocolId);
}

// Job time five times the wall clock, as the families' own tests run: the
// silences that end a transfer still last long enough on a loaded machine.
// The USB unit's empty reads wait in real time, so its jobs run faster.
constexpr double kSpeedUp = 5;
constexpr double kUsbSpeedUp = 200;

class EveryCell : public testing::TestWithParam<std::size_t> {};

TEST_P(EveryCell, MainPathAgainstItsDemoInstrument) {
  const CellRow& row = kRows[GetParam()];
  SCOPED_TRACE(CellText(row.accessType, row.protocolId) + " against " + row.simulator);
  const TempFolder scratch;
  const bool usb = std::string(row.simulator) == kUsbUnit;

  // The instrument, as kestrix-sim sets it up from the row's arguments.
  std::unique_ptr<sim::Protocol> protocol;
  std::unique_ptr<sim::Wire> wire;
  std::shared_ptr<sim::GarminUsbUnit> unit;
  if (usb) {
    unit = std::make_shared<sim::GarminUsbUnit>(UsbUnit());
  } else {
    const sim::InstrumentRow* instrument = sim::FindInstrument(row.simulator);
    ASSERT_NE(instrument, nullptr) << "kestrix-sim plays no " << row.simulator;
    auto setup = instrument->make();
    sim::WireConfig config;
    setup->LineDefaults(config);
    std::vector<std::string> args;
    for (const std::string& a : row.args) args.push_back(Expand(a, scratch.path));
    sim::OptionReader in(args);
    try {
      while (!in.AtEnd()) {
        const std::string option = in.Next();
        ASSERT_TRUE(setup->TakeOption(option, in)) << row.simulator << " takes no " << option;
      }
      setup->LineAfterOptions(config);
      protocol = setup->Build();
    } catch (const sim::SimError& e) {
      FAIL() << row.simulator << ": " << e.what();
    }
    wire = std::make_unique<sim::Wire>(config, *protocol);
    wire->Start();
  }

  Outcome out;
  std::atomic<bool> done{false};
  {
    DeviceRig rig(usb ? "" : wire->DevicePath(), usb ? kUsbSpeedUp : kSpeedUp);
    if (usb) rig.state.jobs.SetUsbDeviceSource(std::make_shared<garmin_test::SimUsbSource>(unit));
    if (row.carry & kCarryLogbook) {
      rig.ui.QueueChoice({0});
      rig.ui.QueueFile(FileDialogResult{scratch.path + "/logbook", true});
    }
    if (row.carry & kCarryFormPilot) {
      rig.ui.QueueText(std::string("Jo Walker"));
      for (int i = 0; i < 5; ++i) rig.ui.QueueText(std::string());
    }
    if (row.carry & kCarryTrackPreset) {
      rig.state.commandLineJob = std::make_unique<CommandLineJob>();
      rig.state.commandLineJob->trackNumbers[0] = 0;
    }
    JobRequest r;
    r.accessType = row.accessType;
    r.protocolId = row.protocolId;
    r.value = row.value;
    if (row.carry & kCarryWaypoints) {
      r.waypoints = {WalkWaypoint("WALKA", 46.557722, 7.902517, 1580), WalkWaypoint("WALKB", 46.601, 7.95, 570)};
    }
    if (row.carry & kCarryAirspace) r.airspaces = {WalkAirspace()};
    if (row.carry & kCarryPilot) {
      r.instrumentSettings.pilotName = "Jo Walker";
      r.instrumentSettings.competitionId = "4321";
    }
    r.callback = [&](AccessJob& job) {
      out.result = job.result;
      out.points = job.points.size();
      out.waypoints = job.waypoints.size();
      out.airspaces = job.airspaces.size();
      ClearBusyFlag(job);
      done = true;
    };
    ASSERT_EQ(StartAccessJob(rig.state, std::move(r)), 0) << rig.Errors();
    ASSERT_TRUE(WaitFor([&] { return done.load(); }, std::chrono::seconds(120))) << "the job never ended";
    EXPECT_TRUE(rig.WaitForEnd());
    // A few routines report what they did as a positive result (the
    // tracks read); failure is negative. The logbook read always gives -1,
    // so its completion installs no track: what it made is the file.
    if (row.carry & kCarryLogbook) {
      EXPECT_EQ(out.result, -1);
    } else {
      EXPECT_GE(out.result, 0) << rig.Errors();
    }
    EXPECT_EQ(rig.Errors(), "");

    const std::size_t count = static_cast<std::size_t>(row.count);
    switch (row.proof) {
      case Proof::kPoints:
        EXPECT_GE(out.points, count);
        break;
      case Proof::kWaypoints:
        EXPECT_GE(out.waypoints, count);
        break;
      case Proof::kAirspaces:
        EXPECT_GE(out.airspaces, count);
        break;
      case Proof::kChoiceShown:
        EXPECT_GE(rig.ui.LastChoice().items.size(), count);
        break;
      case Proof::kBoxShown: {
        bool shown = false;
        for (const auto& b : rig.ui.Boxes()) shown = shown || b.caption == row.text;
        EXPECT_TRUE(shown) << "no box \"" << row.text << "\"";
        break;
      }
      case Proof::kFileHas: {
        // The simulator writes after it has read the upload, which may be
        // after the job has ended.
        const std::string path = Expand(row.file, scratch.path);
        EXPECT_TRUE(WaitFor([&] { return FileText(path).find(row.text) != std::string::npos; },
                            std::chrono::seconds(20)))
            << path << " holds no \"" << row.text << "\": " << FileText(path);
        break;
      }
      case Proof::kRequested: {
        auto requested = [&] {
          for (const std::string& q : wire->Requests()) {
            if (q.find(row.text) != std::string::npos) return true;
          }
          return false;
        };
        EXPECT_TRUE(WaitFor(requested, std::chrono::seconds(20))) << "never asked \"" << row.text << "\"";
        break;
      }
      case Proof::kUsbWaypoints:
        EXPECT_GE(unit->ReceivedWaypoints().size(), count);
        break;
      case Proof::kUsbTracks:
        EXPECT_GE(unit->ReceivedTracks().size(), count);
        break;
    }
  }
  if (wire) {
    const auto errors = wire->ProtocolErrors();
    EXPECT_TRUE(errors.empty()) << errors.front();
    wire->Stop();
  }
  if (unit) {
    const auto errors = unit->Errors();
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
}

std::vector<std::size_t> RowIndices() {
  std::vector<std::size_t> all;
  for (std::size_t i = 0; i < std::size(kRows); ++i) all.push_back(i);
  return all;
}

INSTANTIATE_TEST_SUITE_P(EveryFilledCell, EveryCell, testing::ValuesIn(RowIndices()), RowName);

}  // namespace
}  // namespace kx
