#include "rtl/Strings.h"

#include <algorithm>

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
