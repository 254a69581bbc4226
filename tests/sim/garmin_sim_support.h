#pragma once
// What the Garmin simulator's tests share: the unit on a pseudo-terminal
// with a client on its line, a host that speaks to it, small flights.
#include "sim/garmin_protocol.h"
#include <stdlib.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "sim/flytec_files.h"
#include "sim/sim_client.h"

namespace kx::sim {

using simtest::SerialClient;

const std::string kTri = std::string(KESTRIX_TESTDATA_DIR) + "/igc/tri.igc";

struct Rig {
  explicit Rig(GarminUnit unit, WireConfig line = {}) : protocol(std::move(unit)) {
    line.expectBaud = 0;  // the referee leaves the speed as it finds it when it reopens
    wire = std::make_unique<Wire>(std::move(line), protocol);
    wire->Start();
  }
  ~Rig() { wire->Stop(); }
  GarminProtocol protocol;
  std::unique_ptr<Wire> wire;
};

// A host end of the link that sends what a test says and reads the frames
// that come back.
struct Host {
  explicit Host(const std::string& path) : line(path, SerialClient::Line{B9600, false}) {}
  void Send(std::uint8_t id, std::string_view data = {}) { line.Write(GarminFrame(id, data)); }
  void Ack(std::uint8_t id) { Send(kGarminAck, std::string{static_cast<char>(id), 0}); }
  std::vector<GarminPacket> Read(int quietMs = 200) {
    std::vector<GarminPacket> got;
    deframer.Feed(line.ReadUntilQuiet(quietMs), got);
    return got;
  }
  SerialClient line;
  GarminDeframer deframer;
};

inline std::string Ack(std::uint8_t id) { return std::string{static_cast<char>(id), 0}; }

inline GarminTrackLog SmallFlight(int n, std::int64_t start) {
  GarminTrackLog log{"small", {}};
  for (int i = 0; i < n; ++i) log.fixes.push_back({45.0 + i * 0.001, 6.0 - i * 0.002, 800.0 + i, start + i});
  return log;
}


}  // namespace kx::sim
