/*
 * Carries a track or waypoint file from one registered format to another. ConvertFile checks
 * names, extensions and the existing output first, loads the input, lets the registry pick a
 * reader, and chooses the writer only once it is known whether tracks or waypoints came out. The
 * result is built in memory and written last. InputText owns the bytes that the readers see
 * through a view, so it has to outlive the reading.
 */
#include "formats/convert.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The input's bytes. A file of several MiB (a long track) is read straight
// into memory aligned to and advised as 2 MiB pages: faulting it in 4 KiB at
// a time would cost more than the read. Other files, and all that is not a
// regular file, go through ReadWholeFile.
class InputText {
 public:
  InputText() = default;
  // The object frees large_ itself; a copy would free the same block twice.
  InputText(const InputText&) = delete;
  InputText& operator=(const InputText&) = delete;
  ~InputText() { std::free(large_); }

  // False with errno set, as ReadWholeFile leaves it.
  bool Read(const std::string& path) {
    // Failed does not fall back to ReadWholeFile: the file was open and reading it broke off, with
    // errno already telling why.
    switch (ReadLarge(path)) {
      case Large::Read:
        return true;
      case Large::Failed:
        return false;
      case Large::NotLarge:
        break;
    }
    small_ = ReadWholeFile(path);
    return small_.has_value();
  }

  std::string_view View() const {
    // Valid only after Read returned true, as small_ is empty otherwise; the view ends with this
    // object.
    return large_ != nullptr ? std::string_view(large_, size_) : std::string_view(*small_);
  }

 private:
  static constexpr std::size_t kHugePage = kHugePageSize;
  enum class Large { Read, Failed, NotLarge };

  Large ReadLarge(const std::string& path) {
    // Whatever keeps it from being opened here, ReadWholeFile meets too and
    // reports in its own way.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Large::NotLarge;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kHugePage)) {
      ::close(fd);
      return Large::NotLarge;
    }
    const auto expected = static_cast<std::size_t>(st.st_size);
    // A byte of room beyond the file shows one that grew meanwhile, which
    // ReadWholeFile then reads whole.
    const std::size_t room = (expected + 1 + kHugePage - 1) & ~(kHugePage - 1);
    char* data = static_cast<char*>(std::aligned_alloc(kHugePage, room));
    if (data == nullptr) {
      ::close(fd);
      return Large::NotLarge;
    }
    AdviseHugePages(data, room);
    std::size_t done = 0;
    // One read may deliver less than asked for, so it goes on until the end of the file or a full
    // buffer.
    while (done < room) {
      const ssize_t n = ::read(fd, data + done, room - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Saved because close and free may change errno, which the caller reports.
        const int e = errno;
        ::close(fd);
        std::free(data);
        errno = e;
        return Large::Failed;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The file grew after fstat. One that shrank is accepted, and size_ then holds what was really
    // read.
    if (done > expected) {
      std::free(data);
      return Large::NotLarge;
    }
    large_ = data;
    size_ = done;
    return Large::Read;
  }

  // Null unless ReadLarge succeeded, which is how View tells the two stores apart.
  char* large_ = nullptr;
  std::size_t size_ = 0;
  std::optional<std::string> small_;
};

}  // namespace

ConvertOutcome ConvertFile(const ConvertRequest& request, const Clock& clock, const FormatRegistry& registry) {
  const std::string& input = request.input;
  const std::string& output = request.output;
  const FileFormat* in = nullptr;
  const FileFormat* out = nullptr;
  if (!request.from.empty() && !(in = registry.ByName(request.from))) return Fail(UnknownName(request.from));
  if (!request.to.empty() && !(out = registry.ByName(request.to))) return Fail(UnknownName(request.to));
  // Extensions matter only where no name was given. These two checks also guarantee that
  // ForReading and ForWriting below find at least one row, so their results are used without a
  // null test.
  if (!in && registry.ForExtension(input).empty()) return Fail("Unknown track file format: " + input);
  if (!out && registry.ForExtension(output).empty()) return Fail("Unknown track file format: " + output);
  const std::string exists = "File already exists: " + output + " (--overwrite replaces it)";
  if (!request.overwrite && FileExists(output)) return Fail(exists);

  errno = 0;
  InputText inputText;
  if (!inputText.Read(input)) return Fail(SystemText("Error opening file", input, errno != 0 ? errno : EIO));
  const std::string_view text = inputText.View();
  if (text.empty()) return Fail("File is empty");
  if (!in) in = registry.ForReading(input, text);
  // A row with neither reader can still be chosen by name or extension; its own notAvailable text
  // is preferred to the general message.
  if (!in->readTrack && !in->readWaypoints) {
    return Fail(in->notAvailable ? in->notAvailable : std::string("The format ") + in->name + " is not read");
  }

  const CalendarTime now = clock.UtcCalendar();
  TrackReadContext trackContext;
  trackContext.kmlSalt = request.kmlSalt.empty() ? DefaultKmlHashSalt() : request.kmlSalt;
  trackContext.now = now;
  trackContext.utcOffsetForTN = request.utcOffsetForTN;
  WaypointReadContext waypointContext;
  waypointContext.now = now;

  // A format that carries both kinds is read as a track first; a file that
  // holds only waypoints then reads as waypoints. An output format that
  // writes one kind only settles the question.
  bool wantTrack = in->readTrack != nullptr;
  // With --to cup, which writes waypoints only, an input carrying both kinds is read for its
  // waypoints even if it holds a track. Without --to, out is still null and the track is tried
  // first.
  if (out && wantTrack && in->readWaypoints && !out->writeTrack && out->writeWaypoints) wantTrack = false;

  ConvertOutcome done;
  std::string written;
  try {
    TrackFileRead track;
    WaypointFileRead waypoints;
    FormatKind kind = FormatKind::Track;
    if (wantTrack) {
      track = in->readTrack(text, trackContext);
      if (track.points.empty() && in->readWaypoints) {
        WaypointFileRead w = in->readWaypoints(text, waypointContext);
        // The second attempt counts only when it is complete and not empty. Otherwise its error is
        // dropped, and the message below comes from the track reader.
        if (w.error.empty() && !w.cancelled && !w.waypoints.empty()) {
          waypoints = std::move(w);
          kind = FormatKind::Waypoints;
        }
      }
      if (kind == FormatKind::Track && track.points.empty()) {
        return Fail(!track.error.empty() ? track.error : std::string("No positions found"));
      }
    } else {
      // readWaypoints is set here: either there is no track reader and the check above demanded
      // one of the two, or the output format's choice required it.
      waypoints = in->readWaypoints(text, waypointContext);
      if (!waypoints.error.empty()) return Fail(waypoints.error);
      if (waypoints.waypoints.empty()) return Fail("No waypoints found");
      kind = FormatKind::Waypoints;
    }
    // Has to wait for the kind, because several formats share an extension such as .wpt and may
    // write different kinds.
    if (!out) out = registry.ForWriting(output, kind);
    // ForWriting falls back to a row that does not write this kind, and a format given by name was
    // not checked for it, so both cases end here.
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
  // Both return 0 or an errno value. WriteFileNew answers EEXIST if the output appeared since the
  // first check.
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
  // from and to stay empty, so extensions, and content where they are shared, pick both formats.
  request.overwrite = overwrite;
  return ConvertFile(request, clock);
}

}  // namespace kx
