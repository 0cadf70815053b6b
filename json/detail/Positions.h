#pragma once
// Helpers the containers share for positions.
#include "json/uVxJSON.h"

namespace vxjson {

// The position a numeric Member key stands for: floating-point keys go to the nearest integer
// (a half to the even neighbour), true is -1 and false 0. ERangeError outside 32 bits.
int KeyToPosition(const rtl::Variant& key);

// idx in decimal, the element name of list positions.
WideString DecimalText(int idx);

}  // namespace vxjson
