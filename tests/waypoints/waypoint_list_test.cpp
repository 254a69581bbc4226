/*
 * Pins the rules for waypoint lists: cleaning identifiers and comments, inserting over duplicates,
 * copying selected rows, and carrying pilot numbers as waypoints. Questions to the user go to
 * ScriptedUi, whose answers must be queued before the call and whose records show what was asked.
 * Make builds the small records these tests compare, told apart mostly by their comments.
 */
#include "waypoints/waypoint_list.h"

#include <gtest/gtest.h>

#include "ui/scripted_ui.h"

namespace kx {
namespace {

Waypoint Make(std::string_view id, std::string_view comment = "", std::int32_t altitude = 0) {
  Waypoint w;
  w.SetIdentifier(id);
  w.SetComment(comment);
  w.altitude = altitude;
  return w;
}

// Result 0 means accepted, -1 nothing but blanks, and -2 a character that is not allowed or more
// than six of them.
struct IdCase {
  const char* text;
  int result;
  const char* identifier;  // when result is 0
};

TEST(WaypointIdentifiers, TypedIdentifiersAreRaisedButNeverRepaired) {
  const IdCase cases[] = {
      {"lake1", 0, "LAKE1"},      {"lake 1", -2, ""},   {"ABCDEFG", -2, ""},   {"ABC   ", 0, "ABC"},
      {"  top-2", 0, "TOP-2"},    {"ABCDEF", 0, "ABCDEF"}, {"", -1, ""},      {"   ", -1, ""},
      {"A_B", -2, ""},            {"Z\xC3\xBCR", -2, ""},
  };
  for (const auto& c : cases) {
    // The preset text shows that a refused identifier leaves the output untouched.
    std::string id = "unchanged";
    EXPECT_EQ(ReadTypedWaypointId(c.text, id), c.result) << '"' << c.text << '"';
    EXPECT_EQ(id, c.result == 0 ? c.identifier : "unchanged") << c.text;
  }
}

TEST(WaypointIdentifiers, FileIdentifiersAreCheckedOrRepaired) {
  // Without repair, lower case is refused too. Trailing blanks are still dropped, so "AB  " passes
  // as AB while "AB CD" fails.
  const IdCase strict[] = {
      {"LAKE1", 0, "LAKE1"}, {"lake1", -2, ""},  {"AB  ", 0, "AB"}, {"AB CD", -2, ""},
      {"ABCDEFG", -2, ""},   {"  ", -1, ""},     {"A.B", -2, ""},
  };
  for (const auto& c : strict) {
    std::string id;
    EXPECT_EQ(ReadWaypointId(c.text, id, false), c.result) << '"' << c.text << '"';
    if (c.result == 0) {
      EXPECT_EQ(id, c.identifier) << c.text;
    }
  }
  // With repair, letters are raised, other characters become dashes and the result is cut at six,
  // so of these cases only the blank text still fails.
  const IdCase repaired[] = {
      {"lake1", 0, "LAKE1"},
      {"a_b cd", 0, "A-B"},           // a blank ends it, the rest is dropped
      {"ABCDEFGH", 0, "ABCDEF"},
      {"Z\xC3\xBCrich", 0, "Z--RIC"},  // each byte of the umlaut
      {"   ", -1, ""},
  };
  for (const auto& c : repaired) {
    std::string id;
    EXPECT_EQ(ReadWaypointId(c.text, id, true), c.result) << '"' << c.text << '"';
    if (c.result == 0) {
      EXPECT_EQ(id, c.identifier) << c.text;
    }
  }
}

TEST(WaypointComments, OnlyLettersDigitsAndBlanksSurvive) {
  EXPECT_EQ(CleanWaypointComment("  Caf\xC3\xA9 au lait  "), "Caf-- au lait");
  // Each bracket and the comma become one dash apiece, so ")," gives two.
  EXPECT_EQ(CleanWaypointComment("Summit (2345m), N-face"), "Summit -2345m-- N-face");
  // Cut at 40 characters first, so a blank there becomes a trailing one.
  EXPECT_EQ(CleanWaypointComment(std::string(39, 'x') + " yz"), std::string(39, 'x'));
  EXPECT_EQ(CleanWaypointComment(""), "");
}

TEST(WaypointInsert, DuplicatesAreOfferedInOrderAndKeptOnNo) {
  ScriptedUi ui;
  WaypointList list = {Make("TOP", "first"), Make("LAKE"), Make("TOP", "second")};
  // The list holds TOP at rows 0 and 2, so two questions come; No to both appends the new record
  // at the end.
  ui.QueueAnswer(kIdNo);
  ui.QueueAnswer(kIdNo);
  ASSERT_EQ(InsertWaypoint(ui, list, Make("TOP", "third")), 0);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3].Comment(), "third");
  int asked = 0;
  for (const auto& r : ui.Records()) {
    if (r.kind == "yesno") {
      ++asked;
      EXPECT_EQ(r.text, "Waypoint TOP already exists, overwrite ?");
      EXPECT_EQ(r.caption, "Insert waypoint");
    }
  }
  EXPECT_EQ(asked, 2);

  // Yes replaces the record asked about and ends the search.
  ui.ClearRecords();
  // No keeps row 0 and Yes overwrites row 2 in place. Row 3 is also TOP but is not asked about, so
  // the list stays at four and only two records are made.
  ui.QueueAnswer(kIdNo);
  ui.QueueAnswer(kIdYes);
  ASSERT_EQ(InsertWaypoint(ui, list, Make("TOP", "fourth", 99)), 0);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].Comment(), "first");
  EXPECT_EQ(list[2].Comment(), "fourth");
  EXPECT_EQ(list[2].altitude, 99);
  EXPECT_EQ(list[3].Comment(), "third");
  EXPECT_EQ(ui.Records().size(), 2u);
}

