#include "rtl/Strings.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "rtl/Utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rtl {
namespace {

bool NeedsQuotes(const UString& item) {
  return std::any_of(item.begin(), item.end(), [](char16_t c) {
    return (c >= 0x0001 && c <= 0x0020) || c == u',' || c == u'"';
  });
}

}  // namespace

int TStrings::Add(UString s) {
  fItems.push_back(std::move(s));
  return Count() - 1;
}

UString TStrings::Text() const {
  std::size_t size = 0;
  for (const auto& item : fItems) size += item.size() + 2;
  UString text;
  text.reserve(size);
  for (const auto& item : fItems) {
    text += item;
    text += u"\r\n";
  }
  return text;
}

void TStrings::SetText(UStringView text) {
  fItems.clear();
  const std::size_t nul = text.find(u'\0');
  if (nul != UStringView::npos) text = text.substr(0, nul);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t stop = pos;
    while (stop < text.size() && text[stop] != u'\r' && text[stop] != u'\n') ++stop;
    fItems.emplace_back(text.substr(pos, stop - pos));
    if (stop == text.size()) break;
    // One break: CR LF, a lone CR or a lone LF (so LF CR is two breaks).
    pos = stop + 1;
    if (text[stop] == u'\r' && pos < text.size() && text[pos] == u'\n') ++pos;
  }
}

UString LineText(UStringView text) {
  const std::size_t nul = text.find(u'\0');
  if (nul != UStringView::npos) text = text.substr(0, nul);
  UString out;
  if (text.empty()) return out;
  out.reserve(text.size() + 2);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t stop = pos;
    while (stop < text.size() && text[stop] != u'\r' && text[stop] != u'\n') ++stop;
    out.append(text.substr(pos, stop - pos));
    out += u"\r\n";
    if (stop == text.size()) break;
    pos = stop + 1;
    if (text[stop] == u'\r' && pos < text.size() && text[pos] == u'\n') ++pos;
  }
  return out;
}

UString DecodeLineText(std::string_view bytes) {
  UString out;
  DecodeLineText(bytes, out);
  return out;
}

void DecodeLineText(std::string_view bytes, UString& out) {
  out.clear();
  // Decoding the bytes with their breaks made CR LF gives what decoding them line by line
  // would, as the decoder ends an invalid sequence at a CR or LF.
  std::string room;
  DecodeUtf8Append(LineBytes(bytes, room), out);
}

std::string_view LineBytes(std::string_view bytes, std::string& room) {
  if (const void* nul = std::memchr(bytes.data(), 0, bytes.size())) {
    bytes = bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data()));
  }
  if (bytes.empty()) return {};
  // The common answer has no CR: each LF gains one. The bytes go into room for the most there
  // can be (and a block to spare); the view ends where they do. Appending line by line was a
  // tenth of reading an answer.
  if (std::memchr(bytes.data(), '\r', bytes.size()) == nullptr) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    // Grown, never cut, so that room kept from an earlier text is not cleared again.
    if (room.size() < 2 * bytes.size() + 2 + 16) room.resize(2 * bytes.size() + 2 + 16);
    char* const first = room.data();
    char* o = first;
#if defined(__SSE2__)
    // Sixteen bytes at a time: a block is stored whole, and when it holds an LF the CR LF is
    // written over it and the next block starts after that LF.
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), block);
      const auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)));
      if (m == 0) {
        p += 16;
        o += 16;
        continue;
      }
      const int at = std::countr_zero(m);
      o[at] = '\r';
      o[at + 1] = '\n';
      p += at + 1;
      o += at + 2;
    }
#endif
    for (; p != end; ++p) {
      if (*p == '\n') *o++ = '\r';
      *o++ = *p;
    }
    if (bytes.back() != '\n') {
      *o++ = '\r';
      *o++ = '\n';
    }
    return {first, static_cast<std::size_t>(o - first)};
  }
  std::string& lines = room;
  lines.clear();
  lines.reserve(bytes.size() + 2);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t stop = pos;
    while (stop < bytes.size() && bytes[stop] != '\r' && bytes[stop] != '\n') ++stop;
    lines.append(bytes.data() + pos, stop - pos);
    lines += "\r\n";
    if (stop == bytes.size()) break;
    pos = stop + 1;
    if (bytes[stop] == '\r' && pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  return lines;
}

UString TStrings::CommaText() const {
  if (fItems.size() == 1 && fItems.front().empty()) return u"\"\"";
  UString text;
  for (std::size_t i = 0; i < fItems.size(); ++i) {
    if (i != 0) text += u',';
    const UString& item = fItems[i];
    if (!NeedsQuotes(item)) {
      text += item;
      continue;
    }
    text += u'"';
    for (char16_t c : item) {
      if (c == u'"') text += u'"';
      text += c;
    }
    text += u'"';
  }
  return text;
}

}  // namespace rtl
