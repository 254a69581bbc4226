/*
 * Checks how the G record of an IGC file is computed, configured and verified. A running CRC
 * register over the digested text is folded with a pad byte and a 64-entry bit permutation into 16
 * hex characters, and the tests recompute this independently. The key can be overridden from
 * settings, one value at a time, with the built-in value kept where an entry is refused. Files
 * signed by WriteIgcText are then edited in many ways, to pin down which lines the digest covers
 * and which key verifies them.
 */
#include "track_files/igc_security.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>

#include "track_files/igc_writer.h"
#include "track_files/track_files_test_support.h"
#include "ui/scripted_ui.h"
#include "ui/settings.h"

namespace kx {
namespace {

// Bit by bit, the way the polynomial is defined, to check the table form.
std::uint32_t ReferenceCrc(std::uint32_t reg, std::string_view bytes) {
  // The register goes in and out as it is, without inversion, so calls can be chained. The cast to
  // unsigned char matters: a negative char would extend its sign and disturb the upper 24 bits of
  // the register.
  for (const char ch : bytes) {
    reg ^= static_cast<unsigned char>(ch);
    for (int k = 0; k < 8; ++k) reg = (reg >> 1) ^ ((reg & 1u) ? 0xEDB88320u : 0u);
  }
  return reg;
}

// The array holds exactly 16 characters and no terminator, so the length has to be passed along.
std::string Hex(const std::array<char, 16>& g) { return std::string(g.data(), g.size()); }

// Makes a key whose effect can be worked out by hand: the table either leaves bit i where it is or
// pairs it with bit 63 - i.
IgcSecurityKey TestKey(std::uint8_t pad, bool reversed) {
  IgcSecurityKey k;
  k.padByte = pad;
  for (int i = 0; i < 64; ++i) k.permutation[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(reversed ? 63 - i : i);
  return k;
}

bool SameKey(const IgcSecurityKey& a, const IgcSecurityKey& b) {
  return a.padByte == b.padByte && a.permutation == b.permutation;
}

TEST(IgcDigest, IsTheIeeeCrcWithoutFinalInversion) {
  // 0xCBF43926 is the well-known CRC-32 check value for these nine digits. It comes out only when
  // the register starts with all bits set, and the inversion done here is the step the digest
  // itself leaves out.
  EXPECT_EQ(IgcDigestUpdate(kIgcDigestStart, "123456789") ^ 0xFFFFFFFFu, 0xCBF43926u);
  const std::string text = "AXKT \r\nHFDTE010120\r\n\x00\xff\x80 mixed bytes";
  EXPECT_EQ(IgcDigestUpdate(kIgcDigestStart, text), ReferenceCrc(kIgcDigestStart, text));
  // Starts from an arbitrary register and feeds single bytes, to show that the result depends only
  // on the register and the bytes, not on how the text is divided.
  std::uint32_t r = 0x12345678u;
  for (const char c : text) r = IgcDigestByte(r, static_cast<unsigned char>(c));
  EXPECT_EQ(r, ReferenceCrc(0x12345678u, text));
}

// Rebuilds the record in steps. The pad byte is run through the register to give r1; the four
// bytes of r1, then four pad bytes, are run through a fresh register to give s. The record is the
// 64-bit block of s and r1 after the permutation, printed in hex.
TEST(IgcSecurityRecord, FoldsTheRegisterWithPadAndPermutation) {
  for (const std::uint32_t reg : {0u, 0xFFFFFFFFu, 0x89ABCDEFu, 0x00010203u}) {
    for (const std::uint8_t pad : {std::uint8_t{0}, std::uint8_t{0x5A}, std::uint8_t{255}}) {
      const std::uint32_t r1 = ReferenceCrc(reg, std::string(1, static_cast<char>(pad)));
      // Written out by shifts, so the highest byte goes first whatever the byte order of the
      // machine. Another order would give another s.
      const char r1Bytes[] = {static_cast<char>(r1 >> 24), static_cast<char>(r1 >> 16), static_cast<char>(r1 >> 8),
                              static_cast<char>(r1)};
      const std::uint32_t s = ReferenceCrc(ReferenceCrc(kIgcDigestStart, std::string_view(r1Bytes, 4)),
                                           std::string(4, static_cast<char>(pad)));
      // Identity: output bytes 7..0 are S then R1, most significant first.
      char expected[17];
      // Sixteen hex digits and the terminator fill the 17 characters exactly. The zero padding
      // keeps leading zeros, which the record needs for its fixed width.
      std::snprintf(expected, sizeof expected, "%08X%08X", s, r1);
      EXPECT_EQ(Hex(MakeIgcSecurityRecord(reg, TestKey(pad, false))), expected);
      // Reversed table: the 64-bit block comes out bit-reversed.
      const std::uint64_t block = (std::uint64_t{s} << 32) | r1;
      std::uint64_t rev = 0;
      // Bit 0 of the block, the lowest of r1, ends up as bit 63, so it decides the first hex
      // digit.
      for (int b = 0; b < 64; ++b) rev |= ((block >> b) & 1u) << (63 - b);
      std::snprintf(expected, sizeof expected, "%016llX", static_cast<unsigned long long>(rev));
      EXPECT_EQ(Hex(MakeIgcSecurityRecord(reg, TestKey(pad, true))), expected);
    }
  }
}

// A permutation is taken only when it names each of 0 to 63 once, in plain decimal. Most refused
// texts are the identity list with one defect, so each shows a single rule at work: 1 in place of
// 0 has the right count and range and fails only as a duplicate.
TEST(IgcSecurityKey, SettingsValuesAreCheckedWholly) {
  std::string identity;
  for (int i = 0; i < 64; ++i) identity += (i ? "," : "") + std::to_string(i);
  std::string spaced;
  // Puts spaces on both sides of the commas and one at the end, all of which must be ignored. The
  // list runs downwards, so its first entry is 63.
  for (int i = 63; i >= 0; --i) spaced += std::to_string(i) + (i ? " , " : " ");
  const auto perm = [](std::string_view t) { return ParseIgcBitPermutation(t).has_value(); };
  EXPECT_TRUE(perm(identity));
  EXPECT_TRUE(perm(spaced));
  EXPECT_EQ((*ParseIgcBitPermutation(spaced))[0], 63);
  const std::string bad[] = {
      "",
      identity.substr(0, identity.rfind(',')),          // 63 entries
      identity + ",0",                                    // 65 entries
      "1," + identity.substr(identity.find(',') + 1),   // 1 twice, 0 missing
      identity.substr(0, identity.rfind(',')) + ",64",  // out of range
      identity.substr(0, identity.rfind(',')) + ",-63",
      identity.substr(0, identity.rfind(',')) + ",6x",
      identity + ",",
      "0x0," + identity.substr(identity.find(',') + 1),
  };
  for (const auto& b : bad) EXPECT_FALSE(perm(b)) << b;

  struct Pad {
    const char* text;
    int value;  // -1: refused
  } pads[] = {{"0", 0}, {"255", 255}, {" 17 ", 17}, {"256", -1}, {"-1", -1}, {"", -1},
              {"0x10", -1}, {"1.5", -1}, {"abc", -1}, {"99999999999", -1}};
  for (const auto& p : pads) {
    const auto v = ParseIgcPadByte(p.text);
    // A pad byte is 0 to 255, so -1 cannot be mistaken for a valid result.
    EXPECT_EQ(v ? *v : -1, p.value) << p.text;
  }
}

// The two settings are judged apart. With a pad of 300 and a good permutation, the built-in pad
// stays but the new permutation is used, and one warning is shown.
TEST(IgcSecurityKey, OverrideValueByValueAndRefuseBadOnesQuietly) {
  const IgcSecurityKey& builtIn = BuiltInIgcSecurityKey();
  {
    ScriptedUi ui;
    EXPECT_TRUE(SameKey(IgcSecurityKeyFromSettings(Settings::Defaults(), ui), builtIn));
    // Settings without overrides are the normal case and must leave no trace in the ui.
    EXPECT_TRUE(ui.Records().empty());
  }
  std::string reversed;
  for (int i = 63; i >= 0; --i) reversed += std::to_string(i) + (i ? "," : "");
  {
    Settings s = Settings::Defaults();
    s.groups["keys"]["IgcPadByte"] = "7";
    s.groups["keys"]["IgcBitPermutation"] = reversed;
    ScriptedUi ui;
    EXPECT_TRUE(SameKey(IgcSecurityKeyFromSettings(s, ui), TestKey(7, true)));
    EXPECT_TRUE(ui.Records().empty());
  }
  {
    Settings s = Settings::Defaults();
    s.groups["keys"]["IgcPadByte"] = "300";
    s.groups["keys"]["IgcBitPermutation"] = reversed;
    ScriptedUi ui;
    const IgcSecurityKey k = IgcSecurityKeyFromSettings(s, ui);
    EXPECT_EQ(k.padByte, builtIn.padByte);
    // Only the table of this test key is compared; its pad of 0 plays no part.
    EXPECT_TRUE(k.permutation == TestKey(0, true).permutation);
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].kind, "warning");
    EXPECT_EQ(ui.Boxes()[0].text.find("300"), std::string::npos) << "a key value is never shown";
  }
  {
    Settings s = Settings::Defaults();
    s.groups["keys"]["IgcBitPermutation"] = "1,2,3";
    ScriptedUi ui;
    EXPECT_TRUE(SameKey(IgcSecurityKeyFromSettings(s, ui), builtIn));
    ASSERT_EQ(ui.Boxes().size(), 1u);
    // The same rule holds for the permutation: the warning must not quote any of it.
    EXPECT_EQ(ui.Boxes()[0].text.find("1,2"), std::string::npos);
  }
}

// A signed file of a few fixes, with ENL so it has an I record.
std::string SignedFile(const IgcSecurityKey* key = nullptr) {
  const auto pts = testing::GridTrack(4, CalendarToTrackTime(testing::Cal(2020, 5, 6, 10)));
  IgcWriteOptions o;
  o.gRecordAllowed = 1;
  o.wantG = true;
  o.addEnl = true;
  o.pilot = "Pilot";
  o.frSerial = "AB1";
  o.instrumentText = "Instrument";
  o.downloaded = testing::Cal(2020, 5, 6, 18);
  o.key = key;
  return WriteIgcText(pts, o);
}

TEST(IgcVerify, WrittenFilePassesAndEveryDigestedCharacterMatters) {
  const IgcSecurityKey& key = BuiltInIgcSecurityKey();
  const std::string text = SignedFile();
  ASSERT_EQ(VerifyIgcSecurity(text, key), IgcSecurityCheck::Passed);

  std::size_t changed = 0;
  std::size_t lineStart = 0;
  while (lineStart < text.size()) {
    // The loop relies on the writer ending each line in CR LF. The last - 1 below keeps the CR out
    // of the line, and the edits stop before it too.
    const std::size_t lf = text.find('\n', lineStart);
    const std::string_view line = std::string_view(text).substr(lineStart, lf - lineStart - 1);
    const bool digested = line[0] == 'A' || line[0] == 'B' || line[0] == 'I' || line.substr(0, 5) == "HFDTE" ||
                          line.substr(0, 4) == "LXKT";
    if (digested) {
      for (std::size_t i = lineStart; i < lf - 1; ++i) {
        std::string edited = text;
        // A 5 becomes 6 and anything else becomes 5, so the text differs each time while its
        // length stays the same.
        edited[i] = edited[i] == '5' ? '6' : '5';
        ASSERT_EQ(VerifyIgcSecurity(edited, key), IgcSecurityCheck::Failed) << line << " at " << i - lineStart;
        ++changed;
      }
    }
    lineStart = lf + 1;
  }
  // Guards against a filter that matches too little. The four fixes alone give 4 * 38 = 152
  // characters, so the other digested lines must contribute as well.
  EXPECT_GT(changed, 200u);
}

// Sorts edits into those the check must notice and those it must ignore. Header lines other than
// the date may change, and an L record of another source is skipped, but an unknown record fails.
// A blank line fails after the A record and passes among the later headers or after the G record.
TEST(IgcVerify, EditsAroundTheRecords) {
  const IgcSecurityKey& key = BuiltInIgcSecurityKey();
  const std::string text = SignedFile();
  // Reports a search text that is not found. Otherwise the unedited file would be checked, and a
  // case that expects Passed would prove nothing.
  const auto replace = [&](std::string_view from, std::string_view to) {
    std::string t = text;
    const auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  };
  // Index of the letter G itself, so cutting there keeps the line end before it.
  const std::size_t g = text.rfind("\r\nG") + 2;
  struct Case {
    const char* what;
    std::string text;
    IgcSecurityCheck expected;
  } cases[] = {
      {"pilot edited", replace("HOPLTPILOT: Pilot", "HOPLTPILOT: Somebody Else Entirely"), IgcSecurityCheck::Passed},
      {"site emptied", replace("HOSITSite: \r\n", "HOSITSite:\r\n\r\n"), IgcSecurityCheck::Passed},
      {"header line added", replace("HODTM", "HOXYZ anything\r\nHODTM"), IgcSecurityCheck::Passed},
      {"blank line after the A record", replace("\r\nHFDTE", "\r\n\r\nHFDTE"), IgcSecurityCheck::Failed},
      {"G record removed", text.substr(0, g), IgcSecurityCheck::NoRecord},
      {"text after the G record", text + "LXKT later\r\n", IgcSecurityCheck::Failed},
      {"blank lines after the G record", text + "\r\n\n", IgcSecurityCheck::Passed},
      {"G record without its line end", text.substr(0, text.size() - 2), IgcSecurityCheck::Passed},
      {"G record in lower case", text.substr(0, g) + "g" + text.substr(g + 1), IgcSecurityCheck::Failed},
      {"G record cut short", text.substr(0, g + 10), IgcSecurityCheck::Failed},
      {"lines ending in LF alone", [&] {
         std::string t;
         for (const char c : text)
           if (c != '\r') t.push_back(c);
         return t;
       }(), IgcSecurityCheck::Failed},
      {"last fix line cut", text.substr(0, text.find("LXKT") - 1), IgcSecurityCheck::Failed},
      {"foreign record", replace("LXKT Kestrix", "C0000 task\r\nLXKT Kestrix"), IgcSecurityCheck::Failed},
      {"other L record skipped", replace("LXKT Kestrix", "LPLT note\r\nLXKT Kestrix"), IgcSecurityCheck::Passed},
      {"empty", "", IgcSecurityCheck::NoRecord},
  };
  for (const auto& c : cases) EXPECT_EQ(VerifyIgcSecurity(c.text, key), c.expected) << c.what;
}

TEST(IgcVerify, OnlyTheSigningKeyVerifies) {
  const IgcSecurityKey other = TestKey(3, true);
  const std::string text = SignedFile(&other);
  EXPECT_EQ(VerifyIgcSecurity(text, other), IgcSecurityCheck::Passed);
  EXPECT_EQ(VerifyIgcSecurity(text, BuiltInIgcSecurityKey()), IgcSecurityCheck::Failed);
  IgcSecurityKey padOnly = other;
  // The permutation stays the same, so this shows that the pad byte alone is enough to change the
  // record.
  padOnly.padByte = 4;
  EXPECT_EQ(VerifyIgcSecurity(text, padOnly), IgcSecurityCheck::Failed);
}

}  // namespace
}  // namespace kx
