#pragma once
// The XC Trainer and the Top Navigator: instruments that send their log or
// their waypoints on their own once the pilot starts the transfer (here a
// number of seconds after the program opened the line), and that take
// waypoints as 31-byte records at any time. Written from the protocols,
// apart from the program's routines.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sim/flytec_protocol.h"
#include "sim/wire.h"

namespace kx::sim {

inline constexpr unsigned kXctTrackBaud = 57600;
inline constexpr unsigned kTopNavBaud = 9600;

// One fix of a recorded flight.
struct XctFix {
  std::int64_t time = 0;  // seconds since 2000-01-01 00:00 UTC
  double latitude = 0, longitude = 0;  // degrees
  int pressure = 0, gnss = 0;          // metres
};
// The B records of an IGC file with its date. Throws SimError.
std::vector<XctFix> ReadIgcFixes(std::string_view text, const std::string& what);

struct XctInstrument {
  bool topNav = false;     // the Top Navigator; else the XC Trainer
  bool mxp = false;        // the MXP log; else TNCM
  enum class Push { kTrack, kWaypoints, kNothing } push = Push::kTrack;
  double pushAfter = 1;    // seconds after the line opened
  std::vector<XctFix> fixes;
  std::vector<SimWaypoint> waypoints;
  std::string receivedFile;     // uploads as GPX, replaced after each record
  std::uint32_t serial = 0x1234;
  std::string firmware = "2105";  // the four version characters of the MXP header
  int format = -1;              // record format; -1: 2 for MXP, 1 for TNCM
  std::int32_t utcOffset = 0;   // the Top Navigator's local time minus UTC
  // Faults of the protocol itself.
  std::size_t stopAfter = 0;    // MXP: positions sent before it stops (0: all announced)
  bool hour24 = false;          // MXP: a start at 00:xx is written as hour 24 of the day before
  std::size_t garble = 0;       // TNCM: this position line (from 1) comes garbled
  std::size_t shortGap = 0;     // TNCM: this block's successor starts 20 s after it
  bool noEof = false;           // TNCM / Top Navigator waypoints: no "@EOF"
  bool waitForOk = true;        // waypoints: each record or line waits for "@@OK"
};

class XctProtocol final : public Protocol {
 public:
  explicit XctProtocol(XctInstrument instrument);

  // What the instrument pushes (before faults of the wire).
  std::string MxpText() const;
  std::string TncmText() const;
  std::vector<std::string> WaypointItems() const;  // records or lines, each sent whole
  std::size_t OkCount() const;                     // "@@OK" answers received
  std::vector<SimWaypoint> UploadedWaypoints() const;

  void OnNewSession() override;
  void OnReceive(Link& link, std::string_view bytes, bool afterXon) override;
  double OnLineOpen(Link& link, double secondsOpen) override;

 private:
  void SendNextItem(Link& link);
  void TakeUploadByte(Link& link, std::uint8_t byte);

  XctInstrument instrument_;
  // Session state.
  bool pushed_ = false;
  std::vector<std::string> items_;
  std::size_t nextItem_ = 0;
  std::string okBuffer_;
  std::string record_;
  mutable std::mutex mutex_;
  std::size_t oks_ = 0;
  std::vector<SimWaypoint> uploaded_;
};

}  // namespace kx::sim
