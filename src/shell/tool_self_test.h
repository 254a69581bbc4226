#pragma once
// Help, Test: the built-in self test. It compresses a fixed test file with
// LZW, expands the result again and compares; nothing of the program's data
// is touched.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/ui.h"

namespace kx {

// 12-bit LZW codes (256 literals, then the table; full table: reset code
// 256 is sent and the table starts again), packed low bits first.
std::vector<std::uint8_t> LzwCompress(std::string_view data);
// The expanded bytes, or false on a code that cannot occur.
bool LzwExpand(const std::vector<std::uint8_t>& packed, std::string* out);

// The fixed test file: $XDG_DATA_HOME/kestrix/selftest.dat, else
// ~/.local/share/kestrix/selftest.dat.
std::string SelfTestFilePath();

// Reads the file ("File read error", caption "LZW compression", as an
// information when it cannot) and runs the round trip. Returns 0 when the
// expanded text equals the file, -1 otherwise; *summary says what was done.
int RunSelfTest(Ui& ui, const std::string& path, std::string* summary);

}  // namespace kx
