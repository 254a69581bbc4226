/*
 * Checks the reading of pilot lists in three forms, CSV, FS database and RACE, the writing as CSV,
 * and the look-ups that work on a list. DecodePilotList gets the raw text, finds out the form
 * itself and returns a result code, the form and the entries, or an error text with a caption. One
 * table of cases drives the reader, and the round-trip tests feed written CSV back into it. The
 * remaining tests match pilots by number, keep the entry fields in step with the list and note
 * devices. An id of -1 means that the pilot has no such number.
 */
#include "competition/pilot_list.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kx {

// GoogleTest finds this function through argument-dependent lookup, so it has to stand in the
// namespace of PilotEntry. Inside the unnamed namespace below it would not be found.
void PrintTo(const PilotEntry& e, std::ostream* os) {
  *os << '{' << e.name << ", comp " << e.competitionId << ", civl " << e.civlId;
  for (const auto& d : e.devices) *os << ", \"" << d << '"';
  *os << '}';
}

namespace {

// Builds an expected entry, with the competition id before the CIVL id. Devices left out are four
// empty strings, which is how free slots look.
PilotEntry P(std::string name, std::int32_t comp, std::int32_t civl, std::array<std::string, 4> devices = {}) {
  PilotEntry e;
  e.name = std::move(name);
  e.competitionId = comp;
  e.civlId = civl;
  e.devices = std::move(devices);
  return e;
}

// The caption tells the stage of a failure: kRead goes with a text whose beginning does not fit or
// that yields no pilots, kDecoding with a fault met inside the content.
constexpr const char* kRead = "Read pilot list file";
constexpr const char* kDecoding = "Decoding pilot list file";

// Only the first participant list directly in the competition counts: the one inside the tasks and
// the one after it must leave no entry. The CIVL id comes from the CIVLID attribute or from a
// nested FsCivlPilot, as for pilot 13 with 4711. Entities are decoded, and blanks and line breaks
// in a name shrink to single spaces, so the last pilot reads "Cleo Dune".
const char* const kFsGood =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<Fs version=\"3\">\r\n"
    " <FsCompetition id=\"7\" name=\"Cup\">\r\n"
    "  <FsTasks><FsTask><FsParticipants><FsParticipant id=\"99\" name=\"Task result\"/></FsParticipants>"
    "</FsTask></FsTasks>\r\n"
    "  <FsParticipants>\r\n"
    "   <FsParticipant id=\"12\" name=\"Anna Berg\" CIVLID=\"1234\"/>\r\n"
    "   <FsParticipant id=\"13\" name=\"Ben &amp; Co\" nat=\"AUT\">\r\n"
    "    <FsCustomAttributes/><FsCivlPilot id=\"4711\" name=\"x\"/>\r\n"
    "   </FsParticipant>\r\n"
    "   <!-- a late entry -->\r\n"
    "   <FsParticipant name=\"  Cleo\r\n Dune \"/>\r\n"
    "  </FsParticipants>\r\n"
    "  <FsParticipants><FsParticipant id=\"1\" name=\"After the list\"/></FsParticipants>\r\n"
    " </FsCompetition>\r\n"
    "</Fs>\r\n";

// Supplies the declaration and the nesting under which participants are looked for, so a case
// needs to spell out only the participants.
std::string Fs(const std::string& participants) {
  return "<?xml version=\"1.0\"?><Fs><FsCompetition><FsParticipants>" + participants +
         "</FsParticipants></FsCompetition></Fs>";
}

// Table and row share the tag name tblPilot, and only the inner ones are pilots. A row directly
// under RACE is taken for the table and gives no pilot.
std::string Race(const std::string& rows) { return "<RACE><tblPilot>" + rows + "</tblPilot></RACE>"; }

// The fourth argument picks the constructor: a list of pilots makes a case that must succeed, a
// text makes one that must fail. The test tells them apart by the empty error, so a failing case
// needs a text that is not empty.
struct DecodeCase {
  DecodeCase(const char* what, std::string text, PilotListForm form, std::vector<PilotEntry> pilots)
      : what(what), text(std::move(text)), form(form), pilots(std::move(pilots)) {}
  DecodeCase(const char* what, std::string text, PilotListForm form, std::string error,
             const char* caption = kDecoding)
      : what(what), text(std::move(text)), form(form), error(std::move(error)), caption(caption) {}
  const char* what;
  std::string text;
  PilotListForm form;
  std::vector<PilotEntry> pilots;  // expected on success
  std::string error;               // expected on failure
  const char* caption = kDecoding;
};

// The CSV rules behind the first cases: a first line whose first field is "name", in either case
// of letters, is a header, otherwise it is already a pilot. Fields are name, competition id, CIVL
// id and four devices; an eighth is dropped. Empty lines and lines without a name, such as ",5",
// are skipped. Outside quotes, outer blanks go and inner runs shrink to one. A negative id is read
// as none, but "12a", "1 2" or a number beyond 32 bits fails the whole list.
std::vector<DecodeCase> Cases() {
  // Longer than both limits, 79 for a name and 50 for a device, so the same text serves both
  // cutting cases.
  const std::string longName(100, 'a');
  // In the two XML forms a negative id is an error, unlike in CSV, and messages count the pilots
  // from 1. In RACE, a row with nothing after its tag name is skipped, while "<tblPilot >" with a
  // blank is reported as missing data. A first name of 80 characters is accepted and the joined
  // name is then cut to 79; 81 characters are refused.
  return {
      // --- CSV ---
      {"csv header and device", "Name,CompId,CivlId\r\nAnna Berg,12,,AB: 1\r\n", PilotListForm::Csv,
       {P("Anna Berg", 12, -1, {"AB: 1", "", "", ""})}},
      {"csv first line is a pilot", "Anna Berg,12", PilotListForm::Csv, {P("Anna Berg", 12, -1)}},
      {"csv negative id is none", "NAME\nAnna Berg,-5,+7\n", PilotListForm::Csv, {P("Anna Berg", -1, 7)}},
      {"csv blanks, line ends, eighth field",
       "\n  Anna   Berg  , 12 , 1234 \r\rBen,,,a,b,c,d,e\r\n,5\r\n", PilotListForm::Csv,
       {P("Anna Berg", 12, 1234), P("Ben", -1, -1, {"a", "b", "c", "d"})}},
      {"csv byte order mark before the header", "\xEF\xBB\xBFName,CompId\r\nAnna,1\r\n", PilotListForm::Csv,
       {P("Anna", 1, -1)}},
      {"csv Latin-1 name", "M\xFCller,3\n", PilotListForm::Csv, {P("M\xC3\xBCller", 3, -1)}},
      {"csv quoted name with comma", "\"Berg, Anna\",12\n \"x\"\"y\" , 3\n", PilotListForm::Csv,
       {P("Berg, Anna", 12, -1), P("x\"y", 3, -1)}},
      {"csv name cut to 79 units", longName + ",1\n", PilotListForm::Csv, {P(std::string(79, 'a'), 1, -1)}},
      {"csv device cut to 50", "Anna,1,2," + longName + "\n", PilotListForm::Csv,
       {P("Anna", 1, 2, {std::string(50, 'a'), "", "", ""})}},
      {"csv bad comp id", "Anna Berg,12a\n", PilotListForm::Csv, "Bad CompId number"},
      {"csv bad civl id", "Anna Berg,1,1 2\n", PilotListForm::Csv, "Bad CivlId number"},
      {"csv comp id beyond 32 bits", "Anna Berg,99999999999\n", PilotListForm::Csv, "Bad CompId number"},
      {"csv header only", "\r\nname,compid\r\n", PilotListForm::Csv, "No pilots found", kRead},

      // --- FS database ---
      {"fs participants, tasks skipped, later lists ignored", kFsGood, PilotListForm::FsDatabase,
       {P("Anna Berg", 12, 1234), P("Ben & Co", 13, 4711), P("Cleo Dune", -1, -1)}},
      {"fs bad CIVLID", Fs("<FsParticipant id=\"1\" name=\"A\" CIVLID=\"abc\"/>"), PilotListForm::FsDatabase,
       "Bad CIVL ID for pilot 1 in list"},
      {"fs bad FsCivlPilot id",
       Fs("<FsParticipant id=\"1\" name=\"A\"/><FsParticipant name=\"B\"><FsCivlPilot id=\"x\"/></FsParticipant>"),
       PilotListForm::FsDatabase, "Bad CIVL ID for pilot 2 in list"},
      {"fs negative id", Fs("<FsParticipant id=\"-3\" name=\"A\"/>"), PilotListForm::FsDatabase,
       "Bad/missing comp. ID for pilot 1 in list"},
      {"fs missing name", Fs("<FsParticipant id=\"1\" name=\"A\"/><FsParticipant id=\"2\" name=\" \"/>"),
       PilotListForm::FsDatabase, "Missing name for pilot 2 in list"},
      {"fs no attributes", Fs("<FsParticipant></FsParticipant>"), PilotListForm::FsDatabase,
       "Missing data for pilot 1 in list"},
      {"fs structure", "<?xml version=\"1.0\"?><Fs><FsParticipants></Fs>", PilotListForm::FsDatabase,
       "Tag <FsParticipants> is terminated by </Fs>"},
      {"fs text after the last tag", Fs("") + "x", PilotListForm::FsDatabase, "Data found after last tag"},
      {"fs without participants", Fs(""), PilotListForm::FsDatabase, "No pilots found", kRead},
      {"fs participants outside Fs", "<?xml version=\"1.0\"?><Db><FsParticipants><FsParticipant name=\"A\"/>"
                                     "</FsParticipants></Db>",
       PilotListForm::FsDatabase, "No pilots found", kRead},
      {"fs text before the declaration", "x<?xml version=\"1.0\"?><Fs/>", PilotListForm::FsDatabase,
       "Unknown BOM before opening tag '<?xml>'", kRead},
      {"other first tag", "<html><body/></html>", PilotListForm::Csv, "Missing opening tag '<?xml>'", kRead},
      {"file ends inside a tag", "<?xml version=\"1.0\"", PilotListForm::Csv,
       "End-of-file encountered within a tag"},

      // --- RACE ---
      {"race rows in the table",
       Race("<tblPilot pilFirstName=\"Anna\" pilLastName=\"Berg\" pilNumber=\"12\" pilIDGlobal=\"1234\"/>"
            "<tblPilot pilLastName=\"Ode\"></tblPilot><tblPilot/><tblPilot></tblPilot>"),
       PilotListForm::Race, {P("Anna Berg", 12, 1234), P("Ode", -1, -1)}},
      {"race after a declaration",
       "<?xml version=\"1.0\"?>\r\n" + Race("<tblPilot pilFirstName=\"Anna\" pilNumber=\"3\"/>"),
       PilotListForm::Race, {P("Anna", 3, -1)}},
      {"race rows directly under RACE", "<RACE><tblPilot pilFirstName=\"Anna\" pilNumber=\"3\"/></RACE>",
       PilotListForm::Race, "No pilots found", kRead},
      {"race first name too long", Race("<tblPilot pilFirstName=\"" + std::string(81, 'f') + "\"/>"),
       PilotListForm::Race, "Name too long for pilot 1 in list"},
      {"race long names are cut", Race("<tblPilot pilFirstName=\"" + std::string(80, 'f') + "\" pilLastName=\"L\"/>"),
       PilotListForm::Race, {P(std::string(79, 'f'), -1, -1)}},
      {"race bad pilot number", Race("<tblPilot pilLastName=\"A\" pilNumber=\"x\"/>"), PilotListForm::Race,
       "Bad/missing pilot ID for pilot 1 in list"},
      {"race bad global id", Race("<tblPilot pilLastName=\"A\"/><tblPilot pilLastName=\"B\" pilIDGlobal=\"-1\"/>"),
       PilotListForm::Race, "Bad/missing CIVL ID for pilot 2 in list"},
      {"race blank attributes", Race("<tblPilot ></tblPilot>"), PilotListForm::Race,
       "Missing data for pilot 1 in list"},
      {"race without a name", Race("<tblPilot pilNumber=\"3\"/>"), PilotListForm::Race,
       "Missing name for pilot 1 in list"},
      {"race text before the root", "\xEF\xBB\xBFx<RACE/>", PilotListForm::Race,
       "Unknown BOM before opening tag '<RACE>'", kRead},
  };
}

TEST(PilotListFiles, EachFormReadsItsPilotsOrNamesItsError) {
  for (const DecodeCase& c : Cases()) {
    // The decoder gets no hint about the form. For failing cases the form is not compared, so the
    // one they name serves only as a note to the reader.
    const PilotListDecode d = DecodePilotList(c.text);
    if (c.error.empty()) {
      EXPECT_EQ(d.result, 0) << c.what << ": " << d.error;
      EXPECT_EQ(d.form, c.form) << c.what;
      EXPECT_EQ(d.list.entries, c.pilots) << c.what;
    } else {
      EXPECT_EQ(d.result, -1) << c.what;
      EXPECT_EQ(d.error, c.error) << c.what;
      EXPECT_EQ(d.caption, c.caption) << c.what;
      EXPECT_TRUE(d.list.empty()) << c.what << ": a failed read hands back no pilots";
    }
  }
}

TEST(PilotListCsv, WrittenListReadsBackTheSame) {
  PilotList list;
  // The entries pick out what plain CSV would garble: empty slots between used ones, commas,
  // quotes, letters beyond ASCII, and the id 0, which must not turn into -1.
  list.entries = {
      P("Anna Berg", 12, -1, {"Compeo: 4711", "", "6030: 12", ""}),
      P("Berg, Anna", -1, 1234),  // a comma inside the name
      P("\"Quoted\" Ode", 0, 0, {"a,b", "", "", "\"x\""}),
      P("Z\xC3\xBC" "rich \xE2\x82\xAC", 7, 8),
  };
  const std::string text = FormatPilotListCsv(list);
  EXPECT_TRUE(text.starts_with("Name,CompId,CivlId,Device1,Device2,Device3,Device4\r\n"));
  // An id of -1 is written as an empty field, and so is a free device slot. The commas stay, so
  // "6030: 12" comes back in the third slot and not in the second.
  EXPECT_NE(text.find("\r\nAnna Berg,12,,Compeo: 4711,,6030: 12,\r\n"), std::string::npos) << text;
  const PilotListDecode back = DecodePilotList(text);
  ASSERT_EQ(back.result, 0) << back.error;
  EXPECT_EQ(back.list.entries, list.entries);
}

// Texts whose blanks a field without quotes would lose: a name that came
// in quotes with a blank at its end once came back without it (the
// fuzzer's find, the first case).
TEST(PilotListCsv, BlanksTheReaderWouldTidyReadBackToo) {
  // The quoted name is followed by a stray "n" before the comma, and a later quote is never
  // closed. The read must still succeed, keep the blank inside the quotes and leave the "n" out of
  // the name.
  const PilotListDecode read = DecodePilotList(
      "Name,CompId,CivlId,Device1,Device2,Device3,Device4\r\n\"BergnIa \"n,,12,1234,\"FlytName,CompId,CivlIec 6d,"
      "Device1,Devi0");
  ASSERT_EQ(read.result, 0) << read.error;
  ASSERT_EQ(read.list.size(), 1u);
  EXPECT_EQ(read.list.entries[0].name, "BergnIa ");
  PilotList list = read.list;
  // A blank in front, a double blank, a tab and a blank at the end: the reader would tidy each of
  // these in a field without quotes, so the writer has to quote them.
  list.entries.push_back(P(" Anna", 1, 2, {"  lead", "two  blanks", "tab\there", "end "}));
  list.entries.push_back(P("Ben Ode", 3, 4, {"Compeo: 4711"}));
  const std::string text = FormatPilotListCsv(list);
  EXPECT_NE(text.find("\r\nBen Ode,3,4,Compeo: 4711,,,\r\n"), std::string::npos) << "tidy texts need no quotes: " << text;
  const PilotListDecode back = DecodePilotList(text);
  ASSERT_EQ(back.result, 0) << back.error;
  EXPECT_EQ(back.list.entries, list.entries) << text;
}

// A name with a '<' made the written list look like a broken tag, so a
// list once saved could not be read again (the fuzzer's find, from an FS
// database whose name held one).
TEST(PilotListCsv, NamesWithAngleBracketsReadBack) {
  // The name's value runs up to the next quote, so it contains "<FsParticipant id=" as plain text
  // and not as a new tag.
  const PilotListDecode fs = DecodePilotList(
      "<?xml version=\"1.0\"?><Fs><FsCompetition><FsParticipants><FsParticipant id=\"12\" "
      "name=\"Anna <FsParticipant id=\"/></FsParticipants></FsCompetition></Fs>");
  ASSERT_EQ(fs.result, 0) << fs.error;
  PilotList list = fs.list;
  list.entries.push_back(P("Ben <GER>", 7, 8, {"<Compeo>"}));
  // The form is found from the start of the text, so the '<' in a name must not mislead it, with a
  // byte order mark in front or without one.
  for (const std::string bom : {"", "\xEF\xBB\xBF"}) {
    const PilotListDecode back = DecodePilotList(bom + FormatPilotListCsv(list));
    ASSERT_EQ(back.result, 0) << back.error;
    EXPECT_EQ(back.form, PilotListForm::Csv);
    EXPECT_EQ(back.list.entries, list.entries);
  }
}

// An unknown number is left out of the choice text, and the brackets go too when both are unknown.
TEST(PilotListEntries, ChoiceTextsAndIdMatching) {
  EXPECT_EQ(PilotEntryText(P("Anna", 12, 1234)), "Anna (comp. 12, CIVL 1234)");
  EXPECT_EQ(PilotEntryText(P("Anna", -1, 1234)), "Anna (CIVL 1234)");
  EXPECT_EQ(PilotEntryText(P("Anna", 12, -1)), "Anna (comp. 12)");
  EXPECT_EQ(PilotEntryText(P("Anna", -1, -1)), "Anna");

  PilotList list;
  // A and C share competition id 5 on purpose. CIVL 1234 with 5 must give B at index 1, although A
  // matches the 5. With the unknown CIVL 42 the search falls back to the competition id and
  // returns the first hit, 0.
  list.entries = {P("A", 5, -1), P("B", 7, 1234), P("C", 5, 99)};
  EXPECT_EQ(FindPilotByIds(list, 1234, 5), 1) << "the CIVL id decides first";
  EXPECT_EQ(FindPilotByIds(list, 42, 5), 0);
  EXPECT_EQ(FindPilotByIds(list, -1, 7), 1);
  EXPECT_EQ(FindPilotByIds(list, -1, -1), -1) << "unknown numbers match nobody";
  EXPECT_EQ(FindPilotByIds(list, 42, 42), -1);
  PilotList gaps;
  // This entry has no numbers itself, so comparing plain values would match -1 with -1; a missing
  // number must never count as equal.
  gaps.entries = {P("none", -1, -1)};
  EXPECT_EQ(FindPilotByIds(gaps, -1, -1), -1);
}

TEST(CompetitionPilotFieldsTest, OpeningChoosingAndTypingFollowTheList) {
  PilotList list;
  list.entries = {P("Anna Berg", 12, 1234), P("Ben Ode", 7, -1), P("Cleo", 13, 99)};
  // The arguments are competition id, then CIVL id. The -1 for the second shows as an empty text,
  // not as "-1".
  CompetitionPilotFields f = OpenCompetitionPilotFields(list, 7, -1);
  EXPECT_EQ(f.selectedRow, 1);
  EXPECT_EQ(f.competitionId, "7");
  EXPECT_EQ(f.civlId, "");
  EXPECT_EQ(f.name, "Ben Ode");

  f = OpenCompetitionPilotFields(list, 42, 4242);
  EXPECT_EQ(f.selectedRow, 0) << "no match: the first row, the ids, no name";
  EXPECT_EQ(f.competitionId, "42");
  EXPECT_EQ(f.civlId, "4242");
  EXPECT_EQ(f.name, "");
  // With an empty list there is no first row to fall back to, hence -1.
  EXPECT_EQ(OpenCompetitionPilotFields(PilotList{}, 1, -1).selectedRow, -1);

  // From here on each step works on the fields the step before left behind, so the order of the
  // blocks matters.
  ChooseCompetitionPilotRow(list, 2, f);
  EXPECT_EQ(f.competitionId, "13");
  EXPECT_EQ(f.civlId, "99");
  EXPECT_EQ(f.name, "Cleo");

  // A competition number nobody has clears CIVL ID and the name.
  f.competitionId = "55";
  // The 99 in the CIVL field belongs to Cleo, so it is cleared together with her name once the
  // number 55 fits nobody.
  CompetitionIdTyped(list, f);
  EXPECT_EQ(f.civlId, "");
  EXPECT_EQ(f.name, "");
  // One a pilot has brings the pilot back.
  f.competitionId = " 12";
  // The typed text may have a blank in front; " 12" is still read as 12.
  CompetitionIdTyped(list, f);
  EXPECT_EQ(f.civlId, "1234");
  EXPECT_EQ(f.name, "Anna Berg");
  EXPECT_EQ(f.selectedRow, 0);
  // A CIVL number typed by hand that no entry has is left alone.
  f.civlId = "777";
  f.competitionId = "7";
  // Number 7 is Ben's, yet the name stays Anna's: a CIVL number outside the list stops the fields
  // from being filled from the other number.
  CompetitionIdTyped(list, f);
  EXPECT_EQ(f.civlId, "777");
  EXPECT_EQ(f.name, "Anna Berg");
  // The other way round.
  f.competitionId = "";
  f.civlId = "99";
  CivlIdTyped(list, f);
  EXPECT_EQ(f.competitionId, "13");
  EXPECT_EQ(f.name, "Cleo");
  EXPECT_EQ(f.selectedRow, 2);
}

TEST(PilotListEntries, DevicesAreNotedOnceInTheFirstFreeSlot) {
  PilotList list;
  list.entries = {P("Anna", 1, -1, {"", "old", "", ""}), P("Ben", 2, -1, {"a", "b", "c", "d"})};
  UploadPilotChoice anna;
  // The choice carries only a name, and that is enough to find the pilot in the list.
  anna.name = "Anna";
  EXPECT_TRUE(RegisterPilotDevice(list, anna, "Compeo: 4711"));
  // The first slot is filled although the second is already taken, so the search starts at the
  // front and not after the last device. The extra brackets keep the commas in the braces from
  // splitting the macro's arguments.
  EXPECT_EQ(list.entries[0].devices, (std::array<std::string, 4>{"Compeo: 4711", "old", "", ""}));
  // The result tells whether the list was changed, so a device noted before gives false and takes
  // no second slot.
  EXPECT_FALSE(RegisterPilotDevice(list, anna, "Compeo: 4711")) << "known already";
  EXPECT_TRUE(RegisterPilotDevice(list, anna, "6030: 1"));
  EXPECT_EQ(list.entries[0].devices[2], "6030: 1");
  UploadPilotChoice ben;
  ben.name = "Ben";
  EXPECT_FALSE(RegisterPilotDevice(list, ben, "new")) << "no free slot";
  UploadPilotChoice nobody;
  // Without a name there is no pilot to note the device for, and an empty device text is turned
  // down in the same way.
  EXPECT_FALSE(RegisterPilotDevice(list, nobody, "x"));
  EXPECT_FALSE(RegisterPilotDevice(list, anna, ""));
}

}  // namespace
}  // namespace kx
