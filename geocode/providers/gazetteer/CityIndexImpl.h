#pragma once
// What a CityIndex keeps besides its cities: the names, and the points.
#include "geocode/providers/gazetteer/CityIndex.h"
#include "geocode/providers/gazetteer/NameIndex.h"
#include "geocode/providers/gazetteer/PointIndex.h"

namespace geocode {

struct CityIndex::Impl : cityindex::NameIndex {
  cityindex::PointIndex Points;
};

}  // namespace geocode
