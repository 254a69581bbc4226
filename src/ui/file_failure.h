#pragma once
// Messages about a file or folder that could not be made, written or read:
// the message's own words, then the path, then the system's reason, so a
// person at a competition desk (or the controlling program) can tell which
// file and why without looking anywhere else.
#include <string>
#include <string_view>

namespace kx {

class Ui;

// before + path + after within max bytes: a path too long for the room
// loses the middle of its folders ("/srv/comp/.../Anna Berg.kml"), so the
// file's name and what follows the path stay readable.
std::string FitPath(std::string_view before, std::string_view path, std::string_view after, std::size_t max);

// Shows before + path + after: the error box under caption (the path fitted
// into what a box holds) and the whole text on the status line. Returns the
// whole text.
std::string ShowPathError(Ui& ui, std::string_view caption, std::string_view before, std::string_view path,
                          std::string_view after);

// ShowPathError for "<text>: <path>: <reason>".
std::string ShowFileFailure(Ui& ui, std::string_view caption, std::string_view text, std::string_view path, int err);

// Ui::ShowSystemError for a file: the caption is the message's own text as
// there, the box says "<path>: <reason>", the status line all three.
std::string ShowSystemErrorFor(Ui& ui, std::string_view caption, std::string_view path, int err);

}  // namespace kx
