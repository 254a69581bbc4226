#pragma once
// What the main window's list shows in each of its four views: the columns
// of the degree and UTM displays and the text of each cell. The list holds
// only row numbers and asks for a cell's text when it is drawn, so a view of
// a long track costs nothing for the rows nobody looks at.
#include <string>
#include <vector>

namespace kx {

struct AppState;

struct ViewColumn {
  std::string title;
  int widthChars = 0;  // in average character widths of the list font
};

// The columns of a view (kViewWaypoints ... kViewPilotList) in the degree or
// the UTM display; the CTR and pilot views have one set for both.
std::vector<ViewColumn> ViewColumns(int viewMode, bool utm);

// The rows a view has: track points, waypoints, airspaces or pilots.
int ViewRowCount(const AppState& state, int viewMode);

// The text of one cell, at most 79 bytes (never a split UTF-8 sequence);
// empty for a row or column that does not exist.
std::string ViewCellText(const AppState& state, int viewMode, bool utm, int row, int column);

}  // namespace kx
