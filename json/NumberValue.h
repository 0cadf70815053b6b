#pragma once
// Reading a number's extended-precision value as a double, shared by Value and the getters.

namespace vxjson {

// The double nearest to v; EOverflow when v lies beyond the range of a double.
double NearestDouble(long double v);

}  // namespace vxjson
