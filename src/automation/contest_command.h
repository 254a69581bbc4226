#pragma once
// kestrix-cli --contest FILE [--json] [--olc-file OUT [--overwrite]]: the
// contest scoring of a track file without the window, for pilots and
// scorers. It prints the five results and the claim; with --olc-file it also
// writes the contest's claim file with the pilot's data from the settings.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ui/settings_store.h"

namespace kx {

struct OlcResults;

struct ContestCommandEnv {
  std::optional<SettingsPaths> settings;  // unset: from the environment
  unsigned threads = 0;                   // 0: one per hardware thread
};

// args are the words after "--contest". Results go to out, messages
// ("Caption: text") to err. 0 done, 1 failed, 2 the arguments were refused.
int RunContestCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                      const ContestCommandEnv& env = {});

// The results as one JSON object: fix numbers counted from 0 in file order,
// triangles as start, the three turn points, finish; null for a result the
// search did not find.
std::string ContestResultsJson(const OlcResults& results);

// The same as lines for a person.
std::string ContestResultsText(const OlcResults& results);

}  // namespace kx
