#pragma once
// A place found by a lookup: formatted address, types, address components and coordinates,
// plus what the answer says beyond those.
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "rtl/Strings.h"
#include "rtl/UString.h"

struct TGeoGeometry {
  double Lat = 0;
  double Lon = 0;  // the answer's "lng"
};

inline constexpr double kMaxLatitude = 90;
inline constexpr double kMaxLongitude = 180;

// A coordinate within ±limit, so neither NaN nor infinite.
inline bool IsWithin(double v, double limit) { return std::fabs(v) <= limit; }

// A point on the earth: latitude within ±90, longitude within ±180.
inline bool IsOnEarth(double lat, double lon) {
  return IsWithin(lat, kMaxLatitude) && IsWithin(lon, kMaxLongitude);
}

struct TAddrComp {
  rtl::UString LongName;
  rtl::UString ShortName;
  rtl::TStrings AddrCompType;  // owned by the place that holds the component
};

using TGeoAddrComp = std::vector<TAddrComp>;

struct TGeoBounds {
  double South = 0, West = 0, North = 0, East = 0;
};

struct TPlaceDetail {
  rtl::UString Name;
  rtl::UString Text;
};
using TPlaceDetails = std::vector<TPlaceDetail>;

class TPlace {
 public:
  TPlace() = default;
  virtual ~TPlace() = default;

  rtl::TStrings& GeoType() { return FGeoType; }
  const rtl::TStrings& GeoType() const { return FGeoType; }
  const rtl::UString& GeoFormatedAddr() const { return FGeoFormatedAddr; }
  void SetGeoFormatedAddr(rtl::UString s) { FGeoFormatedAddr = std::move(s); }
  TGeoAddrComp& GeoAddrComp() { return FGeoAddrComp; }
  const TGeoAddrComp& GeoAddrComp() const { return FGeoAddrComp; }
  TGeoGeometry GeoGeometry() const { return FGeoGeometry; }
  void SetGeoGeometry(TGeoGeometry g) { FGeoGeometry = g; }

  // What the answer says of the place beyond the summary, in the provider's order, for the
  // details view: ("place_id", "ChIJ..."), ("geometry.location_type", "ROOFTOP"), ...
  TPlaceDetails& Details() { return FDetails; }
  const TPlaceDetails& Details() const { return FDetails; }
  // The extent the answer gives (Google's viewport, OSM's boundingbox), if any.
  const std::optional<TGeoBounds>& Bounds() const { return FBounds; }
  void SetBounds(std::optional<TGeoBounds> b) { FBounds = b; }
  // The answer matched only part of the address asked for (Google's "partial_match").
  bool PartialMatch() const { return FPartialMatch; }
  void SetPartialMatch(bool p) { FPartialMatch = p; }

 private:
  TGeoAddrComp FGeoAddrComp;
  rtl::UString FGeoFormatedAddr;
  rtl::TStrings FGeoType;
  TGeoGeometry FGeoGeometry;
  TPlaceDetails FDetails;
  std::optional<TGeoBounds> FBounds;
  bool FPartialMatch = false;
};

// Owning list of places.
using TObjectList = std::vector<std::unique_ptr<TPlace>>;
