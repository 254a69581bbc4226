#pragma once
// What a simulated Graviter holds: 128 KiB of memory whose ring from 1700
// to 131071 keeps the flights as a linked list of records, their positions
// bit-packed as small deltas where they fit. Its own encoder: nothing of
// the program's decoder is shared.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/digifly_memory.h"  // DigiflyFix and its IGC reader

namespace kx::sim {

inline constexpr std::uint32_t kGraviterMemorySize = 131072;
inline constexpr std::uint32_t kGraviterImageFirst = 1696;
inline constexpr std::uint32_t kGraviterRingFirst = 1700;
inline constexpr std::uint32_t kGraviterRingLast = 131071;
inline constexpr std::uint32_t kGraviterRingSize = kGraviterRingLast - kGraviterRingFirst + 1;
inline constexpr std::uint32_t kGraviterEndMark = 0xFFFFFF;
inline constexpr std::uint32_t kGraviterNameFirst = 208;

// A flight start: date and time of day (the date's year has four digits).
struct GraviterStart {
  int year = 2021, month = 7, day = 4, hour = 10, minute = 30;
};

// How the flights are laid and what goes wrong in them.
struct GraviterLayout {
  std::uint32_t firstFlight = kGraviterRingFirst;  // where the first record begins
  bool repeatRecords = false;  // every position record twice (the program keeps one point)
  int firstDayByte = -1;       // the first flight's day byte instead of its own
  bool listLoops = false;      // the last flight points back to the first instead of the end mark
};

// Where a flight lies once laid.
struct GraviterFlightPlace {
  std::uint32_t at = 0;     // its record
  std::uint32_t next = 0;   // the record after it
  int records = 0;          // position records in it
  int points = 0;           // those that are fixes
};

class GraviterMemory {
 public:
  GraviterMemory();
  // Lays the flights (fixes from the IGC files) and then the flights
  // without positions one after the other, ends the list and sets the first
  // pointer. Throws SimError when they do not fit.
  void Lay(const std::vector<std::vector<DigiflyFix>>& flights, const std::vector<GraviterStart>& empty,
           const GraviterLayout& layout);

  const std::vector<GraviterFlightPlace>& Flights() const { return places_; }
  // Addresses first to last (inclusive), no wrap.
  std::string Bytes(std::uint32_t first, std::uint32_t last) const;
  void Write(std::uint32_t address, std::uint8_t byte);

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<GraviterFlightPlace> places_;
};

}  // namespace kx::sim
