#pragma once
// The question every waypoint file reader puts for an identifier that is
// not valid as it stands: repair it, repair all, skip the waypoint or stop.
#include <string>
#include <vector>

namespace kx {

// The "Modify waypoint ID" question, in the order of its answers.
inline constexpr const char* kModifyWaypointIdCaption = "Modify waypoint ID";
inline constexpr const char* kModifyWaypointIdText = "Modify (-> uppercase or truncate) this ID ?";
inline constexpr int kModifyIdYes = 0;
inline constexpr int kModifyIdYesToAll = 1;
inline constexpr int kModifyIdSkip = 2;
inline constexpr int kModifyIdCancel = 3;
inline std::vector<std::string> ModifyWaypointIdButtons() { return {"&Yes", "Yes to &All", "&No (skip)", "&Cancel"}; }

}  // namespace kx