TEST(WaypointInsert, WithoutAPersonDuplicatesAreAppended) {
  ScriptedUi ui;  // no answers queued: the answer that keeps what exists
  WaypointList list = {Make("TOP", "kept")};
  ASSERT_EQ(InsertWaypoint(ui, list, Make("TOP", "new")), 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Comment(), "kept");
}

TEST(WaypointSelection, CopiesSelectedRowsInListOrderWithTheNameMode) {
  ScriptedUi ui;
  const WaypointList list = {Make("TOP", "Summit"), Make("LAKE"), Make("HUT", "Refuge"),
                             Make("ABCDEF", std::string(40, 'c'))};
  // Out of order, with 2 given twice and with 99 and -1 outside the list: each valid row must come
  // out once, in list order, giving 4.
  const int rows[] = {2, 0, 2, 99, -1, 1, 3};
  // An empty comment falls back to the identifier in kNameOnlyName, while kNameIdAndName leaves
  // "LAKE " with its blank. The joined text is held to 40 characters: "ABCDEF " takes 7, so 33 of
  // the 40 letters remain.
  struct Case {
    int mode;
    std::vector<std::string> comments;
  } cases[] = {
      {kNamePlain, {"Summit", "", "Refuge", std::string(40, 'c')}},
      {kNameOnlyName, {"Summit", "LAKE", "Refuge", std::string(40, 'c')}},
      {kNameIdAndName, {"TOP Summit", "LAKE ", "HUT Refuge", "ABCDEF " + std::string(33, 'c')}},
      {kNameOnlyId, {"TOP", "LAKE", "HUT", "ABCDEF"}},
  };
  for (const auto& c : cases) {
    WaypointList out;
    ASSERT_EQ(CollectSelectedWaypoints(ui, list, rows, c.mode, out), 4) << c.mode;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].Identifier(), list[i].Identifier()) << c.mode;
      EXPECT_EQ(out[i].Comment(), c.comments[i]) << "mode " << c.mode << " row " << i;
    }
  }
  // The list itself keeps its comments.
  EXPECT_EQ(list[1].Comment(), "");
  WaypointList none;
  EXPECT_EQ(CollectSelectedWaypoints(ui, list, {}, kNamePlain, none), 0);
}

TEST(IdentityWaypoints, SpellTheNumbersTheRecogniserReadsBack) {
  const TrackTime now = 555674400;
  // With the third argument true, a waypoint named by the negated competition number follows the
  // other two.
  const WaypointList w = MakeIdentityWaypoints(12, 4567, true, now);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].Identifier(), "COMPID");
  EXPECT_EQ(w[0].Comment(), "COMPID 12");
  EXPECT_EQ(w[1].Identifier(), "CIVLID");
  EXPECT_EQ(w[1].Comment(), "CIVLID 4567");
  EXPECT_EQ(w[2].Identifier(), "-12");
  EXPECT_EQ(w[2].Comment(), "-12");
  EXPECT_EQ(w[2].latitude, 0);
  EXPECT_EQ(w[2].longitude, 0);
  for (const Waypoint& x : w) {
    EXPECT_EQ(x.altitude, 0);
    EXPECT_EQ(x.time, now);
    EXPECT_EQ(x.type, kWaypointPoint);
  }
  // COMPID and CIVLID have no digits in their names, so their numbers must come back out of the
  // position. The third waypoint sits at 0, 0 and is recognised by its name "-12". In the result,
  // -1 marks the number that was not found.
  EXPECT_EQ(RecognisePilotId(w[0].Identifier(), {w[0].latitude, w[0].longitude}, false), (PilotIdentity{12, -1}));
  EXPECT_EQ(RecognisePilotId(w[1].Identifier(), {w[1].latitude, w[1].longitude}, false), (PilotIdentity{-1, 4567}));
  EXPECT_EQ(RecognisePilotId(w[2].Identifier(), {0, 0}, true), (PilotIdentity{12, -1}));
}

TEST(IdentityWaypoints, OnlyNumbersThatCanBeCarriedAreSent) {
  // A number of -1 means there is none, and its waypoint is left out.
  EXPECT_EQ(MakeIdentityWaypoints(-1, -1, true, 0).size(), 0u);
  const WaypointList civlOnly = MakeIdentityWaypoints(-1, 1234, true, 0);
  ASSERT_EQ(civlOnly.size(), 1u);
  EXPECT_EQ(civlOnly[0].Identifier(), "CIVLID");
  EXPECT_EQ(MakeIdentityWaypoints(7, -1, false, 0).size(), 1u);
  // "-123456" does not fit six characters; cut it would say 12345.
  const WaypointList big = MakeIdentityWaypoints(123456, -1, true, 0);
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0].Identifier(), "COMPID");
  // The largest number that fits: the minus sign and five digits fill all six characters.
  EXPECT_EQ(MakeIdentityWaypoints(99999, -1, true, 0).back().Identifier(), "-99999");
  // Beyond 180 degrees of longitude no position spells the number.
  EXPECT_EQ(MakeIdentityWaypoints(-1, 18000000, false, 0).size(), 0u);
}

TEST(IdentityWaypoints, UploadOfferGoesToInstrumentsThatTakeIt) {
  // Together the two lists cover 0 to 19 without a gap, so a changed answer for any of these
  // instrument numbers fails here; -1 must be refused as well.
  for (int p : {0, 1, 2, 4, 6, 7, 8, 12, 16, 17}) EXPECT_TRUE(TakesPilotIdUpload(p)) << p;
  for (int p : {3, 5, 9, 10, 11, 13, 14, 15, 18, 19, -1}) EXPECT_FALSE(TakesPilotIdUpload(p)) << p;
}

}  // namespace
}  // namespace kx
