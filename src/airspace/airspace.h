#pragma once
// The airspace ("CTR") record and the one airspace list.
//
// Texts (name, class, floor, ceiling) are UTF-8 as read: a name that came in
// as UTF-8 goes out as the same bytes in every writer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// Limits of the texts, in bytes; a cut never splits a UTF-8 sequence.
inline constexpr std::size_t kCtrNameMax = 50;
inline constexpr std::size_t kCtrLimitTextMax = 50;
inline constexpr std::size_t kCtrClassMax = 10;
inline constexpr std::int32_t kCtrDefaultWarningDistance = 200;

// Latitude and longitude in degrees, south and west negative.
struct GeoDeg {
  double lat = 0.0;
  double lon = 0.0;
  friend bool operator==(const GeoDeg&, const GeoDeg&) = default;
};

enum class CtrSegmentKind { Point, ArcByPoints, ArcByAngles, Circle };

// One element of a boundary, in file order. Which fields count depends on
// the kind: a point uses position; the arcs and the circle use centre.
struct CtrSegment {
  CtrSegmentKind kind = CtrSegmentKind::Point;
  GeoDeg position;          // point
  GeoDeg centre;            // arcs, circle
  GeoDeg start;             // arc by points
  GeoDeg end;               // arc by points
  std::int32_t radius = 0;  // metres: arc by angles, circle
  double startBearing = 0.0;  // degrees clockwise from north: arc by angles
  double endBearing = 0.0;
  char direction = '+';     // '+' clockwise, '-' counter-clockwise
  friend bool operator==(const CtrSegment&, const CtrSegment&) = default;
};

// Class codes; anything unknown is kCtrClassOther. An airspace without a
// class line keeps code 0.
enum CtrClassCode : std::int32_t {
  kCtrClassA = 0, kCtrClassB, kCtrClassC, kCtrClassD, kCtrClassE, kCtrClassP, kCtrClassQ, kCtrClassR,
  kCtrClassW, kCtrClassCtr, kCtrClassCtz, kCtrClassGp, kCtrClassOther
};

struct CtrRecord {
  std::string name;
  std::string ceilingText;
  std::string floorText;
  std::string classText;
  std::int32_t classCode = 0;
  std::int32_t startLine = 0;   // line of the file where the airspace began
  bool selected = false;        // set from the list selection before an action
  std::int32_t warningDistance = kCtrDefaultWarningDistance;  // metres
  std::int32_t floorNumber = 0;
  std::int32_t ceilingNumber = 0;
  std::vector<CtrSegment> segments;
  friend bool operator==(const CtrRecord&, const CtrRecord&) = default;
};

// Display order: row i of the list view is element i.
using AirspaceList = std::vector<CtrRecord>;

// The class code of a class text, compared without regard to case.
std::int32_t CtrClassCodeOf(std::string_view classText);
// The altitude number of a floor or ceiling text: leading digits as they
// are, "FL95" as 9500, "UNLIMITED" as 999999, anything else 0.
std::int32_t CtrAltitudeNumber(std::string_view text);
// The height in metres of a floor or ceiling text ("1500 ft" is 457.2,
// "2000 m" and "2000" are 2000); a text not starting with a digit gives 0.
double CtrHeightMetres(std::string_view text);

}  // namespace kx
