#pragma once
// One step of UTF-8 decoding, shared by the bulk decoder and the JSON reader (which decodes
// string contents in place while it reads UTF-8 bytes). The step gives what the WHATWG decoder
// gives for the sequence that starts at a non-ASCII byte: the character of a well-formed sequence,
// or one U+FFFD for its maximal invalid subpart. A step never takes an ASCII byte, so decoding a
// span that ends at an ASCII byte gives the same text as decoding the whole input.
#include <cstdint>

namespace rtl {

// first points at a byte >= 0x80 before last. Stores the character (U+FFFD for an invalid
// sequence) in cp and returns the first byte after the sequence.
inline const char* Utf8Step(const char* first, const char* last, char32_t& cp) {
  const auto* p = reinterpret_cast<const unsigned char*>(first);
  const auto* end = reinterpret_cast<const unsigned char*>(last);
  // Well-formed two- and three-byte sequences (most non-ASCII text) take the short way.
  if (end - p >= 3 && (p[0] & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
    const char32_t v = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    if (v >= 0x800 && (v & 0xF800) != 0xD800) {  // neither overlong nor a surrogate
      cp = v;
      return first + 3;
    }
  }
  if (end - p >= 2 && p[0] >= 0xC2 && p[0] <= 0xDF && (p[1] & 0xC0) == 0x80) {
    cp = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    return first + 2;
  }
  unsigned b = *p++;
  int needed;
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  char32_t value;
  if (b >= 0xC2 && b <= 0xDF) {
    needed = 1;
    value = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    needed = 2;
    value = b & 0x0F;
    if (b == 0xE0) lower = 0xA0;  // overlong
    if (b == 0xED) upper = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    needed = 3;
    value = b & 0x07;
    if (b == 0xF0) lower = 0x90;  // overlong
    if (b == 0xF4) upper = 0x8F;  // beyond U+10FFFF
  } else {
    cp = 0xFFFD;
    return reinterpret_cast<const char*>(p);
  }
  for (; needed > 0; --needed) {
    if (p == end || *p < lower || *p > upper) {
      // The offending byte is not part of this sequence; it starts the next one.
      cp = 0xFFFD;
      return reinterpret_cast<const char*>(p);
    }
    value = (value << 6) | (*p++ & 0x3F);
    lower = 0x80;
    upper = 0xBF;
  }
  cp = value;
  return reinterpret_cast<const char*>(p);
}

// Appends cp as one or two UTF-16 code units.
inline char16_t* AppendUtf16(char32_t cp, char16_t* out) {
  if (cp < 0x10000) {
    *out++ = static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
    *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
  return out;
}

}  // namespace rtl
