#include "rtl/Utf8.h"

#include <cstdint>
#include <cstring>

#include "rtl/Utf8Step.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rtl {
namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ULL;

inline uint64_t Load8(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Decodes [in, end) at dst, which has room for end - in code units; returns the end of what was
// written. Each lead byte takes its sequence; a byte that breaks a sequence ends it with one
// U+FFFD and is read again as the start of the next.
char16_t* Decode(const unsigned char* in, const unsigned char* end, char16_t* dst) {
  while (in != end) {
    // ASCII runs, 16 then 8 bytes at a time.
#if defined(__SSE2__)
    if (end - in >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      if (_mm_movemask_epi8(bytes) == 0) {
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8), _mm_unpackhi_epi8(bytes, zero));
        in += 16;
        dst += 16;
        continue;
      }
    }
#else
    if (end - in >= 16 && ((Load8(in) | Load8(in + 8)) & kHighBits) == 0) {
      for (int i = 0; i < 16; ++i) dst[i] = in[i];
      in += 16;
      dst += 16;
      continue;
    }
#endif
    if (end - in >= 8 && (Load8(in) & kHighBits) == 0) {
      for (int i = 0; i < 8; ++i) dst[i] = in[i];
      in += 8;
      dst += 8;
      continue;
    }

    if (*in < 0x80) {
      *dst++ = *in++;
      continue;
    }
    char32_t cp;
    in = reinterpret_cast<const unsigned char*>(
        Utf8Step(reinterpret_cast<const char*>(in), reinterpret_cast<const char*>(end), cp));
    dst = AppendUtf16(cp, dst);
  }
  return dst;
}

}  // namespace

void DecodeUtf8Append(std::string_view bytes, UString& out) {
  // Every byte gives at most one code unit (a four-byte sequence gives two).
  const std::size_t old = out.size();
  out.resize(old + bytes.size());
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char16_t* end = Decode(in, in + bytes.size(), out.data() + old);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

UString DecodeUtf8(std::string_view bytes) {
  UString out;
  DecodeUtf8Append(bytes, out);
  return out;
}

std::string EncodeUtf8(UStringView text) {
  std::string out;
  out.resize(text.size() * 3);  // a unit gives at most three bytes, a pair four
  char* o = out.data();
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();
  while (p != end) {
    const uint32_t c = *p++;
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | (c >> 6));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      uint32_t cp = c;
      if (c >= 0xD800 && c <= 0xDFFF) {
        if (c <= 0xDBFF && p != end && *p >= 0xDC00 && *p <= 0xDFFF) {
          cp = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00u);
          *o++ = static_cast<char>(0xF0 | (cp >> 18));
          *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
          *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          *o++ = static_cast<char>(0x80 | (cp & 0x3F));
          continue;
        }
        cp = 0xFFFD;
      }
      *o++ = static_cast<char>(0xE0 | (cp >> 12));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

}  // namespace rtl
