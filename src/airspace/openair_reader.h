#pragma once
// The OpenAir reader, the Read CTR file steps below the command, and the
// repair of equal airspace names.
//
// Every format error names its line. The reader never changes the list it
// is given unless the whole text was read.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "airspace/airspace.h"
#include "core/utf8.h"  // Utf8OrWindows1252
#include "ui/ui.h"

namespace kx {

inline constexpr const char* kParseCtrCaption = "Parsing CTR buffer";
inline constexpr const char* kCtrNoticeCaption = "CTR error notification";

struct OpenAirOptions {
  // Skip the records of the newer extended files (AY, AF, AG, AA, AI, AX)
  // instead of failing on them; the number skipped is reported once.
  bool lenient = false;
};

struct OpenAirParse {
  AirspaceList airspaces;
  int skippedNewer = 0;             // records skipped in lenient mode
  std::vector<int> droppedForDy;    // start lines of airspaces dropped for DY
  std::string error;                // set on failure: the full message text
  int errorLine = 0;                // the line the error names
};

// Reads OpenAir text. true on success; on failure out.error holds the
// message (naming its line) and out.airspaces is empty.
bool ParseOpenAirText(std::string_view text, const OpenAirOptions& options, OpenAirParse& out);

// Called once per airspace dropped for a DY record with the notice text;
// returns true when the person asked to skip further notices.
using CtrNotice = std::function<bool(std::string_view text)>;

// The reader with its messages: an error box titled "Parsing CTR buffer",
// the DY notices (a warning box each unless notice is given), and in
// lenient mode one warning that counts the skipped records. The number of
// airspaces read into out (replaced), or -1 with out untouched.
int ParseOpenAir(Ui& ui, std::string_view text, const OpenAirOptions& options, AirspaceList& out,
                 const CtrNotice& notice = nullptr);

// Reads the file and parses it: "Error opening CTR file" with the system's
// reason, "File is empty" (title "Reading CTR file"), then ParseOpenAir.
int ReadOpenAirFile(Ui& ui, const std::string& path, const OpenAirOptions& options, AirspaceList& out,
                    const CtrNotice& notice = nullptr);

// With at least two airspaces: at the first pair of equal names asks "Fix
// name by appending number ?"; Yes numbers every later equal name "(1)",
// "(2)" ... per earlier airspace, keeping names within kCtrNameMax bytes.
// The number of names changed.
int FixEqualCtrNames(Ui& ui, AirspaceList& list);


}  // namespace kx
