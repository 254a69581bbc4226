// The DSX pilot-data write end to end: the fields read from the simulated
// recorder, the form that shows them, and what goes back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "devices/dsx/dsx_pilot_data.h"
#include "devices/dsx/dsx_test_support.h"

namespace kx::dsx_test {
namespace {

using Strings = std::vector<std::string>;

// What a job asks before the form can open: V1 and V4, then one E request for each of the five
// fields held in the recorder. The telephone number has no request here. The tests append the
// expected H and C1 writes and the closing V0 to this list.
const Strings kReads = {"V1", "V4", "E1", "E2", "E3", "E4", "E5"};

// Takes its first list by value, so appending to it leaves the shared kReads as it was.
Strings Plus(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The form's questions as the scripted interface saw them, one a field.
Strings FormPrompts(const ScriptedUi& ui) {
  // Keeps the order in which the questions were asked, and checks the caption of each on the way.
  Strings prompts;
  for (const auto& r : ui.Records()) {
    if (r.kind == "text") {
      EXPECT_EQ(r.caption, "Set DSX pilot data");
      prompts.push_back(r.text);
    }
  }
  return prompts;
}

// The "?" tells a job that set no status at all from one whose last status was the empty string.
std::string Last(const std::vector<std::string>& statuses) { return statuses.empty() ? "?" : statuses.back(); }

TEST(DsxPilotData, OnlyChangedFieldsAndATelephoneNumberAreSent) {
  DsxRig rig(Instrument());
  // Field 2 changed, 3 unchanged, 4 with blanks to trim, 5 blanked.
  ASSERT_TRUE(rig.WritePilotData(Strings{"Max Muster", "  D-7 ", "12345", "Sigma   10", "", "+49 123"}));
  EXPECT_EQ(rig.Errors(), "");
  const auto writes = rig.protocol.Writes();
  ASSERT_EQ(writes.size(), 3u);
  // The blanks around "  D-7 " are gone, and the inner run in "Sigma   10" below shrinks to one.
  // The blanked fifth field causes no write, so a blank cannot erase what the recorder holds.
  EXPECT_EQ(writes[0].command + "=" + writes[0].value, "H2=D-7");
  EXPECT_EQ(writes[1].command + "=" + writes[1].value, "H4=Sigma 10");
  EXPECT_EQ(writes[2].command + "=" + writes[2].value, "C1=+49 123");
  EXPECT_EQ(rig.Requests(), Plus(kReads, {"H2D-7", "H4Sigma 10", "C1+49 123", "V0"}));
  for (const char* s : {"Sending H2", "Sending H4", "Sending C1"}) EXPECT_TRUE(rig.StatusSeen(s)) << s;
  EXPECT_FALSE(rig.StatusSeen("Sending H1"));
  EXPECT_EQ(Last(rig.ui.StatusHistory()), "Data sent");
  // The job was started without a callback, so the flag has to be cleared by the job itself.
  EXPECT_EQ(rig.state.BusyFlag.load(), 0);
  const auto errors = rig.ProtocolErrors();
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST(DsxPilotData, TheFormShowsWhatWasReadUnderTheLabelsOfTheDataMode) {
  const std::string note = "Blank/unchanged fields are not sent\n";
  const struct {
    int mode;
    Strings labels;
  } cases[] = {
      {0, {"Pilot name", "Comp. ID", "CIVLID", "Glider", "Sponsor", "Telephone no."}},
      {1, {"Pilot name", "Comp. ID", "Comp. class", "Call sign", "Aircraft type", "Telephone no."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    DsxRig rig(Instrument());
    rig.state.settings.DsxDataMode = c.mode;
    ASSERT_TRUE(rig.WritePilotData(std::nullopt));
    Strings expected;
    // Cancel on the first field ends the form.
    expected.push_back(note + c.labels[0]);
    EXPECT_EQ(FormPrompts(rig.ui), expected);
  }
  sim::DsxInstrument d = Instrument();
  d.fields[1] = "ABCDEFGHIJ";  // longer than its six characters
  d.fields[0] = std::string(70, 'p');
  const FormRequest form = DsxPilotDataForm({std::string(62, 'p'), "ABCDEF", "12345", "Sigma 9", "Nobody"}, 0);
  ASSERT_EQ(form.fields.size(), 6u);
  // Five values went in for six fields: the telephone number is not read, so it starts blank, and
  // left blank it is not sent.
  EXPECT_EQ(form.fields[5].initial, "");
  // What the recorder holds, cut to the field's length, is what the form
  // offers; an unchanged answer sends nothing.
  DsxRig rig(d);
  Strings typed;
  for (const FormField& f : form.fields) typed.push_back(f.initial);
  ASSERT_TRUE(rig.WritePilotData(typed));
  EXPECT_EQ(rig.Errors(), "");
  // The comparison must use the cut text: 62 letters compared with the 70 held would count as a
  // change and send H1.
  EXPECT_TRUE(rig.protocol.Writes().empty());
  EXPECT_EQ(rig.Requests(), Plus(kReads, {"V0"}));
  EXPECT_EQ(Last(rig.ui.StatusHistory()), "Data sent");
}

TEST(DsxPilotData, LongAnswersAreCutToTheirFields) {
  DsxRig rig(Instrument());
  ASSERT_TRUE(rig.WritePilotData(
      Strings{std::string(70, 'n'), "ABCDEFGH", "", "", "", std::string(25, '1')}));
  const auto writes = rig.protocol.Writes();
  // The three blank answers in the middle are skipped, which leaves the name cut from 70 to 62,
  // the ID from 8 to 6 and the number from 25 to 20.
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].value, std::string(62, 'n'));
  EXPECT_EQ(writes[1].value, "ABCDEF");
  EXPECT_EQ(writes[2].value, std::string(20, '1'));
  const auto errors = rig.ProtocolErrors();
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST(DsxPilotData, CancelSendsNothingAndLeavesTheStatusLineEmpty) {
  DsxRig rig(Instrument());
  ASSERT_TRUE(rig.WritePilotData(std::nullopt));
  EXPECT_EQ(rig.Errors(), "");
  EXPECT_TRUE(rig.protocol.Writes().empty());
  // V0 still closes the exchange after a cancel, straight after the reads.
  EXPECT_EQ(rig.Requests(), Plus(kReads, {"V0"}));
  EXPECT_EQ(Last(rig.ui.StatusHistory()), "");
  EXPECT_EQ(rig.state.BusyFlag.load(), 0);
}

TEST(DsxPilotData, AFieldThatIsNeverAnsweredEndsTheJob) {
  sim::DsxInstrument d = Instrument();
  d.fieldsAnswered = false;
  DsxRig rig(d);
  // True here means only that the job started and ended; the failure shows in Errors().
  ASSERT_TRUE(rig.WritePilotData(Strings{"x", "x", "x", "x", "x", "x"}));
  EXPECT_EQ(rig.Errors(), "Request user data: Response timeout");
  EXPECT_TRUE(rig.protocol.Writes().empty());
  // The first unanswered field stops the reading, so E2 to E5 are not requested, yet V0 is still
  // sent.
  EXPECT_EQ(rig.Requests(), (Strings{"V1", "V4", "E1", "V0"}));
  EXPECT_EQ(Last(rig.ui.StatusHistory()), "");
}

}  // namespace
}  // namespace kx::dsx_test
