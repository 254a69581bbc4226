/*
 * Converts competition settings to working values and back, and builds the names under which
 * competition flights are saved. One helper composes a name twice, once with the pilot's name made
 * fit for a file name and once with it unchanged; file paths come from the first form and report
 * lines from the second. The length check is meant to run on a finished base name, before an
 * extension is added.
 */
#include "competition/competition_names.h"

#include <cstdio>


namespace kx {

namespace {

constexpr std::size_t kReportNameLimit = 261;  // characters of "File \"" and the base name
constexpr std::size_t kFileNameBytesMax = 255;  // one name in a Linux folder
constexpr std::size_t kExtensionLength = 4;     // ".igc", ".kml"

// Characters as a wide-character name counts them; bytes that are not
// UTF-8 count one each.
std::size_t WideLength(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    // Continuation bytes are skipped and a four-byte lead counts twice, as a surrogate pair does:
    // "é" (two bytes) gives 1, an emoji of four bytes gives 2.
    if ((c & 0xC0) != 0x80) ++n;
    if (c >= 0xF0) ++n;
  }
  return n;
}

std::string NamePart(std::string_view folder, std::string_view pilotPart, const SelectedPilot& pilot,
                     const CalendarTime& utc) {
  std::string out(folder);
  // "/comp" and "/comp/" lead to the same path.
  if (!out.empty() && out.back() != '/') out += '/';
  if (pilotPart.empty()) {
    out += "[pilot name].";
  } else {
    out += pilotPart;
    out += '.';
  }
  char time[40];
  std::snprintf(time, sizeof time, "%d%02d%02d-%02d%02d%02d.", utc.year, utc.month, utc.day, utc.hour, utc.minute,
                utc.second);
  out += time;
  // Only negative ids count as missing; 0 is written as a number.
  out += pilot.civlId >= 0 ? std::to_string(pilot.civlId) + "." : std::string("[CIVLID].");
  out += pilot.competitionId >= 0 ? std::to_string(pilot.competitionId) : std::string("[COMPID]");
  return out;
}

const char* Extension(CompetitionFile file) { return file == CompetitionFile::Igc ? ".igc" : ".kml"; }

}  // namespace

CompetitionState LoadCompetitionState(const Settings& s) {
  CompetitionState c;
  c.mode = s.CompMode != 0;
  c.folder = s.CompDir;
  c.timeStart = static_cast<TrackTime>(s.CompTimeStart);
  c.timeStop = static_cast<TrackTime>(s.CompTimeStop);
  c.compSpecial = s.CompSpecial != 0;
  c.addIgcToOutput = s.AddIgcToCompOut != 0;
  c.withNnn = s.CompWptNNN != 0;
  return c;
}

// Flags are stored as 0 or 1, so a setting that was loaded as 5 comes back as 1.
void StoreCompetitionState(const CompetitionState& c, Settings& s) {
  s.CompMode = c.mode ? 1 : 0;
  s.CompDir = c.folder;
  s.CompTimeStart = static_cast<std::int32_t>(c.timeStart);
  s.CompTimeStop = static_cast<std::int32_t>(c.timeStop);
  s.CompSpecial = c.compSpecial ? 1 : 0;
  s.AddIgcToCompOut = c.addIgcToOutput ? 1 : 0;
  s.CompWptNNN = c.withNnn ? 1 : 0;
}

// Replaces byte for byte, so the length stays the same and UTF-8 letters pass unchanged. "../A/B"
// first becomes ".._A_B" and then "_._A_B". An empty name stays empty and gets the "[pilot name]"
// placeholder in NamePart.
std::string SafePilotFileName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || u < 0x20 || u == 0x7F) c = '_';
  }
  // "." and ".." would name folders, and a leading dot hides the file.
  if (!out.empty() && out.front() == '.') out.front() = '_';
  return out;
}

CompetitionBaseName MakeCompetitionBaseName(std::string_view folder, const SelectedPilot& pilot,
                                            const CalendarTime& utc) {
  CompetitionBaseName n;
  n.path = NamePart(folder, SafePilotFileName(pilot.name), pilot, utc);
  n.reported = NamePart(folder, pilot.name, pilot, utc);
  return n;
}

// The clock is read once, so the path and the reported name carry the same second.
CompetitionBaseName MakeCompetitionBaseName(std::string_view folder, const SelectedPilot& pilot,
                                            const Clock& clock) {
  return MakeCompetitionBaseName(folder, pilot, clock.UtcCalendar());
}

bool CompetitionBaseNameTooLong(const CompetitionBaseName& name) {
  // The 6 is the length of "File \"", so a path of 254 characters passes and one of 255 does not.
  if (6 + WideLength(name.path) >= kReportNameLimit) return true;
  const std::size_t slash = name.path.rfind('/');
  // This limit counts bytes of the last path part: 251 plus the extension just fits. A name of 130
  // Cyrillic letters passes the character test but takes 260 bytes and fails here.
  const std::size_t own = slash == std::string::npos ? name.path.size() : name.path.size() - slash - 1;
  return own + kExtensionLength > kFileNameBytesMax;
}

int CheckCompetitionBaseName(Ui& ui, const CompetitionBaseName& name) {
  if (!CompetitionBaseNameTooLong(name)) return 0;
  ui.ShowError("Too long filename", kCompetitionSaveCaption);
  return -1;
}

std::string CompetitionReportLine(const CompetitionBaseName& name, CompetitionFile file,
                                  CompetitionOutcome outcome) {
  std::string line = "File \"" + name.reported + Extension(file) + "\"";
  line += outcome == CompetitionOutcome::Written ? " written" : " already processed";
  return line;
}

std::string CompetitionFilePath(const CompetitionBaseName& name, CompetitionFile file) {
  return name.path + Extension(file);
}

void SendCompetitionReport(NotifySink* sink, std::string_view line) {
  if (sink) sink->Send(line);
}

}  // namespace kx
