#pragma once
// The MapSource file (.mps): "MsRcd" and a zero, then records of a 32-bit
// little-endian length, a type letter and that many data bytes. The framing
// here is shared by the track reader and writer below and by the waypoint
// reader and writer (waypoints/mapsource_waypoints.h).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "track_files/track_format.h"

namespace kx {

inline constexpr const char* kMapSourceReadCaption = "Decoding MapSource file";

struct MapSourceRecord {
  char type = 0;
  std::size_t offset = 0;  // of the record's length field in the file
  std::string_view data;   // the bytes after the type letter
};

// The records between the version record and the closing 'V' record (the
// record after the version, which describes the writing program, is left
// out), or the error text of the first inconsistency.
struct MapSourceScan {
  char version = 0;  // 'd' to 'i'
  std::vector<MapSourceRecord> records;
  std::string error;
};
MapSourceScan ScanMapSource(std::string_view data);

// "File format error at %08xh".
std::string MapSourceFormatError(std::size_t offset);

// True when data begins as every MapSource file does.
bool LooksLikeMapSource(std::string_view data);

// The pieces both the track and the waypoint records are built from.
namespace mapsource {

// Little-endian fields as the records hold them.
void AppendLe16(std::string& out, std::uint16_t v);
void AppendLe32(std::string& out, std::uint32_t v);
void AppendLeDouble(std::string& out, double v);
std::uint32_t Le32At(std::string_view data, std::size_t at);
double LeDoubleAt(std::string_view data, std::size_t at);

// The file head of the version 'i' files the program writes ("MsRcd", the
// 'D' and 'A' records) and its closing 'V' record.
void AppendHead(std::string& out);
void AppendTail(std::string& out);
// A record: the length of body, type, body.
void AppendRecord(std::string& out, char type, std::string_view body);

// The texts of a file: valid UTF-8 is kept; any other byte is read as
// Windows-1252, the code page the files were written in.
std::string TextToUtf8(std::string_view raw);
// The other way for writing: a text of valid UTF-8 goes to Windows-1252
// ('?' for what that code page lacks); any other text is written as it is.
std::string Utf8ToText(std::string_view text);
// The longest start of a UTF-8 text within max bytes that does not end
// inside a character.
std::string_view CutUtf8Bytes(std::string_view text, std::size_t max);

}  // namespace mapsource

// The track record 'T' of the file the program writes: one track with every
// point, its altitude and time.
std::string WriteMapSourceTrack(std::span<const TrackPoint> points, const TrackWriteContext& context);
// Every 'T' record in file order, each starting a new segment. A file of
// waypoints only gives no points and no error.
TrackFileRead ReadMapSourceTrack(std::string_view data, const TrackReadContext& context);

}  // namespace kx
