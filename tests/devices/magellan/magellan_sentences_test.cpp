// The framer, the readers and the sentence parsers of the Magellan
// receivers on sentences written out here.
#include "devices/magellan/magellan_sentences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "access/nmea.h"

namespace kx {
namespace {

// What the framer makes of a whole text: the last non-zero answer and the
// sentence then.
struct Framed {
  // Stays 0, with an empty sentence, when the framer never gave a non-zero answer for the text.
  int code = 0;
  std::string sentence;
};
// Feeds a fresh framer byte by byte. A code above 1 is a fault and ends the run at once, so bytes
// after it can't hide it; a code of 1 lets the loop go on, so a later sentence would replace the
// earlier one.
Framed Frame(const std::string& bytes) {
  MagellanFramer f;
  Framed out;
  for (char c : bytes) {
    const int r = f.Push(static_cast<std::uint8_t>(c));
    if (r != 0) {
      out.code = r;
      out.sentence = std::string(f.Sentence());
      if (r > 1) return out;
    }
  }
  return out;
}

// The XOR of the characters between $ and * in PMGNCMD,END is 3D, so each broken trailer differs
// from the good one in a single respect: 2 is a character that is no hex digit, 3 a missing CR or
// a wrong sum, 4 a missing LF after the CR.
TEST(MagellanFramer, FindsSentencesAndNamesEachBrokenTrailer) {
  const std::string good = MakeNmeaSentence("$PMGNCMD,END");
  EXPECT_EQ(Frame("noise" + good).code, 1);
  EXPECT_EQ(Frame(good).sentence, "$PMGNCMD,END");
  EXPECT_EQ(Frame("$PMGNCMD,END*3d\r\n").code, 1) << "lower case digits";
  EXPECT_EQ(Frame("$PMGNCMD,END*3G\r\n").code, 2);
  EXPECT_EQ(Frame("$PMGNCMD,END*3DX\n").code, 3);
  EXPECT_EQ(Frame("$PMGNCMD,END*3E\r\n").code, 3) << "checksum mismatch";
  EXPECT_EQ(Frame("$PMGNCMD,END*3D\rX").code, 4);
  // A body past 100 characters is cut, but every byte counts in the sum.
  const std::string body = "$PMGNTRK," + std::string(150, '1');
  // The body has 159 characters: 9 of head and 150 ones. The sentence kept is the head and 91
  // ones, while the trailer was made from the whole body, so code 1 is possible only if the sum
  // ran on past the cut.
  const Framed longOne = Frame(MakeNmeaSentence(body));
  EXPECT_EQ(longOne.code, 1);
  EXPECT_EQ(longOne.sentence, body.substr(0, 100));
}

TEST(MagellanReaders, AnglesTimesAndVersions) {
  // Radians in one arc minute. The last two digits before the point are whole minutes and those
  // ahead of them degrees: 4728.123 is 47 degrees 28.123 minutes, 2848.123 minutes in all, about
  // 0.82849 rad.
  const double perMinute = 0.0002908882086657;
  EXPECT_NEAR(*ReadMagellanAngle(" 4728.123 "), (47 * 60 + 28.123) * perMinute, 1e-12);
  EXPECT_NEAR(*ReadMagellanAngle("17959.999"), (179 * 60 + 59.999) * perMinute, 1e-12);
  EXPECT_NEAR(*ReadMagellanAngle("0075"), 75 * perMinute, 1e-12) << "minutes are not checked";
  // An empty field, 180 degrees, a sign, a second point and a stray letter each give no value
  // instead of a partly read one.
  for (const char* bad : {"", "18000", "-100.0", "12.3.4", "12a"}) EXPECT_FALSE(ReadMagellanAngle(bad)) << bad;
  const auto t = ReadMagellanTime("120130.6");
  ASSERT_TRUE(t);
  // Whole seconds since midnight, here 43290; the fraction is kept apart, so rounding is left to
  // the caller.
  EXPECT_EQ(t->seconds, 12 * 3600 + 60 + 30);
  EXPECT_NEAR(t->fraction, 0.6, 1e-9);
  EXPECT_TRUE(ReadMagellanTime("235959"));
  // Minute 60 is refused here, although the angle reader lets 75 minutes through.
  EXPECT_FALSE(ReadMagellanTime("236000"));
  // Versions are compared as whole hundredths, which avoids floating point. Point and comma both
  // separate, missing decimals count as zeros, and a third decimal rounds: 3.135 is 313.5
  // hundredths and gives 314.
  EXPECT_EQ(ReadMagellanHundredths("3.14"), 314);
  EXPECT_EQ(ReadMagellanHundredths("3,10"), 310);
  EXPECT_EQ(ReadMagellanHundredths("3.135"), 314) << "half up";
  EXPECT_EQ(ReadMagellanHundredths("3.1"), 310);
  EXPECT_EQ(ReadMagellanHundredths("3"), 300);
  EXPECT_FALSE(ReadMagellanHundredths("v3.14"));
}

TEST(MagellanProduct, TheReplyAndWhatIsNoReply) {
  // The name is all that follows the third comma, so a comma inside it doesn't cut it short.
  const auto r = ParseMagellanProduct("$PMGNVER,24,3.14,SporTrak, Map");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->product, 24);
  EXPECT_EQ(r->version100, 314);
  EXPECT_EQ(r->name, "SporTrak, Map");
  EXPECT_EQ(MagellanProductLine(*r), "SporTrak, Map, SW 3.14");
  // An unreadable version still leaves a valid reply, with version 0; an unreadable product
  // number, as in the list below, refuses the whole reply.
  EXPECT_EQ(ParseMagellanProduct("$PMGNVER,24,beta,X")->version100, 0);
  for (const char* no : {"$PMGNVER,24,3.14", "$PMGNVER,x,3.14,A", "$PMGNTRK,24,3.14,A", "$PMGNVER"}) {
    EXPECT_FALSE(ParseMagellanProduct(no)) << no;
  }
}

TEST(MagellanTrackSentence, ThePointItStores) {
  // Altitude is stored in tenths of a metre, so 01234 M becomes 12340. The time 12:01:30.6 rounds
  // to second 31, and the date field reads day, month, year.
  const MagellanTrackSentence s =
      ParseMagellanTrackSentence("$PMGNTRK,4728.123,N,00833.456,E,01234,M,120130.6,A,,240715");
  ASSERT_EQ(s.code, 1);
  ASSERT_TRUE(s.stored);
  EXPECT_NEAR(s.point.latitude * 180.0 / 2147483648.0, 47 + 28.123 / 60, 1e-7);
  EXPECT_NEAR(s.point.longitude * 180.0 / 2147483648.0, 8 + 33.456 / 60, 1e-7);
  EXPECT_EQ(s.point.altitude, 12340);
  CalendarTime c = TrackTimeToCalendar(s.point.time);
  EXPECT_EQ(c.year, 2015);
  EXPECT_EQ(c.month, 7);
  EXPECT_EQ(c.day, 24);
  EXPECT_EQ(c.hour, 12);
  EXPECT_EQ(c.minute, 1);
  EXPECT_EQ(c.second, 31);
  // 1234 ft is 376.12 m, hence 3761 tenths.
  EXPECT_EQ(ParseMagellanTrackSentence("$PMGNTRK,4728.123,N,00833.456,E,01234,F,120130.6,A,,240715").point.altitude,
            3761);
  const MagellanTrackSentence south =
      ParseMagellanTrackSentence("$PMGNTRK,3330.000,S,07012.000,W,00000,M,000000,A,TRK1,010101");
  EXPECT_LT(south.point.latitude, 0);
  EXPECT_LT(south.point.longitude, 0);
}

TEST(MagellanTrackSentence, EveryCode) {
  // The stored flag is needed beside the code because code 1 also covers sentences that are passed
  // over without yielding a point.
  struct Case {
    const char* sentence;
    int code;
    bool stored;
  };
  // Zero is the end command, with or without a blank after the comma. Negative codes grow with the
  // depth of the failing field, and a missing field has a different code from an unreadable one: a
  // sentence ending after the altitude gives -13, an unknown unit -14. Both limits are inclusive:
  // 9000.000 is stored, and 17960.000 passes as 179 degrees 60 minutes, while 18000.000 fails on
  // its degrees.
  const Case cases[] = {
      {"$PMGNCMD,END", 0, false},
      {"$PMGNCMD, END", 0, false},
      {"$PMGNCMD,STOP", 1, false},
      {"$PMGNCMD", 1, false},
      {"$GPGGA,1,2,3", 1, false},
      {"$PMGNTRK,4728.123,N,00833.456,E,01234,M,120130.6,V,,240715", 1, false},
      {"$PMGNTRK,9000.000,N,00833.456,E,01234,M,120130.6,A,,240715", 1, true},
      {"$PMGNTRK,4728.123,N,17960.000,W,01234,M,120130.6,A,,240715", 1, true},
      {"$PMGNTRK", -1, false},
      {"$PMGNTRK,47x8.123,N,00833.456,E,01234,M,120130.6,A,,240715", -2, false},
      {"$PMGNTRK,9100.000,N,00833.456,E,01234,M,120130.6,A,,240715", -3, false},
      {"$PMGNTRK,4728.123", -4, false},
      {"$PMGNTRK,4728.123,Q,00833.456,E,01234,M,120130.6,A,,240715", -5, false},
      {"$PMGNTRK,4728.123,N", -6, false},
      {"$PMGNTRK,4728.123,N,18000.000,E,01234,M,120130.6,A,,240715", -7, false},
      {"$PMGNTRK,4728.123,N,00833.456", -9, false},
      {"$PMGNTRK,4728.123,N,00833.456,X,01234,M,120130.6,A,,240715", -10, false},
      {"$PMGNTRK,4728.123,N,00833.456,E", -11, false},
      {"$PMGNTRK,4728.123,N,00833.456,E,-1234,M,120130.6,A,,240715", -12, false},
      {"$PMGNTRK,4728.123,N,00833.456,E,01234", -13, false},
      {"$PMGNTRK,4728.123,N,00833.456,E,01234,K,120130.6,A,,240715", -14, false},
      {"$PMGNTRK,4728.123,N,00833.456,E,01234,M", -15, false},
      {"$PMGNTRK,4728.123,N,00833.456,E,01234,M,250000,A,,240715", -16, false},
      {"$PMGNTRK,4728.123,N,00833.456,E,01234,M,120130.6", -17, false},
      {"$PMGNTRK,4728.123,N,00833.456,E,01234,M,120130.6,A", -18, false},
      {"$PMGNTRK,4728.123,N,00833.456,E,01234,M,120130.6,A,", -19, false},
      {"$PMGNTRK,4728.123,N,00833.456,E,01234,M,120130.6,A,,24.07.15", -20, false},
      {"$PMGNTRK,4728.123,N,00833.456,E,01234,M,120130.6,A,,1240715", -21, false},
  };
  for (const Case& c : cases) {
    const MagellanTrackSentence s = ParseMagellanTrackSentence(c.sentence);
    EXPECT_EQ(s.code, c.code) << c.sentence;
    EXPECT_EQ(s.stored, c.stored) << c.sentence;
  }
}

TEST(MagellanWaypointSentence, FieldsAndCodes) {
  // The identifier is trimmed and put in upper case, and the colon and exclamation mark in the
  // comment become hyphens. Altitude here is in whole metres, unlike the tenths of a track point.
  const MagellanWaypointSentence s =
      ParseMagellanWaypointSentence("$PMGNWPL,3330.000,S,15112.500,E,0187,F, syd1 ,Harbour: north!,a");
  ASSERT_TRUE(s.stored);
  EXPECT_EQ(s.identifier, "SYD1");
  EXPECT_EQ(s.comment, "Harbour- north-");
  EXPECT_EQ(s.altitude, 57);  // 187 ft
  EXPECT_NEAR(s.position.lat * 180.0 / 2147483648.0, -33.5, 1e-7);
  EXPECT_EQ(ParseMagellanWaypointSentence("$PMGNWPL,3330.000,S,15112.500,E,0057,M,SYD").comment, "");
  struct Case {
    const char* sentence;
    int code;
  };
  // Up to -14 the codes match those of the track parser. A sentence that stops before the
  // identifier gives -15; an empty identifier, one of seven characters or one with an underscore
  // gives -16.
  const Case cases[] = {
      {"$PMGNCMD,END", 0},
      {"$PMGNTRK,3330.000,S,15112.500,E,0057,M,SYD", 1},
      {"$PMGNWPL,9100.000,S,15112.500,E,0057,M,SYD", -3},
      {"$PMGNWPL,3330.000,S,15112.500,E,x,M,SYD", -12},
      {"$PMGNWPL,3330.000,S,15112.500,E,0057", -13},
      {"$PMGNWPL,3330.000,S,15112.500,E,0057,Y,SYD", -14},
      {"$PMGNWPL,3330.000,S,15112.500,E,0057,M", -15},
      {"$PMGNWPL,3330.000,S,15112.500,E,0057,M,SYDNEY1", -16},
      {"$PMGNWPL,3330.000,S,15112.500,E,0057,M,SY_D", -16},
      {"$PMGNWPL,3330.000,S,15112.500,E,0057,M,", -16},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseMagellanWaypointSentence(c.sentence).code, c.code) << c.sentence;
}

TEST(MagellanWaypointUpload, TheSentenceAsSent) {
  // Degrees to the 32-bit angle unit, in which 2 to the power 31 stands for 180 degrees.
  const auto semi = [](double degrees) { return static_cast<std::int32_t>(std::lround(degrees * 2147483648.0 / 180.0)); };
  Waypoint w;
  w.latitude = semi(-33.5);
  w.longitude = semi(151 + 12.5 / 60);
  w.altitude = 57;
  w.SetIdentifier("SYD");
  w.SetComment("Harbour");
  const std::string sentence = MagellanWaypointUpload(w);
  EXPECT_EQ(sentence, MakeNmeaSentence("$PMGNWPL,3330.000,S,15112.500,E,0057,M,SYD,Harbour"));
  EXPECT_EQ(sentence.substr(sentence.size() - 2), "\r\n");
  w.latitude = semi(0.0000001);  // rounds to 0: not negative, so north
  // 59.9996 minutes round to 60.000 at three decimals, so the carry must reach the degrees: the
  // text is 18000.000, not 17960.000. The negative altitude below goes out as 0000.
  w.longitude = semi(-(179 + 59.9996 / 60));
  w.altitude = -5;
  const std::string far = MagellanWaypointUpload(w);
  EXPECT_NE(far.find("$PMGNWPL,0000.000,N,18000.000,W,0000,M,"), std::string::npos) << far;
}

}  // namespace
}  // namespace kx
