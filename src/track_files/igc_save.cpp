/*
 * Carries the values of two IGC save dialogs from the settings through normalising and checking,
 * and back into the settings as the next starting values. The checks return a message text, and an
 * empty string means the values pass. CheckIgcParameters relies on fields already normalised by
 * NormalizeIgcParameters, while CheckRawIgcParameters normalises what it is given. The name
 * choices share one bit mask in the settings, and reading it lets the long name win over the short
 * one.
 */
#include "track_files/igc_save.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <new>

#include "core/files.h"
#include "track_files/igc_writer.h"
#include "ui/settings.h"
#include "ui/ui.h"

namespace kx {

namespace {

constexpr std::size_t kTextFieldMax = 80;
constexpr std::size_t kFlightNumberMax = 10;
constexpr std::size_t kRawFlightNumberMax = 7;
constexpr std::size_t kSerialMax = 3;
// These are bits of IgcSaveMask, so they must stay distinct powers of two: 5 means security record
// plus short name.
constexpr int kSaveMaskSecurity = 1;
constexpr int kSaveMaskLongName = 2;
constexpr int kSaveMaskShortName = 4;

constexpr char kSaveCaption[] = "Write IGC track log file";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The flight number checks both dialogs share; empty when the number is fine.
std::string CheckFlightNumber(std::string_view text) {
  if (text.empty()) return "Missing flight number";
  const auto v = ReadIgcFlightNumber(text);
  if (!v) return "Bad flight number input";
  // A signed entry such as -5 parses and is refused here, not as bad input. 35 is the highest
  // value IgcBase36Digit can show as one character.
  if (*v < 1 || *v > 35) return "Flight number out of range";
  return {};
}

}  // namespace

std::optional<long> ReadIgcFlightNumber(std::string_view s) {
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < s.size() && IsBlank(s[i])) ++i;
  };
  skipBlanks();
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
    skipBlanks();
  }
  const std::size_t digitsStart = i;
  long v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    // Once v passes 100000000, the next digit makes it 1000000000 and further digits keep it
    // there. The largest result, 100000000 * 10 + 9, still fits a 32-bit long, and so does its
    // negative.
    v = v > 100000000L ? 1000000000L : v * 10 + (s[i] - '0');  // saturates, out of every range
    ++i;
  }
  // Empty text, blanks alone or a lone sign end here, so a returned 0 means a zero was typed.
  if (i == digitsStart) return std::nullopt;
  skipBlanks();
  if (i != s.size()) return std::nullopt;
  return negative ? -v : v;
}

std::string NormalizeIgcField(std::string_view text, std::size_t max) {
  std::string r;
  bool pendingBlank = false;
  for (const char c : text) {
    if (IsBlank(c)) {
      // Leading blanks never become pending, and a trailing run stays pending without being
      // written. The limit then applies to the collapsed text, so removed blanks do not use it up.
      pendingBlank = !r.empty();
      continue;
    }
    if (pendingBlank) r.push_back(' ');
    pendingBlank = false;
    r.push_back(c);
  }
  return CutUtf8(r, max);
}

IgcParameters IgcParametersFromSettings(const Settings& s) {
  IgcParameters p;
  p.pilot = s.IgcPilotName;
  p.flightNumber = s.IgcFlightNo;
  p.frSerial = s.IgcContestId;
  p.gliderType = s.IgcGliderType;
  p.gliderId = s.IgcGliderId;
  p.site = s.IgcSite;
  p.competitionClass = s.IgcClass;
  p.longName = (s.IgcSaveMask & kSaveMaskLongName) != 0;
  // A stored mask of 6 has both name bits set and yields the long name alone.
  p.shortName = !p.longName && (s.IgcSaveMask & kSaveMaskShortName) != 0;
  p.addEnl = s.IgcAddEnl != 0;
  return p;
}

IgcParameters NormalizeIgcParameters(const IgcParameters& t) {
  IgcParameters p = t;
  p.pilot = NormalizeIgcField(t.pilot, kTextFieldMax);
  p.flightNumber = NormalizeIgcField(t.flightNumber, kFlightNumberMax);
  p.frSerial = NormalizeIgcField(t.frSerial, kSerialMax);
  p.gliderType = NormalizeIgcField(t.gliderType, kTextFieldMax);
  p.gliderId = NormalizeIgcField(t.gliderId, kTextFieldMax);
  p.site = NormalizeIgcField(t.site, kTextFieldMax);
  p.competitionClass = NormalizeIgcField(t.competitionClass, kTextFieldMax);
  if (p.longName) p.shortName = false;
  return p;
}

std::string CheckIgcParameters(const IgcParameters& p) {
  if (p.pilot.empty()) return "Missing pilot name";
  if (std::string m = CheckFlightNumber(p.flightNumber); !m.empty()) return m;
  if (p.frSerial.empty()) return "Missing FR serial number";
  // Normalising cuts the serial to three bytes, so a passing serial has exactly three ASCII
  // letters or digits.
  if (p.frSerial.size() < 3) return "FR serial number string too short";
  for (const char c : p.frSerial)
    if (!IsAlnum(c)) return "FR serial number not alpha-numeric";
  return {};
}

bool ConfirmIgcPositions(Ui& ui, std::size_t count) {
  if (count == 0) {
    ui.ShowError("No position(s) selected", kSaveCaption);
    return false;
  }
  if (count == 1) return ui.AskOkCancel("Only one position selected, continue ?", kSaveCaption) == kIdOk;
  return true;
}

void StoreIgcParameters(const IgcParameters& p, Settings& s) {
  s.IgcPilotName = p.pilot;
  s.IgcFlightNo = p.flightNumber;
  s.IgcContestId = p.frSerial;
  s.IgcGliderType = p.gliderType;
  s.IgcGliderId = p.gliderId;
  s.IgcSite = p.site;
  s.IgcClass = p.competitionClass;
  // The mask is rebuilt from nothing, so a long name gives 3 and no name choice gives 1.
  s.IgcSaveMask = kSaveMaskSecurity | (p.longName ? kSaveMaskLongName : 0) | (p.shortName ? kSaveMaskShortName : 0);
  s.IgcAddEnl = p.addEnl ? 1 : 0;
}

void StoreRawIgcSaveParameters(const std::string& flightNumber, bool longName, bool shortName, Settings& s) {
  s.IgcFlightNo = flightNumber;
  // Clears both name bits before setting the new ones: 5 saved with a long name becomes 1, then 3.
  s.IgcSaveMask = (s.IgcSaveMask & ~(kSaveMaskLongName | kSaveMaskShortName)) | (longName ? kSaveMaskLongName : 0) |
                  (shortName ? kSaveMaskShortName : 0);
}

RawIgcSaveParameters RawIgcSaveParametersFromSettings(const Settings& s) {
  RawIgcSaveParameters p;
  p.flightNumber = s.IgcFlightNo;
  p.longName = (s.IgcSaveMask & kSaveMaskLongName) != 0;
  p.shortName = !p.longName && (s.IgcSaveMask & kSaveMaskShortName) != 0;
  return p;
}

std::string CheckRawIgcParameters(const RawIgcSaveParameters& typed) {
  // The first cut precedes normalising, so typed blanks count towards the seven bytes here.
  return CheckFlightNumber(NormalizeIgcField(typed.flightNumber.substr(0, kRawFlightNumberMax), kRawFlightNumberMax));
}

}  // namespace kx
