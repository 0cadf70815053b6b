#include "geocode/providers/gazetteer/index/Fold.h"

#include <glib.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>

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

// What the names table's tokenizer (unicode61, diacritics kept: Store.cpp's schema) makes of a
// letter glib keeps: the letter it folds it to, or nothing where its older Unicode tables see a
// separator (New Tai Lue's vowel signs were marks). Folding to exactly its tokens keeps the
// index's word counts the counts of what it finds. Asked once a letter, kept for the process.
class TokenizerLetters {
 public:
  // 0 when the tokenizer drops the letter.
  static gunichar Of(gunichar c) {
    if (c >= kEnd) return c;
    const uint32_t known = fKnown[c].load(std::memory_order_relaxed);
    if (known != 0) return known >> 1;
    const gunichar folded = Instance().Ask(c);
    fKnown[c].store(folded << 1 | 1, std::memory_order_relaxed);
    return folded;
  }

 private:
  static constexpr gunichar kEnd = 0x110000;
  static std::array<std::atomic<uint32_t>, kEnd> fKnown;

  static TokenizerLetters& Instance() {
    static TokenizerLetters t;
    return t;
  }

  TokenizerLetters() {
    if (sqlite3_open_v2(":memory:", &fDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      return;
    }
    sqlite3_stmt* stmt = nullptr;
    fts5_api* api = nullptr;
    if (sqlite3_prepare_v2(fDb, "SELECT fts5(?1)", -1, &stmt, nullptr) == SQLITE_OK) {
      sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
      sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    void* context = nullptr;
    const char* args[] = {"remove_diacritics", "0"};
    if (api == nullptr || api->xFindTokenizer(api, "unicode61", &context, &fApi) != SQLITE_OK ||
        fApi.xCreate(context, args, 2, &fTokenizer) != SQLITE_OK) {
      fTokenizer = nullptr;
    }
  }
  ~TokenizerLetters() {
    if (fTokenizer != nullptr) fApi.xDelete(fTokenizer);
    sqlite3_close(fDb);
  }

  gunichar Ask(gunichar c) {
    const std::lock_guard lock(fMutex);
    // Without the tokenizer (never so with Debian's SQLite) the letter stays as glib has it.
    if (fTokenizer == nullptr) return c;
    char text[8] = {};
    const int n = g_unichar_to_utf8(c, text);
    struct Tokens {
      int count = 0;
      gunichar first = 0;
    } tokens;
    fApi.xTokenize(fTokenizer, &tokens, FTS5_TOKENIZE_DOCUMENT, text, n,
                   [](void* ctx, int, const char* token, int size, int, int) {
                     auto* t = static_cast<Tokens*>(ctx);
                     if (t->count++ == 0 && size > 0) {
                       const gunichar u = g_utf8_get_char_validated(token, size);
                       t->first = u < 0x110000 ? u : 0;
                     }
                     return SQLITE_OK;
                   });
    if (tokens.count == 0) return 0;
    return tokens.count == 1 && tokens.first != 0 ? tokens.first : c;
  }

  sqlite3* fDb = nullptr;
  fts5_tokenizer fApi{};
  Fts5Tokenizer* fTokenizer = nullptr;
  std::mutex fMutex;
};

std::array<std::atomic<uint32_t>, TokenizerLetters::kEnd> TokenizerLetters::fKnown{};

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
      } else if (const gunichar t = TokenizerLetters::Of(c); t != 0) {
        char utf8Char[8] = {};
        word.append(utf8Char, static_cast<std::size_t>(g_unichar_to_utf8(t, utf8Char)));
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
  if (IsPureAscii(utf8)) {
    // FoldAscii's words joined, without making them one by one: most names are ASCII.
    bool apart = false;
    for (const char c : utf8) {
      const auto u = static_cast<unsigned char>(c);
      if (std::isalnum(u) != 0) {
        if (apart && !out.empty()) out += ' ';
        apart = false;
        out += static_cast<char>(std::tolower(u));
      } else if (!IsApostrophe(u)) {
        apart = true;
      }
    }
    return out;
  }
  for (const std::string& w : FoldWords(utf8)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

}  // namespace gazetteer
