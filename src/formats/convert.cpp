#include "formats/convert.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/clock.h"
#include "core/files.h"
#include "track_files/kml_hash.h"

namespace kx {

namespace {

ConvertOutcome Fail(std::string message) { return {1, std::move(message), {}}; }

std::string SystemText(const char* what, const std::string& path, int err) {
  return std::string(what) + ": " + path + ": " + std::strerror(err);
}

std::string UnknownName(const std::string& name) { return "Unknown file format name: " + name + " (see --formats)"; }

std::string Counted(std::size_t n, const char* what) {
  char text[64];
  std::snprintf(text, sizeof text, "%zu %s written", n, what);
  return text;
}

const char* KindWord(FormatKind kind) { return kind == FormatKind::Track ? "tracks" : "waypoints"; }

}  // namespace

ConvertOutcome ConvertFile(const ConvertRequest& request, const Clock& clock, const FormatRegistry& registry) {
  const std::string& input = request.input;
  const std::string& output = request.output;
  const FileFormat* in = nullptr;
  const FileFormat* out = nullptr;
  if (!request.from.empty() && !(in = registry.ByName(request.from))) return Fail(UnknownName(request.from));
  if (!request.to.empty() && !(out = registry.ByName(request.to))) return Fail(UnknownName(request.to));
  if (!in && registry.ForExtension(input).empty()) return Fail("Unknown track file format: " + input);
  if (!out && registry.ForExtension(output).empty()) return Fail("Unknown track file format: " + output);
  const std::string exists = "File already exists: " + output + " (--overwrite replaces it)";
  if (!request.overwrite && FileExists(output)) return Fail(exists);

  errno = 0;
  const auto text = ReadWholeFile(input);
  if (!text) return Fail(SystemText("Error opening file", input, errno != 0 ? errno : EIO));
  if (text->empty()) return Fail("File is empty");
  if (!in) in = registry.ForReading(input, *text);
  if (!in->readTrack && !in->readWaypoints) {
    return Fail(in->notAvailable ? in->notAvailable : std::string("The format ") + in->name + " is not read");
  }

  const CalendarTime now = clock.UtcCalendar();
  TrackReadContext trackContext;
  trackContext.kmlSalt = request.kmlSalt.empty() ? DefaultKmlHashSalt() : request.kmlSalt;
  trackContext.now = now;
  WaypointReadContext waypointContext;
  waypointContext.now = now;

  // A format that carries both kinds is read as a track first; a file that
  // holds only waypoints then reads as waypoints. An output format that
  // writes one kind only settles the question.
  bool wantTrack = in->readTrack != nullptr;
  if (out && wantTrack && in->readWaypoints && !out->writeTrack && out->writeWaypoints) wantTrack = false;

  ConvertOutcome done;
  std::string written;
  try {
    TrackFileRead track;
    WaypointFileRead waypoints;
    FormatKind kind = FormatKind::Track;
    if (wantTrack) {
      track = in->readTrack(*text, trackContext);
      if (track.points.empty() && in->readWaypoints) {
        WaypointFileRead w = in->readWaypoints(*text, waypointContext);
        if (w.error.empty() && !w.cancelled && !w.waypoints.empty()) {
          waypoints = std::move(w);
          kind = FormatKind::Waypoints;
        }
      }
      if (kind == FormatKind::Track && track.points.empty()) {
        return Fail(!track.error.empty() ? track.error : std::string("No positions found"));
      }
    } else {
      waypoints = in->readWaypoints(*text, waypointContext);
      if (!waypoints.error.empty()) return Fail(waypoints.error);
      if (waypoints.waypoints.empty()) return Fail("No waypoints found");
      kind = FormatKind::Waypoints;
    }
    if (!out) out = registry.ForWriting(output, kind);
    if (kind == FormatKind::Track ? !out->writeTrack : !out->writeWaypoints) {
      if (out->notAvailable) return Fail(out->notAvailable);
      return Fail(std::string("The format ") + out->name + " does not write " + KindWord(kind));
    }
    if (kind == FormatKind::Track) {
      TrackWriteContext context;
      context.now = now;
      context.header = track.header;
      written = out->writeTrack(track.points, context);
      done.message = Counted(track.points.size(), "positions");
      done.note = track.note;
    } else {
      WaypointWriteContext context;
      context.now = now;
      written = out->writeWaypoints(waypoints.waypoints, context);
      done.message = Counted(waypoints.waypoints.size(), "waypoints");
    }
  } catch (const std::bad_alloc&) {
    return Fail("Memory allocation error");
  }
  const int err = request.overwrite ? WriteFileReplacing(output, written) : WriteFileNew(output, written);
  if (err == EEXIST && !request.overwrite) return Fail(exists);
  if (err != 0) return Fail(SystemText("File write error", output, err));
  done.exitCode = 0;
  return done;
}

ConvertOutcome ConvertTrackFile(const std::string& input, const std::string& output, bool overwrite,
                                const Clock& clock) {
  ConvertRequest request;
  request.input = input;
  request.output = output;
  request.overwrite = overwrite;
  return ConvertFile(request, clock);
}

}  // namespace kx
