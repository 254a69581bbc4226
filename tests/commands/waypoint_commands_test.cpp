/*
 * Drives the waypoint list and upload commands with a scripted user interface and a fake write job
 * in place of an instrument. A test queues its answers on ui, calls a command, then compares the
 * return value, the boxes shown and the list in state. An upload reaches FakeWriteWaypoints
 * through the job table, and the fake copies the job into uploaded and uploadedValue. Once a job
 * has started, WaitForAccessJobEnd must come before these copies are read, and SetUp clears them
 * between tests.
 */
#include "commands/waypoint_commands.h"

#include <gtest/gtest.h>

#include "access/job_control.h"
#include "commands/access_jobs.h"
#include "ui/scripted_ui.h"
#include "waypoints/waypoint_list.h"

namespace kx {
namespace {

// Kept at namespace scope because the job function is a free function and cannot reach the
// fixture.
WaypointList uploaded;
int uploadedValue = -1;

int FakeWriteWaypoints(AccessJob& job) {
  uploaded = job.waypoints;
  uploadedValue = job.value;
  // The competition test expects this text in the chosen pilot's devices[0] after the upload.
  job.DeviceIdentity = "Compeo: 4711";
  return 0;
}

const JobTable& Table() {
  // Static because SetJobTable receives its address, so the table must outlive the state that uses
  // it.
  static const JobTable table = [] {
    JobTable t{};
    t[kWriteWaypoints][kProtocolFlytec] = &FakeWriteWaypoints;
    t[kWriteWaypoints][kProtocolDigiflyAir] = &FakeWriteWaypoints;
    return t;
  }();
  return table;
}

Waypoint Make(std::string_view id, std::string_view comment = "") {
  Waypoint w;
  w.SetIdentifier(id);
  w.SetComment(comment);
  return w;
}

std::vector<std::string> Ids(const WaypointList& list) {
  std::vector<std::string> ids;
  for (const auto& w : list) ids.emplace_back(w.Identifier());
  return ids;
}

struct WaypointCommandTest : ::testing::Test {
  ScriptedUi ui;
  FixedClock clock{1186749296};  // 2007-08-10 12:34:56 UTC
  AppState state{ui, clock};
  WaypointDialogMemory memory;

