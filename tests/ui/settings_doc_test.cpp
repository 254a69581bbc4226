// docs/settings.md is written by hand; these tests hold it to the settings
// table and to the groups the code reads, so that it cannot drift.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "automation/cli.h"
#include "track_files/igc_security.h"
#include "track_files/kml_hash.h"
#include "ui/settings.h"
#include "ui/temp_folder.h"

namespace kx {
namespace {

const std::string kDoc = std::string(KESTRIX_SOURCE_DIR) + "/docs/settings.md";

// One table row of the doc. The key has lost its backticks, while the default keeps them, because
// DefaultCell writes them too and the two are compared as plain strings.
struct DocRow {
  std::string key, type, defaultCell;
};

// Strips spaces only, not tabs. For "  a b " the first other character is at 2 and the last at 4,
// so three characters remain: "a b". A text of nothing but spaces gives an empty one.
std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Both ticks must be there: `Port` becomes Port, while a lone tick is too short and comes back
// unchanged.
std::string Unticked(std::string s) {
  if (s.size() >= 2 && s.front() == '`' && s.back() == '`') s = s.substr(1, s.size() - 2);
  return s;
}

// The table rows of every "## [group]" section, by group.
std::map<std::string, std::vector<DocRow>> DocumentedGroups(const std::string& text) {
  std::map<std::string, std::vector<DocRow>> groups;
  std::string group;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto nl = text.find('\n', pos);
    const std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    // A "## " heading without brackets clears the group, so tables below it are skipped. A "### "
    // heading does not match here and leaves the current group in force.
    if (line.rfind("## ", 0) == 0) {
      const auto open = line.find('['), close = line.find(']');
      group = open != std::string::npos && close != std::string::npos ? line.substr(open + 1, close - open - 1) : "";
      continue;
    }
    // Only a row whose first cell opens with a backtick is an entry, which drops the header row
    // and the dashed line under it.
    if (group.empty() || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    // Starts behind the leading bar and takes the text up to each next one, so "| `Port` | number
    // | `1` |" gives three cells. Text after the last bar is dropped, and a bar inside a cell
    // would split it.
    for (std::size_t start = 1; start < line.size();) {
      const auto bar = line.find('|', start);
      if (bar == std::string::npos) break;
      cells.push_back(Trimmed(line.substr(start, bar - start)));
      start = bar + 1;
    }
    if (cells.size() < 3) continue;
    // A group enters the map with its first row, so a section without rows counts as undocumented.
    // Cells after the third are ignored.
    groups[group].push_back({Unticked(cells[0]), cells[1], cells[2]});
  }
  return groups;
}

// The row's size includes one byte that the text cannot use, so size 4 is documented as "text, at
// most 3 bytes".
std::string TypeCell(const SettingRow& row) {
  return row.isText ? "text, at most " + std::to_string(row.size - 1) + " bytes" : "number";
}

// The Default cell as the doc writes the table's default.
std::string DefaultCell(const SettingRow& row, const Settings& defaults) {
  if (!row.isText) return "`" + std::to_string(defaults.*row.number) + "`";
  const std::string& v = defaults.*row.text;
  // This default depends on the machine, so the doc has words in place of a path. The test for
  // empty keeps an empty default from matching a folder that could not be found.
  if (!v.empty() && v == DefaultDocumentsFolder()) return "documents folder";
  return "`\"" + v + "\"`";
}

// The groups and keys the program reads beyond the 66 values, as the code
// names them: Extra("group", "key") for single keys, groups.find("group")
// for a group read as a whole.
struct ExtraUse {
  std::map<std::string, std::set<std::string>> keys;
  std::set<std::string> wholeGroups;
};
ExtraUse ExtraGroupsInTheCode() {
  ExtraUse use;
  // Only calls with two string literals are found; the \s* lets them stand on separate lines. The
  // raw string needs its own delimiter because the pattern itself contains a parenthesis followed
  // by a quote.
  const std::regex extra(R"re(Extra\("([^"]+)",\s*"([^"]+)"\))re");
  const std::regex whole(R"re(groups\.find\("([^"]+)"\))re");
  for (const auto& e : std::filesystem::recursive_directory_iterator(std::string(KESTRIX_SOURCE_DIR) + "/src")) {
    const std::string ext = e.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string text = test::ReadText(e.path().string());
    for (std::sregex_iterator m(text.begin(), text.end(), extra), end; m != end; ++m) use.keys[(*m)[1]].insert((*m)[2]);
    for (std::sregex_iterator m(text.begin(), text.end(), whole), end; m != end; ++m) use.wholeGroups.insert((*m)[1]);
  }
  return use;
}

TEST(SettingsDoc, EveryValueOfTheTableWithItsTypeAndDefault) {
  const std::string text = test::ReadText(kDoc);
  ASSERT_FALSE(text.empty()) << kDoc;
  // A missing section gives an empty list here, and each row of the table is then reported as
  // missing. The list is copied because the map is a temporary.
  const std::vector<DocRow> rows = DocumentedGroups(text)["settings"];
  const Settings defaults = Settings::Defaults();
  std::map<std::string, DocRow> documented;
  std::vector<std::string> problems;
  for (const DocRow& r : rows) {
    // The first of two rows with the same key stays in the map and is the one compared below.
    if (!documented.emplace(r.key, r).second) problems.push_back("documented twice: " + r.key);
  }
  std::set<std::string> known;
  for (const SettingRow& row : SettingsTable()) {
    known.insert(row.name);
    const auto d = documented.find(row.name);
    if (d == documented.end()) {
      problems.push_back(std::string("missing from docs/settings.md: ") + row.name);
      continue;
    }
    if (d->second.type != TypeCell(row)) {
      problems.push_back(std::string("type of ") + row.name + ": the doc says \"" + d->second.type +
                         "\", the table has \"" + TypeCell(row) + "\"");
    }
    if (d->second.defaultCell != DefaultCell(row, defaults)) {
      problems.push_back(std::string("default of ") + row.name + ": the doc says " + d->second.defaultCell +
                         ", the table has " + DefaultCell(row, defaults));
    }
  }
  for (const auto& [key, row] : documented) {
    if (!known.count(key)) problems.push_back("documented but unknown: " + key);
  }
  std::string all;
  // Problems are collected and shown together, so one run lists everything that has to be changed
  // in the doc.
  for (const std::string& p : problems) all += "\n  " + p;
  EXPECT_TRUE(problems.empty()) << all;
}

TEST(SettingsDoc, EveryOtherGroupTheCodeReads) {
  const auto groups = DocumentedGroups(test::ReadText(kDoc));
  const ExtraUse use = ExtraGroupsInTheCode();
  // If the pattern stopped matching the way the code is written, the loops below would have
  // nothing to compare, so an empty result is a failure.
  ASSERT_FALSE(use.keys.empty()) << "no Extra(\"group\", \"key\") found in the sources";
  std::vector<std::string> problems;
  for (const auto& [group, keys] : use.keys) {
    std::set<std::string> documented;
    if (const auto g = groups.find(group); g != groups.end()) {
      for (const DocRow& r : g->second) documented.insert(r.key);
    }
    for (const std::string& key : keys) {
      if (!documented.count(key)) problems.push_back("missing from docs/settings.md: [" + group + "] " + key);
    }
  }
  for (const std::string& group : use.wholeGroups) {
    if (!groups.count(group)) problems.push_back("missing from docs/settings.md: [" + group + "]");
  }
  for (const auto& [group, rows] : groups) {
    // [settings] is held to the table by the test above, and a group read as a whole has no fixed
    // set of keys to compare with.
    if (group == "settings" || use.wholeGroups.count(group)) continue;
    const auto read = use.keys.find(group);
    for (const DocRow& r : rows) {
      if (read == use.keys.end() || !read->second.count(r.key)) {
        problems.push_back("documented but unknown: [" + group + "] " + r.key);
      }
    }
  }
  std::string all;
  for (const std::string& p : problems) all += "\n  " + p;
  EXPECT_TRUE(problems.empty()) << all;
}

// The private values have built-in defaults, and the doc says only that.
TEST(SettingsDoc, KeysAreNeverPrintedOnlyNamedBuiltIn) {
  const std::string text = test::ReadText(kDoc);
  const auto groups = DocumentedGroups(text);
  ASSERT_TRUE(groups.count("keys"));
  for (const DocRow& r : groups.at("keys")) EXPECT_EQ(r.defaultCell, "built-in") << r.key;

  const IgcSecurityKey& key = BuiltInIgcSecurityKey();
  // Joins the bytes as decimal numbers with commas, so 7, 0, 12 would be searched for as "7,0,12".
  // The search covers the whole doc, not just the rows of [keys].
  std::string permutation;
  for (const auto b : key.permutation) permutation += (permutation.empty() ? "" : ",") + std::to_string(b);
  EXPECT_EQ(text.find(DefaultKmlHashSalt()), std::string::npos);
  EXPECT_EQ(text.find(permutation), std::string::npos);
  EXPECT_EQ(text.find("IgcPadByte=" + std::to_string(key.padByte)), std::string::npos);
}

TEST(SettingsDoc, HelpPointsToIt) {
  // The line breaks on both sides demand that the pointer stands on a line of its own in the help
  // text.
  EXPECT_NE(CliHelpText().find("\nSettings: docs/settings.md\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(kDoc));
}

}  // namespace
}  // namespace kx
