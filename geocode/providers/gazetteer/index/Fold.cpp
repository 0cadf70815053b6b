#include "geocode/providers/gazetteer/index/Fold.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "rtl/Utf8.h"

namespace gazetteer {

namespace {

// glib frees what it hands out with g_free.
struct GFree {
  void operator()(void* p) const { g_free(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GFree>;

// ASCII for the Latin letters that keep no accent once decomposed (ß, ø, æ, ł, ...), from glib's
// transliteration; empty where it has none, so that the letter is kept as it is.
class LatinAscii {
 public:
  static const std::string& Of(gunichar c) {
    static const LatinAscii table;
    if (c >= kLatinFirst && c < kLatinEnd) return table.fLatin[c - kLatinFirst];
    if (c >= kAdditionalFirst && c < kAdditionalEnd) {
      return table.fAdditional[c - kAdditionalFirst];
    }
    return table.fNone;
  }

 private:
  // Latin-1 Supplement up to the IPA Extensions (ə), and Latin Extended Additional.
  static constexpr gunichar kLatinFirst = 0x80, kLatinEnd = 0x2B0;
  static constexpr gunichar kAdditionalFirst = 0x1E00, kAdditionalEnd = 0x1F00;

  LatinAscii() {
    for (gunichar c = kLatinFirst; c < kLatinEnd; ++c) fLatin[c - kLatinFirst] = Translit(c);
    for (gunichar c = kAdditionalFirst; c < kAdditionalEnd; ++c) {
      fAdditional[c - kAdditionalFirst] = Translit(c);
    }
  }

  static std::string Translit(gunichar c) {
    // Letters of names in the data that glib leaves without a transliteration.
    switch (c) {
      case 0xD0:   // Ð
      case 0x110:  // Đ
      case 0x111:  // đ
        return "d";
      case 0x126:  // Ħ
      case 0x127:  // ħ
        return "h";
      case 0x131:  // ı
        return "i";
      case 0x18F:  // Ə
      case 0x1DD:  // ǝ
      case 0x259:  // ə
        return "e";
      default:
        break;
    }
    char utf8[8] = {};
    g_unichar_to_utf8(c, utf8);
    const GPtr<gchar> ascii(g_str_to_ascii(utf8, "C"));
    std::string out(ascii ? ascii.get() : "");
    if (out.empty() || out.find('?') != std::string::npos) return {};
    for (char& ch : out) {
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (std::isalnum(static_cast<unsigned char>(ch)) == 0) return {};
    }
    return out;
  }

  std::array<std::string, kLatinEnd - kLatinFirst> fLatin;
  std::array<std::string, kAdditionalEnd - kAdditionalFirst> fAdditional;
  std::string fNone;
};

bool IsApostrophe(gunichar c) {
  return c == '\'' || c == '`' || c == 0x2018 || c == 0x2019 || c == 0x02BB || c == 0x02BC;
}

bool IsPureAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void FoldAscii(std::string_view s, std::vector<std::string>& words) {
  std::string word;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0) {
      word += static_cast<char>(std::tolower(u));
    } else if (!IsApostrophe(u) && !word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
}

}  // namespace

std::vector<std::string> FoldWords(std::string_view utf8) {
  std::vector<std::string> words;
  if (IsPureAscii(utf8)) {
    FoldAscii(utf8, words);
    return words;
  }
  // Case first (ß -> ss, İ -> i̇), then compatibility decomposition, whose marks are dropped.
  const std::string valid = rtl::EncodeUtf8(rtl::DecodeUtf8(utf8));
  const GPtr<gchar> folded(g_utf8_casefold(valid.data(), static_cast<gssize>(valid.size())));
  const GPtr<gchar> decomposed(g_utf8_normalize(folded.get(), -1, G_NORMALIZE_NFKD));
  if (!decomposed) return words;
  glong count = 0;
  const GPtr<gunichar> chars(g_utf8_to_ucs4_fast(decomposed.get(), -1, &count));
  std::string word;
  for (glong i = 0; i < count; ++i) {
    const gunichar c = chars.get()[i];
    if (c < 0x80) {
      if (std::isalnum(static_cast<int>(c)) != 0) {
        word += static_cast<char>(std::tolower(static_cast<int>(c)));
        continue;
      }
    } else if (g_unichar_ismark(c) != 0) {
      continue;
    } else if (g_unichar_isalnum(c) != 0) {
      const std::string& ascii = LatinAscii::Of(c);
      if (!ascii.empty()) {
        word += ascii;
      } else {
        char utf8Char[8] = {};
        word.append(utf8Char, static_cast<std::size_t>(g_unichar_to_utf8(c, utf8Char)));
      }
      continue;
    }
    if (IsApostrophe(c)) continue;
    if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string FoldText(std::string_view utf8) {
  std::string out;
  for (const std::string& w : FoldWords(utf8)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

}  // namespace gazetteer
