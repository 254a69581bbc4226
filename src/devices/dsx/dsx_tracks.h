#pragma once
// The DSX flight list and the download of one flight as IGC text.
#include <cstdint>
#include <string>
#include <vector>

#include "access/access_job.h"

namespace kx {

inline constexpr char kDsxTrackCaption[] = "Read GPS track log";
inline constexpr int kDsxMaxFlights = 100;

struct DsxFlight {
  int number = 0;   // what "F" + three digits asks for
  int records = 0;  // as the list gives it
};

// Reads the reply to "FL\r" byte by byte: lines of three digits, a blank,
// "recs n.", six digits, then a blank and any text, or the line's end.
// CR, LF and "#" between lines are passed over.
class DsxFlightListParser {
 public:
  // 0, or the code of the first fault (later bytes are then refused with
  // the same code): 1 a non-digit in the flight number, 2 no blank after
  // it, 3 a character that differs from "recs n.", 4 a non-digit among the
  // record digits, 5 neither blank nor line end after them, 6 a 101st
  // flight.
  int Push(std::uint8_t byte);
  const std::vector<DsxFlight>& Flights() const { return flights_; }

 private:
  enum State { kLineStart, kNumber, kBlank, kRecs, kRecords, kAfterRecords, kText };
  State state_ = kLineStart;
  int position_ = 0;
  DsxFlight current_;
  std::vector<DsxFlight> flights_;
  int error_ = 0;
};

// The rows of the track list, the last flight of the reply first:
// "%03d       %d" with its number and its records.
std::vector<std::string> DsxTrackListRows(const std::vector<DsxFlight>& flights);

// The job routine of the row (ReadTrack).
int DsxReadTrack(AccessJob& job);

}  // namespace kx