  void SetUp() override {
    uploaded.clear();
    uploadedValue = -1;
    state.jobs.SetJobTable(&Table());
    // The fake write does not touch a link, so a null one is enough and no port is opened.
    state.jobs.SetLinkFactory([](const AccessJob&) { return std::unique_ptr<ByteLink>(); });
    state.waypoints = {Make("TOP", "Summit"), Make("LAKE"), Make("HUT", "Refuge"), Make("PASS")};
    state.viewMode = kViewWaypoints;
  }
  // Folds the box count into the returned text, so a missing or extra box fails the same
  // comparison as a wrong message and shows up as, say, "(0 boxes)".
  std::string OnlyError() {
    const auto boxes = ui.Boxes();
    return boxes.size() == 1 ? boxes[0].text : "(" + std::to_string(boxes.size()) + " boxes)";
  }
};

TEST_F(WaypointCommandTest, ListCommandsRefuseWithoutASelectedWaypoint) {
  // Row 7 lies past the four-entry list. It has to be treated like an empty selection, not used as
  // an index.
  const int none[] = {7};
  const int one[] = {1};
  struct Case {
    int busy;
    int view;
    bool emptyList;
    std::span<const int> rows;
    // Each row breaks one condition and leaves the others valid, so the message can come from that
    // condition alone.
    const char* message;
  } cases[] = {
      {1, kViewWaypoints, false, one, "Busy GPS driver"},
      {0, kViewTracklog, false, one, "Incorrect view mode"},
      {0, kViewWaypoints, true, one, "No waypoints in list"},
      {0, kViewWaypoints, false, none, "No waypoint selected"},
      {0, kViewWaypoints, false, {}, "No waypoint selected"},
  };
  const WaypointList before = state.waypoints;
  bool dialogShown = false;
  const WaypointDialog dialog = [&](const Waypoint& w) -> std::optional<Waypoint> {
    dialogShown = true;
    return w;
  };
  for (const auto& c : cases) {
    state.BusyFlag = c.busy;
    state.viewMode = c.view;
    // The list is set again for every case, because the empty-list case would otherwise carry over
    // into the ones after it.
    state.waypoints = c.emptyList ? WaypointList{} : before;
    // The caption both picks the command to call and is the caption its refusal box must carry.
    for (const char* caption : {"Edit waypoint", "Delete waypoint(s)"}) {
      ui.ClearRecords();
      const int r = std::string_view(caption) == "Edit waypoint" ? EditWaypoint(state, c.rows, memory, dialog)
                                                                 : DeleteSelectedWaypoints(state, c.rows);
      EXPECT_EQ(r, -1) << caption << ": " << c.message;
      EXPECT_EQ(OnlyError(), c.message) << caption;
      EXPECT_EQ(ui.Boxes().at(0).caption, caption);
      EXPECT_EQ(state.waypoints.size(), c.emptyList ? 0u : before.size());
    }
  }
  state.BusyFlag = 0;
  EXPECT_FALSE(dialogShown);
}

TEST_F(WaypointCommandTest, DeleteRemovesTheSelectionAndKeepsTheOrder) {
  // Row 2 is given twice and out of order. It counts once, so the result is 2, and rows 1 and 3
  // remain.
  const int rows[] = {2, 0, 2};
  EXPECT_EQ(DeleteSelectedWaypoints(state, rows), 2);
  EXPECT_EQ(Ids(state.waypoints), (std::vector<std::string>{"LAKE", "PASS"}));
}

TEST_F(WaypointCommandTest, EditReplacesTheFirstSelectedRowWithoutTheDuplicateQuestion) {
  // The first selected row means the first in list order: of {3, 1} the dialog gets row 1, LAKE.
  const int rows[] = {3, 1};
  std::string shown;
  const WaypointDialog dialog = [&](const Waypoint& w) -> std::optional<Waypoint> {
    shown = std::string(w.Identifier());
    Waypoint edited = w;
    edited.SetIdentifier("TOP");  // the list has one already
    edited.latitude = 1234;
    return edited;
  };
  ASSERT_EQ(EditWaypoint(state, rows, memory, dialog), 0);
  EXPECT_EQ(shown, "LAKE");
  EXPECT_EQ(Ids(state.waypoints), (std::vector<std::string>{"TOP", "TOP", "HUT", "PASS"}));
  // No box at all, although the edited identifier now matches row 0.
  EXPECT_TRUE(ui.Records().empty());
  EXPECT_EQ(memory.position.lat, 1234);

  // Cancel changes nothing.
  const WaypointDialog cancel = [](const Waypoint&) { return std::optional<Waypoint>(); };
  EXPECT_EQ(EditWaypoint(state, rows, memory, cancel), -1);
  EXPECT_EQ(Ids(state.waypoints), (std::vector<std::string>{"TOP", "TOP", "HUT", "PASS"}));
}

TEST_F(WaypointCommandTest, NewWaypointStartsAtTheLastPositionAndInsertsWithTheQuestion) {
  // Creating a waypoint works from the track log view, where editing and deleting are refused.
  // Success switches to the waypoint view.
  state.viewMode = kViewTracklog;
  memory.position = {111, 222};
  Waypoint shown;
  const WaypointDialog dialog = [&](const Waypoint& w) -> std::optional<Waypoint> {
    shown = w;
    Waypoint made = w;
    made.SetIdentifier("HUT");
    made.latitude = 333;
    return made;
  };
  // Answers are queued ahead of the call, since the command asks its question before it returns.
  ui.QueueAnswer(kIdYes);
  ASSERT_EQ(NewWaypoint(state, memory, dialog), 0);
  EXPECT_EQ(shown.Identifier(), "");
  EXPECT_EQ(shown.Comment(), "");
  EXPECT_EQ(shown.altitude, 0);
  EXPECT_EQ(shown.latitude, 111);
  EXPECT_EQ(shown.longitude, 222);
  EXPECT_EQ(shown.time, clock.UtcTrackTime());
  EXPECT_EQ(shown.type, kWaypointPoint);
  EXPECT_TRUE(ui.Saw("Waypoint HUT already exists, overwrite ?"));
  EXPECT_EQ(state.waypoints.size(), 4u) << "Yes replaced the old HUT";
  // The new HUT takes the old one's place at index 2 and is not moved to the end.
  EXPECT_EQ(state.waypoints[2].latitude, 333);
  EXPECT_EQ(state.viewMode, kViewWaypoints);
  EXPECT_EQ(memory.position.lat, 333);
}

TEST_F(WaypointCommandTest, UploadSendsTheSelectionWithItsNameMode) {
  const int rows[] = {0, 2};
  ASSERT_EQ(UploadWaypoints(state, rows, kProtocolFlytec, kNameIdAndName), 0);
  ASSERT_TRUE(WaitForAccessJobEnd(state));
  ASSERT_EQ(uploaded.size(), 2u);
  // kNameIdAndName joins identifier and comment with a space: "TOP" and "Summit" go out as "TOP
  // Summit". This happens on the job's copy of the list.
  EXPECT_EQ(uploaded[0].Comment(), "TOP Summit");
  EXPECT_EQ(uploaded[1].Comment(), "HUT Refuge");
  EXPECT_EQ(uploadedValue, kNameIdAndName);
  EXPECT_EQ(state.waypoints[0].Comment(), "Summit") << "the list keeps its own comments";

  // Digifly Air and Leonardo get the plain comments and the menu's variant.
  ASSERT_EQ(UploadWaypoints(state, rows, kProtocolDigiflyAir, kNameIdAndName, 3), 0);
  ASSERT_TRUE(WaitForAccessJobEnd(state));
  EXPECT_EQ(uploaded[0].Comment(), "Summit");
  // Here the job's value is the last argument, 3. In the Flytec upload above it was the name mode.
  EXPECT_EQ(uploadedValue, 3);

  ui.ClearRecords();
  EXPECT_EQ(UploadWaypoints(state, {}, kProtocolFlytec, kNamePlain), -1);
  EXPECT_EQ(OnlyError(), "No waypoints selected");
}

TEST_F(WaypointCommandTest, CompetitionUploadAddsTheChosenPilotsIdentity) {
  state.settings.CompMode = 1;
  PilotEntry anna;
  anna.name = "Anna Berg";
  anna.competitionId = 12;
  PilotEntry ben;
  ben.name = "Ben Ode";
  state.pilots.entries = {anna, ben};
  const int rows[] = {1};
  // Index 1 is Ben, who has neither number yet, so two text questions follow: first the
  // competition number, then the CIVL number. The spaces around 4567 must not spoil the parsing.
  ui.QueueChoice({1});
  ui.QueueText("42");
  ui.QueueText(" 4567 ");
  ui.QueueAnswer(kIdYes);  // -NNN as well
  ASSERT_EQ(UploadWaypoints(state, rows, kProtocolFlytec, kNamePlain), 0);
  ASSERT_TRUE(WaitForAccessJobEnd(state));
  // The identity waypoints follow the selected ones. The last, "-42", is the competition number
  // negated and is there because of the Yes answer.
  EXPECT_EQ(Ids(uploaded), (std::vector<std::string>{"LAKE", "COMPID", "CIVLID", "-42"}));
  // The CIVL number travels in the coordinates of its waypoint, so it is decoded from them. The -1
  // stands for the competition number, which this waypoint does not hold.
  EXPECT_EQ(RecognisePilotId("CIVLID", {uploaded[2].latitude, uploaded[2].longitude}, false),
            (PilotIdentity{-1, 4567}));
  EXPECT_EQ(state.pilots.entries[1].competitionId, 42) << "typed numbers go into the entry";
  EXPECT_EQ(state.pilots.entries[1].civlId, 4567);
  EXPECT_EQ(state.pilots.entries[1].devices[0], "Compeo: 4711");
  EXPECT_EQ(state.settings.CompWptNNN, 1);
}

TEST_F(WaypointCommandTest, CompetitionUploadWithoutAChoiceSendsNothing) {
  state.settings.CompMode = 1;
  PilotEntry anna;
  anna.name = "Anna Berg";
  state.pilots.entries = {anna};
  const int rows[] = {0};
  // Nobody types the numbers: the choice is cancelled and nothing goes out.
  EXPECT_EQ(UploadWaypoints(state, rows, kProtocolFlytec, kNamePlain), -1);
  EXPECT_FALSE(state.jobs.HasCurrentJob());
  EXPECT_TRUE(uploaded.empty());
}

TEST_F(WaypointCommandTest, PilotIdOfferAndUpload) {
  // One known number is enough for the offer, with -1 meaning unknown. With both at -1, with the
  // second argument true, or for LogIt, there is no offer.
  EXPECT_TRUE(OffersPilotIdUpload(kProtocolFlytec, false, 12, -1));
  EXPECT_FALSE(OffersPilotIdUpload(kProtocolFlytec, true, 12, -1));
  EXPECT_FALSE(OffersPilotIdUpload(kProtocolFlytec, false, -1, -1));
  EXPECT_FALSE(OffersPilotIdUpload(kProtocolLogIt, false, 12, 34));

  // The choice has both numbers but no name. With no answer queued the call returns -1 and starts
  // no job; once OK is queued, the same choice goes out as two waypoints.
  UploadPilotChoice choice;
  choice.competitionId = 12;
  choice.civlId = 34;
  EXPECT_EQ(UploadPilotId(state, kProtocolFlytec, choice), -1) << "declined without a person";
  EXPECT_FALSE(state.jobs.HasCurrentJob());
  ui.QueueAnswer(kIdOk);
  ASSERT_EQ(UploadPilotId(state, kProtocolFlytec, choice), 0);
  ASSERT_TRUE(WaitForAccessJobEnd(state));
  EXPECT_EQ(Ids(uploaded), (std::vector<std::string>{"COMPID", "CIVLID"}));
}

}  // namespace
}  // namespace kx
