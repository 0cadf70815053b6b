#include "rtl/Strings.h"

#include <algorithm>
#include <cstring>

#include "rtl/Utf8.h"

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
  if (const void* nul = std::memchr(bytes.data(), 0, bytes.size())) {
    bytes = bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data()));
  }
  if (bytes.empty()) return;
  // The common answer has no CR: each LF gains one, found by memchr, and the bytes are decoded
  // in one go.
  if (std::memchr(bytes.data(), '\r', bytes.size()) == nullptr) {
    const auto nextLf = [bytes](std::size_t from) {
      const void* lf = std::memchr(bytes.data() + from, '\n', bytes.size() - from);
      return lf == nullptr ? bytes.size()
                           : static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data());
    };
    std::size_t breaks = 0;
    for (std::size_t pos = 0; pos < bytes.size(); pos = nextLf(pos) + 1) ++breaks;
    std::string lines;
    lines.reserve(bytes.size() + breaks + 1);
    for (std::size_t pos = 0; pos < bytes.size();) {
      const std::size_t stop = nextLf(pos);
      lines.append(bytes.data() + pos, stop - pos);
      lines += "\r\n";
      pos = stop + 1;
    }
    DecodeUtf8Append(lines, out);
    return;
  }
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t stop = pos;
    while (stop < bytes.size() && bytes[stop] != '\r' && bytes[stop] != '\n') ++stop;
    DecodeUtf8Append(bytes.substr(pos, stop - pos), out);
    out += u"\r\n";
    if (stop == bytes.size()) break;
    pos = stop + 1;
    if (bytes[stop] == '\r' && pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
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
