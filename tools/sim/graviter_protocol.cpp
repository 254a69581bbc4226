/*
 * Plays the Graviter's side of the wire from a memory laid once in the constructor. OnReceive
 * takes the bytes one at a time: each is a command for OnCommand, unless a "W" is open, when it
 * joins the nine digits that OnWrite applies. An acknowledged "T" opens writing until the next
 * session starts. mutex_ guards memory_ and writes_, which the public readers share with the
 * wire's thread; the parsing state stays outside it.
 */
#include "sim/graviter_protocol.h"

#include "sim/sim_error.h"

namespace kx::sim {

GraviterProtocol::GraviterProtocol(GraviterInstrument instrument) : instrument_(std::move(instrument)) {
  std::vector<std::vector<DigiflyFix>> flights;
  for (const Recording& r : instrument_.recordings) flights.push_back(ReadDigiflyIgc(r.igcText, r.name));
  memory_.Lay(flights, instrument_.emptyFlights, instrument_.layout);
  // Stops at 20 bytes, the field Name() reads back; a shorter name leaves the rest of the field as
  // Lay left it.
  for (std::size_t i = 0; i < instrument_.name.size() && i < 20; ++i) {
    memory_.Write(kGraviterNameFirst + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(instrument_.name[i]));
  }
}

std::string GraviterProtocol::Name() const {
  std::lock_guard lock(mutex_);
  return memory_.Bytes(kGraviterNameFirst, kGraviterNameFirst + 19);
}

std::vector<GraviterFlightPlace> GraviterProtocol::Flights() const {
  std::lock_guard lock(mutex_);
  return memory_.Flights();
}

std::string GraviterProtocol::Image() const {
  std::lock_guard lock(mutex_);
  return ImageLocked(false);
}

int GraviterProtocol::Writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

// The caller holds mutex_. The full reply is memory from 1696 to 131071, which is 129376 bytes,
// then '*', the check byte and CR LF, 129380 in all. The check is the XOR of the memory bytes
// without the first.
std::string GraviterProtocol::ImageLocked(bool badCheck) const {
  std::string image = memory_.Bytes(kGraviterImageFirst, kGraviterRingLast);
  if (instrument_.shortImage) image.resize(16);
  unsigned char check = 0;
  for (std::size_t i = 1; i < image.size(); ++i) check ^= static_cast<unsigned char>(image[i]);
  // XOR with a nonzero mask changes the check whatever its value was.
  if (badCheck) check ^= 0x5A;
  image.push_back('*');
  image.push_back(static_cast<char>(check));
  image += "\r\n";
  return image;
}

// noiseDone_ and memory_ are kept: the noise is asked for once per protocol object, and a written
// name outlives the session.
void GraviterProtocol::OnNewSession() {
  write_.clear();
  inWrite_ = false;
  writeOpen_ = false;
}

void GraviterProtocol::OnReceive(Link& link, std::string_view bytes, bool) {
  for (char c : bytes) {
    if (inWrite_) {
      if (c < '0' || c > '9') {
        link.Error("memory write with a non-digit: W" + write_ + c);
        inWrite_ = false;
        continue;
      }
      write_.push_back(c);
      if (write_.size() == 9) {
        inWrite_ = false;
        OnWrite(link, write_);
      }
      continue;
    }
    OnCommand(link, c);
  }
}

void GraviterProtocol::OnCommand(Link& link, char c) {
  switch (c) {
    case 'V': {
      link.Request("V");
      if (!noiseDone_) {
        noiseDone_ = true;
        link.SendNoiseOnce(" \r\n");
      }
      const std::string reply = instrument_.identification.value_or("GRAVITER " + instrument_.product + " " +
                                                              instrument_.firmware + " " + instrument_.serial + " 00");
      link.Send(reply + "\r\n");
      return;
    }
    case 'y': {
      link.Request("y");
      std::string image;
      {
        // The lock ends before the send, so a long transfer does not hold up the readers.
        const bool bad = link.NextFrameChecksumBad();
        std::lock_guard lock(mutex_);
        image = ImageLocked(bad);
      }
      link.Send(image, Traffic::kTrack);
      return;
    }
    case 'T':
      link.Request("T");
      if (instrument_.acknowledge) {
        writeOpen_ = true;
        link.Send(std::string(1, *instrument_.acknowledge));
      }
      return;
    case 'W':
      // The digits are still collected after the error, or they would be reported one by one as
      // unknown commands; OnWrite then drops the write.
      if (!writeOpen_) link.Error("memory write before T");
      inWrite_ = true;
      write_.clear();
      return;
    default:
      link.Error(std::string("unknown command byte ") + std::to_string(static_cast<unsigned char>(c)));
  }
}

// "W000208065" is address 208 and value 65, an 'A' as the name's first character. OnReceive passes
// nine decimal digits, so stoul finds a number in both parts.
void GraviterProtocol::OnWrite(Link& link, const std::string& digits) {
  link.Request("W" + digits);
  const unsigned long address = std::stoul(digits.substr(0, 6));
  const unsigned long value = std::stoul(digits.substr(6));
  // Three digits reach 999 and six reach 999999, so both numbers are checked before the narrowing
  // casts.
  if (value > 255) {
    link.Error("memory write of a value beyond a byte: W" + digits);
    return;
  }
  if (address >= kGraviterMemorySize) {
    link.Error("memory write beyond the memory: W" + digits);
    return;
  }
  if (!writeOpen_) return;
  std::lock_guard lock(mutex_);
  memory_.Write(static_cast<std::uint32_t>(address), static_cast<std::uint8_t>(value));
  ++writes_;
}

}  // namespace kx::sim
