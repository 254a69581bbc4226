/*
 * Decodes a binary track log held in memory, and reads the one that belongs to an unattended job.
 * The decoder settles size, count, zone and checksums before it converts a single point, so the
 * word reads in its point loop need no bounds checks of their own. Each point then goes from UTM
 * through radians to semicircles. The job function adds the file access and turns a failure into a
 * message on the Ui and an empty result.
 */
#include "track_files/old_logbook.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>

#include "core/coordinates.h"
#include "core/files.h"
#include "ui/ui.h"

namespace kx {

namespace {

constexpr std::size_t kHeaderBytes = 16;
constexpr const char* kJobCaption = "Reading .dat log file";

TrackFileRead Fail(std::string message) {
  TrackFileRead r;
  r.error = std::move(message);
  r.caption = kOldLogbookReadCaption;
  return r;
}

// Big-endian, with no bounds check: the caller must know that the word lies inside the data. The
// casts to unsigned char keep a byte of 0x80 or more from being sign-extended into the higher
// bits.
std::uint32_t WordAt(std::string_view d, std::size_t word) {
  const std::size_t at = word * 4;
  return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 3]));
}

std::size_t WordsPerPoint(std::string_view d) { return d[4] == 0 ? 3 : 4; }

// Words of the file without the validation word: the header, the points
// and the sum word. Zero when the count does not fit any file.
std::uint64_t BodyWords(std::string_view d) {
  // Four header words and the sum word make the 5. The product is taken in 64 bits, so a huge
  // count cannot wrap round to a size that happens to match.
  return 5 + std::uint64_t{WordAt(d, 2)} * WordsPerPoint(d);
}

// Ten points of three words give a body of 35 words, so files of 140 and 144 bytes both agree.
bool SizeAgrees(std::string_view d) {
  const std::uint64_t words = d.size() / 4;
  const std::uint64_t body = BodyWords(d);
  return words == body || words == body + 1;
}

// H = 2H + bit for every bit, most significant first, kept below the modulus.
std::uint32_t ValidationHash(std::string_view d, std::size_t words) {
  std::uint64_t h = 0;
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint32_t v = WordAt(d, w);
    for (int bit = 31; bit >= 0; --bit) {
      h = 2 * h + ((v >> bit) & 1u);
      // h is below the modulus before each step, so 2h + 1 is below twice the modulus and one
      // subtraction is enough.
      if (h >= kOldLogbookModulus) h -= kOldLogbookModulus;
    }
  }
  return static_cast<std::uint32_t>(h);
}

// The top byte is ignored: 0xFFFFFF gives 16777215 - 16777216 = -1.
std::int32_t SignExtend24(std::uint32_t v) {
  const std::uint32_t low = v & 0xFFFFFFu;
  return low & 0x800000u ? static_cast<std::int32_t>(low) - 0x1000000 : static_cast<std::int32_t>(low);
}

}  // namespace

// The length test must come first, because the later ones read fixed header bytes.
bool LooksLikeOldLogbookFile(std::string_view d) {
  return d.size() >= kHeaderBytes && d.size() % 4 == 0 && (static_cast<unsigned char>(d[12]) & 0x80) != 0 &&
         WordAt(d, 2) != 0 && SizeAgrees(d);
}

TrackFileRead ReadOldLogbookFile(std::string_view d, const TrackReadContext& /*context*/) {
  if (d.size() < kHeaderBytes) return Fail("File header too small");
  if (d.size() % 4 != 0) return Fail("File size not a multiple of 4");
  const std::uint32_t count = WordAt(d, 2);
  if (count == 0) return Fail("Zero track positions");
  if ((static_cast<unsigned char>(d[12]) & 0x80) == 0) return Fail("Bad DWORD number 4");
  const int zone = static_cast<unsigned char>(d[14]);
  const char band = d[15];
  // A zone beyond 1-60 has no central meridian; positions from it would be
  // anywhere.
  if (zone < 1 || zone > 60) return Fail("Bad DWORD number 4");
  // This ties count to the real file size; the reserve and the word reads below rely on it.
  if (!SizeAgrees(d)) return Fail("File size not consistent with track positions");
  const std::size_t words = d.size() / 4;
  const std::size_t body = static_cast<std::size_t>(BodyWords(d));
  std::uint32_t sum = 0;
  // The sum word is inside the loop: it makes all the body words add up to zero modulo 2^32.
  for (std::size_t w = 0; w < body; ++w) sum += WordAt(d, w);
  if (sum != 0) return Fail("Checksum verification failed");
  if (words == body + 1 && ~ValidationHash(d, body) != WordAt(d, body)) return Fail("Data validation failed");

  const std::size_t step = WordsPerPoint(d);
  TrackFileRead r;
  r.points.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t w = 4 + i * step;
    UtmPosition utm;
    utm.easting = static_cast<std::int32_t>(WordAt(d, w + 1));
    utm.northing = static_cast<std::int32_t>(WordAt(d, w + 2));
    utm.zone = zone;
    utm.band = band;
    LatLonRad ll = UtmToLatLon(utm);
    if (!std::isfinite(ll.lat) || !std::isfinite(ll.lon) || std::fabs(ll.lat) > kPi / 2 ||
        std::fabs(ll.lon) > 2 * kPi) {
      char buf[48];
      std::snprintf(buf, sizeof buf, "Bad track position %d", static_cast<int>(i + 1));
      return Fail(buf);
    }
    // Zone 1's western edge and zone 60's eastern one lie across 180 degrees.
    if (ll.lon >= kPi) ll.lon -= 2 * kPi;
    if (ll.lon < -kPi) ll.lon += 2 * kPi;
    // The longitude was within 2 pi, so one turn was enough to bring it into [-pi, pi); 181
    // degrees has become -179.
    const LatLonSemi s = RadiansToSemicircles(ll);
    TrackPoint p;
    p.flags = i == 0 ? kTrackPointStart : 0;
    p.time = WordAt(d, w);
    p.latitude = s.lat;
    p.longitude = s.lon;
    p.altitude = step == 4 ? SignExtend24(WordAt(d, w + 3)) : 0;
    r.points.push_back(p);
  }
  return r;
}

std::optional<TrackFileRead> ReadOldLogbookFileForJob(const std::string& jobFileName, Ui& ui) {
  const std::string name = jobFileName + ".dat";
  if (name.size() > PATH_MAX - 1) {
    ui.ShowError("File name too long", kJobCaption);
    return std::nullopt;
  }
  const auto data = ReadWholeFile(name);
  if (!data) {
    // Saved at once, since a later library call may change errno.
    const int e = errno;
    const bool opening = e == ENOENT || e == EACCES || e == ENOTDIR || e == EISDIR || e == ELOOP ||
                         e == ENAMETOOLONG || e == EPERM;
    const char* caption = opening ? "Error opening file"
                          : e == ENOMEM ? "Memory allocation error"
                                        : ".dat track log file read error";
    ui.ShowSystemError(caption, e);
    return std::nullopt;
  }
  if (data->empty()) {
    ui.ShowError("File is empty", kJobCaption);
    return std::nullopt;
  }
  TrackFileRead r = ReadOldLogbookFile(*data, TrackReadContext{});
  // A successful read has at least one point, as a count of zero is refused, so no points means
  // failure.
  if (r.points.empty()) {
    ui.ShowError(r.error, r.caption);
    return std::nullopt;
  }
  return r;
}

}  // namespace kx
