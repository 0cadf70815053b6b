// The JSON text reader: TvxJSON::ParseText and TvxJSON::ParseUtf8.
//
// The reader's grammar lets the first character of a value choose the one form it can be, and
// a value that fails to read can only be passed over where a list or an object may close. So
// every failure fails the whole reading, and the reader works without recursion: open lists and
// objects sit on a stack of their own, their finished children on one scratch stack; a
// container is made when it closes, and its children move into it at their final count. No
// depth of nesting reaches the call stack.
//
// One template reads UTF-16 text and UTF-8 bytes alike. Structural characters are ASCII and
// UTF-8 decoding never takes an ASCII byte into a sequence, so bytes need decoding only inside
// strings, where it gives the same text as decoding the whole input first.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

#include "json/detail/Access.h"
#include "json/detail/ElementArrayPool.h"
#include "json/detail/NumberValue.h"
#include "json/detail/Pool.h"
#include "json/uVxJSON.h"
#include "rtl/DecimalCore.h"
#include "rtl/DecimalDigits.h"
#include "rtl/FloatText.h"
#include "rtl/Utf8Step.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The scans below look at a 64-bit word of eight bytes or four UTF-16 units at a time (plain
// integer arithmetic, no vector instructions). A lane is one byte or one unit.

// c in every lane.
template <typename Lane>
constexpr uint64_t Broadcast(unsigned c) {
  uint64_t w = 0;
  for (unsigned i = 0; i < 8 / sizeof(Lane); ++i) w = (w << (8 * sizeof(Lane))) | c;
  return w;
}

// The top bit of every lane that holds c. Exact for the lowest such lane, which is all the
// scans need (a borrow can wrongly flag only lanes above a flagged one).
template <typename Lane>
inline uint64_t LanesEqual(uint64_t w, unsigned c) {
  constexpr uint64_t kOnes = Broadcast<Lane>(1);
  constexpr uint64_t kHigh = Broadcast<Lane>(1u << (8 * sizeof(Lane) - 1));
  const uint64_t x = w ^ (kOnes * c);
  return (x - kOnes) & ~x & kHigh;
}

// Position (in bytes) of the first flagged lane of a non-zero mask, in memory order.
inline unsigned FirstLaneByte(uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<unsigned>(std::countr_zero(mask)) / 8;
  } else {
    return static_cast<unsigned>(std::countl_zero(mask)) / 8;
  }
}

inline int HexDigit(unsigned c) {
  if (c - '0' < 10) return static_cast<int>(c - '0');
  c |= 0x20;
  if (c - 'a' < 6) return static_cast<int>(c - 'a' + 10);
  return -1;
}

inline bool IsDigit(unsigned c) { return c - '0' < 10; }

// The unit a backslash and `d` stand for when `d` is one of the one-letter escapes, else -1.
inline int ShortEscape(unsigned d) {
  switch (d) {
    case 'b':
      return 0x08;
    case 'f':
      return 0x0C;
    case 'n':
      return 0x0A;
    case 'r':
      return 0x0D;
    case 't':
      return 0x09;
    case '"':
    case '\'':
    case '/':
    case '\\':
      return static_cast<int>(d);
    default:
      return -1;
  }
}

// The UTF-8 form of cp (no surrogate) at o; returns the end of what it wrote.
inline char* AppendUtf8(char32_t cp, char* o) {
  if (cp < 0x80) {
    *o++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *o++ = static_cast<char>(0xC0 | (cp >> 6));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *o++ = static_cast<char>(0xE0 | (cp >> 12));
    *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *o++ = static_cast<char>(0xF0 | (cp >> 18));
    *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return o;
}

// Four bytes b0..b3 (little-endian) to four 16-bit lanes b0..b3.
inline uint64_t BytesToUnitLanes(uint64_t h) {
  h = (h | (h << 16)) & 0x0000FFFF0000FFFF;
  return (h | (h << 8)) & 0x00FF00FF00FF00FF;
}

// Copies ASCII bytes into UTF-16 units, eight at a time.
inline void WidenAscii(const char* s, const char* e, char16_t* d) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; e - s >= 8; s += 8, d += 8) {
      uint64_t w;
      std::memcpy(&w, s, 8);
      const uint64_t low = BytesToUnitLanes(w & 0xFFFFFFFF);
      const uint64_t high = BytesToUnitLanes(w >> 32);
      std::memcpy(d, &low, 8);
      std::memcpy(d + 4, &high, 8);
    }
  }
  for (; s != e; ++s) *d++ = static_cast<char16_t>(static_cast<unsigned char>(*s));
}

// One open list or object: where its finished children start on the scratch stack.
// Eight bytes, the flag in the lowest bit: a deep text's stack stays a fraction of its tree.
struct OpenContainer {
  OpenContainer() = default;
  OpenContainer(std::size_t firstChild, bool isObject)
      : bits((firstChild << 1) | std::size_t{isObject}) {}
  std::size_t First() const { return bits >> 1; }
  bool Object() const { return (bits & 1) != 0; }
  std::size_t bits = 0;
};

// A name read before in the same reading, found by its content as written: its length and its
// first and last eight bytes (which overlap, or are zero-padded, for short names) decide equality
// for names of up to 16 bytes without a comparison of the text.
struct NameSlot {
  const void* raw;  // the content in the text being read; null when the slot is free
  std::size_t bytes;
  uint64_t head;
  uint64_t tail;
  vxjson::SharedName* name;
  // References handed out and not yet counted in name: the table holds kNameReserve of them
  // while the reading runs and settles the count once at its end, which spares an atomic
  // operation per pair. Pairs freed meanwhile (a failed reading) only use up the reserve.
  uint32_t uses;
};

constexpr uint32_t kNameReserve = 1u << 30;

struct NameKey {
  uint64_t head = 0;
  uint64_t tail = 0;

  // room: bytes readable from p, at least n.
  NameKey(const void* p, std::size_t n, std::size_t room) {
    const auto* b = static_cast<const unsigned char*>(p);
    if (n >= 8) {
      std::memcpy(&head, b, 8);
      std::memcpy(&tail, b + n - 8, 8);
    } else if (std::endian::native == std::endian::little && room >= 8) {
      std::memcpy(&head, b, 8);
      head &= n == 0 ? 0 : ~uint64_t{0} >> (64 - 8 * n);
    } else {
      for (std::size_t i = n; i-- > 0;) head = (head << 8) | b[i];
    }
  }
  std::size_t Hash(std::size_t n) const {
    uint64_t h = (head ^ (tail >> 1) ^ n) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h >> 40);
  }
  bool Matches(const NameSlot& slot, const void* p, std::size_t n) const {
    return slot.bytes == n && slot.head == head && slot.tail == tail &&
           (n <= 16 || std::memcmp(static_cast<const char*>(slot.raw) + 8,
                                   static_cast<const char*>(p) + 8, n - 16) == 0);
  }
};

// The reader's working stacks. Each thread keeps its own from one reading to the next, so that
// readings in a row take no large blocks from the heap (which would also make the heap tidy up
// everything the previous tree gave back). Beyond these sizes they are given back after use.
struct ReaderStacks {
  static constexpr std::size_t kKeepValues = 1 << 16;
  static constexpr std::size_t kKeepOpen = 1 << 12;
  static constexpr std::size_t kKeepText = 1 << 16;
  // Documents use few distinct names; past this many, further names are not shared.
  static constexpr std::size_t kNameSlots = 512;  // a power of two
  static constexpr std::size_t kMaxNames = kNameSlots / 2;

  std::vector<uintptr_t> values;  // as vxjson::ValueSlot::Bits gives them
  std::vector<OpenContainer> open;
  std::vector<char16_t> text;
  std::vector<NameSlot> names;  // every slot free between readings
  std::size_t nameCount = 0;
};

thread_local ReaderStacks tStacks;

template <typename CharT>
class TextReader {
 public:
  TextReader(const CharT* first, const CharT* last, ReaderStacks& stacks)
      : p_(first),
        first_(first),
        end_(last),
        scratch_(stacks.values),
        open_(stacks.open),
        text_(stacks.text),
        names_(stacks.names),
        nameCount_(stacks.nameCount) {}
  ~TextReader() {
    if (nameCount_ != 0) {
      for (NameSlot& slot : names_) {
        if (slot.raw == nullptr) continue;
        slot.name->Release(kNameReserve - slot.uses);
        slot.raw = nullptr;
      }
      nameCount_ = 0;
    }
    // What a failed reading had built.
    for (const uintptr_t v : scratch_) (void)vxjson::ValueSlot::FromBits(v);
    scratch_.clear();
    if (scratch_.capacity() > ReaderStacks::kKeepValues) std::vector<uintptr_t>().swap(scratch_);
    if (open_.size() > ReaderStacks::kKeepOpen) std::vector<OpenContainer>().swap(open_);
    if (text_.size() > ReaderStacks::kKeepText) std::vector<char16_t>().swap(text_);
  }
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  std::unique_ptr<TvxJSONbase> Read();

  // Why and where the reading failed (null while it has not).
  const char* Why() const { return why_; }
  const CharT* Where() const { return where_; }

 private:
  // Notes the first reason for failing, at p_ unless told otherwise; reads as the failure.
  std::nullptr_t Fail(const char* why) { return Fail(why, p_); }
  std::nullptr_t Fail(const char* why, const CharT* at) {
    if (why_ == nullptr) {
      why_ = why;
      where_ = at;
    }
    return nullptr;
  }
  // The same for the steps that answer false.
  bool Refuse(const char* why, const CharT* at) {
    Fail(why, at);
    return false;
  }
  // The reason for a failed value where the text goes on: what the context expects.
  const char* Expected() const {
    if (depth_ == 0) return "a value was expected";
    return open_[depth_ - 1].Object() ? "a value was expected after \":\""
                                      : "a value or \"]\" was expected";
  }

  static constexpr bool kBytes = std::is_same_v<CharT, char>;
  using Lane = std::conditional_t<kBytes, uint8_t, uint16_t>;

  // The value of one code unit (a byte of UTF-8 text, or a UTF-16 unit), unsigned.
  static unsigned UnitValue(CharT c) {
    if constexpr (kBytes) {
      return static_cast<unsigned char>(c);
    } else {
      return c;
    }
  }
  // The value of the hex digits of a "\u" escape at q (four, or fewer only where the content
  // ends at e), q moved past them; -1 when there are none or one is not a hex digit.
  static long HexEscape(const CharT*& q, const CharT* e) {
    const auto n = std::min<std::ptrdiff_t>(4, e - q);
    if (n == 0) return -1;
    long value = 0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      const int h = HexDigit(UnitValue(q[i]));
      if (h < 0) return -1;
      value = value * 16 + h;
    }
    q += n;
    return value;
  }

  // Blanks are U+0000 through U+0020. Runs of them (indentation) go a word at a time.
  void SkipBlanks() {
    if (p_ != end_ && UnitValue(*p_) > 0x20) return;
    constexpr std::size_t kPerWord = 8 / sizeof(CharT);
    constexpr uint64_t kHigh = Broadcast<Lane>(1u << (8 * sizeof(Lane) - 1));
    constexpr uint64_t kBlankLimit = Broadcast<Lane>(0x21);
    while (static_cast<std::size_t>(end_ - p_) >= kPerWord) {
      uint64_t w;
      std::memcpy(&w, p_, 8);
      // A lane's top bit ends up set when the unit is above U+0020; the subtraction cannot
      // borrow across lanes because every lane starts at its top bit or above.
      const uint64_t m = (((w | kHigh) - kBlankLimit) | w) & kHigh;
      if (m != 0) {
        p_ += FirstLaneByte(m) / sizeof(CharT);
        return;
      }
      p_ += kPerWord;
    }
    while (p_ != end_ && UnitValue(*p_) <= 0x20) ++p_;
  }

  // Takes the literal w (true, false, null) when the text continues with it.
  bool MatchLiteral(const char* w, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (UnitValue(p_[i]) != static_cast<unsigned char>(w[i])) return false;
    }
    p_ += n;
    return true;
  }

  // The first unit at or after q that is no ASCII digit (or end_).
  const CharT* SkipDigits(const CharT* q) const {
    constexpr std::size_t kPerWord = 8 / sizeof(CharT);
    constexpr uint64_t kHighNibbles = Broadcast<Lane>(sizeof(Lane) == 1 ? 0xF0 : 0xFFF0);
    while (static_cast<std::size_t>(end_ - q) >= kPerWord) {
      uint64_t w;
      std::memcpy(&w, q, 8);
      // A digit lane holds 0 to 9 after the xor; a carry out of the addition can only come
      // from a lane that is flagged already, so the lowest flagged lane is exact.
      const uint64_t x = w ^ Broadcast<Lane>('0');
      const uint64_t m = (x & kHighNibbles) | ((x + Broadcast<Lane>(6)) & Broadcast<Lane>(0x10));
      if (m != 0) return q + FirstLaneByte(m) / sizeof(CharT);
      q += kPerWord;
    }
    while (q != end_ && IsDigit(UnitValue(*q))) ++q;
    return q;
  }
  // How ReadNumber found the number: its value in out, or (Decimal) only its digits and power
  // in decimal, for a DecimalNumber, which works the value out when asked.
  // (Double) the value in a double that holds it exactly, found without extended arithmetic.
  enum class NumberForm : uint8_t { Failed, Value, Decimal, Double };
  struct DecimalDigits {
    uint64_t m;
    int64_t k;
    bool negative;
  };
  NumberForm ReadNumber(long double& out, DecimalDigits& decimal, double& exact);
  // The usual number in one pass over words of eight bytes: up to seven digits and a fraction
  // of up to sixteen, without an exponent, where the text has room for every word read (bytes
  // only). Failed: not one of these; ReadNumber takes it from its start.
  NumberForm ShortNumber(DecimalDigits& decimal, double& exact);
  // How many digits (up to eight) the word at q starts with and, when there are any, their
  // value.
  static unsigned LeadingDigits(const char* q, uint64_t& value) {
    uint64_t w;
    std::memcpy(&w, q, 8);
    // As in SkipDigits: the lowest lane flagged is exact.
    const uint64_t x = w ^ 0x3030303030303030ULL;
    const uint64_t other =
        (x & 0xF0F0F0F0F0F0F0F0ULL) | ((x + 0x0606060606060606ULL) & 0x1010101010101010ULL);
    const auto n = static_cast<unsigned>(std::countr_zero(other)) / 8;  // 8: all of them
    if (n != 0) {
      // The digits moved to the end of the word, zero digits before them.
      const unsigned shift = 8 * (8 - n);
      const uint64_t before = (uint64_t{1} << shift) - 1;
      value = EightDigits((w << shift) | (0x3030303030303030ULL & before));
    }
    return n;
  }
  // A number that stops where a digit must come.
  NumberForm Malformed(const CharT* at) {
    Fail("the number is malformed: a digit was expected", at);
    return NumberForm::Failed;
  }
  // Adds the digits [d, e) to m; leading zeros of the number do not count as significant. False
  // when the number would exceed 19 significant digits.
  bool Accumulate(const CharT* d, const CharT* e, uint64_t& m, int& significant) const {
    if (significant == 0) {
      while (d != e && UnitValue(*d) == '0') ++d;
    }
    if (e - d > 19 - significant) return false;
    significant += static_cast<int>(e - d);
    for (; e - d >= 8; d += 8) m = m * 100000000 + EightDigits(d);
    if constexpr (kBytes && std::endian::native == std::endian::little) {
      // The last one to seven digits in one step too, from the eight bytes that end with them
      // (within the text), the bytes before the digits taken as zeros.
      if (d != e && e - 8 >= first_) {
        const auto n = static_cast<unsigned>(e - d);
        uint64_t w;
        std::memcpy(&w, e - 8, 8);
        const uint64_t before = (uint64_t{1} << (8 * (8 - n))) - 1;
        w = (w & ~before) | (0x3030303030303030ULL & before);
        m = m * rtl::kPowersOfTen[n] + EightDigits(w);
        return true;
      }
    }
    for (; d != e; ++d) m = m * 10 + (UnitValue(*d) - '0');
    return true;
  }
  static uint64_t EightDigits(uint64_t w) { return rtl::decimal::EightDigitValue(w); }
  // The value of eight units known to be decimal digits.
  static uint64_t EightDigits(const CharT* d) {
    uint64_t w = 0;
    if constexpr (kBytes) {
      std::memcpy(&w, d, 8);
    } else {
      for (int i = 7; i >= 0; --i) w = (w << 8) | UnitValue(d[i]);
    }
    if constexpr (std::endian::native == std::endian::little) {
      return rtl::decimal::EightDigitValue(w);
    } else {
      uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v = v * 10 + (UnitValue(d[i]) - '0');
      return v;
    }
  }
  // A string value into v: short plain ASCII packed, any other as a string object.
  bool ReadString(vxjson::ValueSlot& v);
  bool ReadName(vxjson::NameRef& out);
  vxjson::SharedName* NewName(const CharT* s, const CharT* e, bool special, bool escaped);
  bool StringText(const CharT* s, const CharT* e, bool special, WideString& out);
  // escaped: whether the content holds a backslash.
  const CharT* FindClosingQuote(const CharT* q, bool& special, bool& escaped) const;
  char16_t* ResolveEscapes(const CharT* q, const CharT* e, char16_t* o) const;
  // The length of the well-formed UTF-8 sequence that starts with the non-ASCII byte at q, or
  // 0 when it is not one (bytes only).
  static std::ptrdiff_t Utf8Sequence(const CharT* q, const CharT* e) {
    const unsigned c = UnitValue(*q);
    // Two- and three-byte sequences (letters beyond ASCII, East Asian text) without the call.
    if (c >= 0xC2 && c <= 0xDF && e - q >= 2 && (UnitValue(q[1]) & 0xC0) == 0x80) return 2;
    if ((c & 0xF0) == 0xE0 && e - q >= 3 && (UnitValue(q[1]) & 0xC0) == 0x80 &&
        (UnitValue(q[2]) & 0xC0) == 0x80) {
      const unsigned v =
          ((c & 0x0Fu) << 12) | ((UnitValue(q[1]) & 0x3Fu) << 6) | (UnitValue(q[2]) & 0x3Fu);
      if (v >= 0x800 && (v & 0xF800) != 0xD800) return 3;  // neither overlong nor a surrogate
    }
    // A well-formed sequence is as long as its first byte says; the step takes less of any
    // other (its maximal invalid part).
    const std::ptrdiff_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t cp;
    return rtl::Utf8Step(q, e, cp) - q == length ? length : 0;
  }
  // True when [q, e) is well-formed UTF-8 (bytes only).
  [[gnu::noinline]] bool PlainUtf8(const CharT* q, const CharT* e) const {
#if defined(__SSE2__)
    if constexpr (kBytes) {
      // Sixteen bytes at a time while they hold only ASCII and two-byte sequences (letters of
      // the alphabets beyond Latin): every continuation byte follows a lead byte C2 to DF, and
      // every such lead byte is followed by one. Anything else goes on byte by byte from a
      // sequence's start.
      unsigned lead = 0;  // the last chunk ended with a lead byte
      while (e - q >= 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(b));
        if (high == 0 && lead == 0) {
          q += 16;
          continue;
        }
        // Signed: 80 to BF below -64, C2 to DF from -62 to -33.
        const auto follow =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(b, _mm_set1_epi8(-64))));
        const auto leads = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
            _mm_cmpgt_epi8(b, _mm_set1_epi8(-63)), _mm_cmplt_epi8(b, _mm_set1_epi8(-32)))));
        if ((high & ~(follow | leads)) != 0 || follow != (((leads << 1) | lead) & 0xFFFF)) break;
        lead = leads >> 15;
        q += 16;
      }
      q -= lead;  // back to the sequence's lead byte
    }
#endif
    while (q != e) {
      while (e - q >= 8) {
        uint64_t w;
        std::memcpy(&w, q, 8);
        if ((w & Broadcast<Lane>(0x80)) != 0) break;
        q += 8;
      }
      if (q == e) break;
      if (UnitValue(*q) < 0x80) {
        ++q;
        continue;
      }
      const std::ptrdiff_t length = Utf8Sequence(q, e);
      if (length == 0) return false;
      q += length;
    }
    return true;
  }
  // The content [q, e) with its escapes resolved, into o as UTF-8 (bytes only), and the end of
  // what it wrote; nonAscii tells whether that holds more than ASCII. Null, for ResolveEscapes
  // to take the content from its start, where the text is no well-formed UTF-8: a malformed
  // sequence, a "u" escape that is malformed or gives a lone surrogate, a backslash before a
  // character beyond ASCII. Never longer than the content.
  char* ResolveUtf8Escapes(const CharT* q, const CharT* e, char* o, bool& nonAscii) const;

  void Open(bool object) {
    if (depth_ == open_.size()) open_.resize(std::max<std::size_t>(64, 2 * depth_));
    open_[depth_++] = {scratch_.size(), object};
  }
  void MoveChildren(TvxJSONcustomlist& c, std::size_t first) {
    // The only step that can fail.
    TvxJSONAccess::Elements(c).AdoptFresh(scratch_.data() + first, scratch_.size() - first);
    scratch_.resize(first);
  }
  // An empty container is kept packed (detail::Packed), made when first asked for.
  vxjson::ValueSlot CloseList();
  vxjson::ValueSlot CloseObject();

  const CharT* p_;
  const CharT* const first_;  // the start of the text
  const CharT* const end_;
  // Finished children of every open container, innermost last. The child of an object is its
  // pair, made as soon as the pair's name is read; the pair's value joins it once read.
  std::vector<uintptr_t>& scratch_;   // owned, as slots' bits
  std::vector<OpenContainer>& open_;  // [0, depth_) are open
  std::size_t depth_ = 0;
  // Decoded contents of strings that hold escapes (or, for bytes, non-ASCII characters).
  std::vector<char16_t>& text_;
  // The names this reading has read so far.
  std::vector<NameSlot>& names_;
  std::size_t& nameCount_;
  const char* why_ = nullptr;
  const CharT* where_ = nullptr;
};

// A reading never starts another one (it calls out to nothing), so one set of stacks per
// thread is enough.
template <typename CharT>
std::unique_ptr<TvxJSONbase> ReadText(const CharT* first, const CharT* last) {
  return TextReader<CharT>(first, last, tStacks).Read();
}

// The same, noting why and where it failed.
template <typename CharT>
std::unique_ptr<TvxJSONbase> ReadText(const CharT* first, const CharT* last, const char*& why,
                                      const CharT*& where) {
  TextReader<CharT> reader(first, last, tStacks);
  auto root = reader.Read();
  why = reader.Why();
  where = reader.Where();
  return root;
}

template <typename CharT>
std::unique_ptr<TvxJSONbase> TextReader<CharT>::Read() {
  using vxjson::detail::Packed;
  vxjson::ValueSlot v;
  SkipBlanks();
  if (p_ == end_) return Fail("the text holds no value");

value:  // p_ is at the first character of a value
  switch (UnitValue(*p_)) {
    case 't':
    case 'f': {
      const bool b = UnitValue(*p_) == 't';
      if (!(b ? MatchLiteral("true", 4) : MatchLiteral("false", 5))) {
        return Fail(b ? "\"true\" was expected" : "\"false\" was expected");
      }
      v = vxjson::ValueSlot::FromBits(b ? Packed::kTrue : Packed::kFalse);
      break;
    }
    case 'n':
      if (!MatchLiteral("null", 4)) return Fail("\"null\" was expected");
      v = vxjson::ValueSlot::FromBits(Packed::kNull);
      break;
    case '"': {
      if (!ReadString(v)) return nullptr;
      break;
    }
    case '+':
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      long double x;
      DecimalDigits d;
      double exact;
      const NumberForm form = ReadNumber(x, d, exact);
      if (form == NumberForm::Failed) return nullptr;  // ReadNumber said why
      if (form == NumberForm::Double) {
        v = vxjson::detail::DoubleSlot(exact);
      } else if (form == NumberForm::Decimal) {
        v = vxjson::detail::DecimalSlot(d.m, d.k, d.negative);
      } else {
        v = vxjson::detail::NumberSlot(x);
      }
      break;
    }
    case '[':
      Open(false);
      ++p_;
      goto list_next;
    case '{':
      Open(true);
      ++p_;
      goto object_next;
    default:
      return Fail(Expected());
  }

attach:  // v is finished; it goes to the innermost open container, or it is the root
  if (depth_ == 0) return v.Take();  // whatever follows the root value is not read
  if (open_[depth_ - 1].Object()) {
    vxjson::ValueSlot::PairOf(scratch_.back())->value = std::move(v);
    SkipBlanks();
    if (p_ != end_ && *p_ == ',') ++p_;  // commas are optional, one trailing comma is fine
    goto object_next;
  }
  scratch_.push_back(v.Bits());  // may fail; v owns until it is in
  v.Forget();
  SkipBlanks();
  if (p_ != end_ && *p_ == ',') ++p_;

list_next:  // after "[" or an element: another element, or the end of the list
  SkipBlanks();
  if (p_ == end_) return Fail("the list is not closed: \"]\" was expected");
  if (*p_ == ']') {
    ++p_;
    v = CloseList();
    goto attach;
  }
  goto value;

object_next:  // after "{" or a member: another member, or the end of the object
  SkipBlanks();
  if (p_ == end_) return Fail("the object is not closed: \"}\" was expected");
  if (*p_ == '}') {
    ++p_;
    v = CloseObject();
    goto attach;
  }
  if (*p_ != '"') return Fail("a member's name (a quoted string) or \"}\" was expected");
  {
    // The pair without its object, made when the interface hands it out.
    auto* const block =
        ::new (vxjson::PoolAllocateNarrow(sizeof(vxjson::PairBlock))) vxjson::PairBlock();
    vxjson::ValueSlot pair = vxjson::ValueSlot::OfPair(block);
    if (!ReadName(block->name)) return nullptr;
    scratch_.push_back(pair.Bits());  // may fail; pair owns until it is in
    pair.Forget();
  }
  SkipBlanks();
  if (p_ == end_ || *p_ != ':') return Fail("\":\" was expected after the member's name");
  ++p_;
  SkipBlanks();
  if (p_ == end_) return Fail("a value was expected after \":\"");
  goto value;
}

template <typename CharT>
vxjson::ValueSlot TextReader<CharT>::CloseList() {
  using vxjson::detail::Packed;
  const std::size_t first = open_[--depth_].First();
  if (first == scratch_.size()) return vxjson::ValueSlot::FromBits(Packed::kEmptyList);
  auto list = vxjson::MakePooled<TvxJSONlist>();
  MoveChildren(*list, first);
  return vxjson::ValueSlot(list.release());
}

template <typename CharT>
vxjson::ValueSlot TextReader<CharT>::CloseObject() {
  using vxjson::detail::Packed;
  const std::size_t first = open_[--depth_].First();
  if (first == scratch_.size()) return vxjson::ValueSlot::FromBits(Packed::kEmptyObject);
  auto object = vxjson::MakePooled<TvxJSONobject>(true);
  MoveChildren(*object, first);  // the name index is built on the first look-up by name
  return vxjson::ValueSlot(object.release());
}

template <typename CharT>
inline typename TextReader<CharT>::NumberForm TextReader<CharT>::ShortNumber(DecimalDigits& decimal,
                                                                             double& exact) {
  const char* q = p_;
  const bool negative = *q == '-';
  if (negative) ++q;
  uint64_t m = 0;
  const unsigned whole = LeadingDigits(q, m);
  if (whole == 0 || whole == 8) return NumberForm::Failed;
  q += whole;
  if (*q != '.') {
    if ((*q | 0x20) == 'e') return NumberForm::Failed;
    // Below 10^7: a double holds it.
    const auto d = static_cast<double>(m);
    exact = negative ? -d : d;
    p_ = q;
    return NumberForm::Double;
  }
  uint64_t digits = 0;
  unsigned fraction = LeadingDigits(++q, digits);
  if (fraction == 0) return NumberForm::Failed;
  m = m * rtl::kPowersOfTen[fraction] + digits;
  q += fraction;
  if (fraction == 8) {
    const unsigned more = LeadingDigits(q, digits);
    if (more == 8) return NumberForm::Failed;
    if (more != 0) {
      m = m * rtl::kPowersOfTen[more] + digits;
      fraction += more;
      q += more;
    }
  }
  // Beyond 19 digits m may have wrapped round; ReadNumber takes those.
  if ((*q | 0x20) == 'e' || whole + fraction > 19) return NumberForm::Failed;
  const int64_t k = -static_cast<int64_t>(fraction);
  if (m == 0) {
    exact = negative ? -0.0 : 0.0;
  } else if (vxjson::detail::DecimalNumber::Fits(m, k)) {
    decimal = {m, k, negative};
  } else {
    return NumberForm::Failed;
  }
  p_ = q;
  return m == 0 ? NumberForm::Double : NumberForm::Decimal;
}

template <typename CharT>
typename TextReader<CharT>::NumberForm TextReader<CharT>::ReadNumber(long double& out,
                                                                     DecimalDigits& decimal,
                                                                     double& exact) {
  if constexpr (kBytes && std::endian::native == std::endian::little) {
    // Room for a sign and three words.
    if (end_ - p_ >= 32) {
      const NumberForm form = ShortNumber(decimal, exact);
      if (form != NumberForm::Failed) return form;
    }
  }
  const CharT* const start = p_;
  const CharT* q = p_;
  bool negative = false;
  if (UnitValue(*q) == '+' || UnitValue(*q) == '-') {
    negative = UnitValue(*q) == '-';
    ++q;
  }
  if (q == end_ || !IsDigit(UnitValue(*q))) return Malformed(q);
  const CharT* const whole = q;
  q = SkipDigits(q + 1);
  const CharT* const wholeEnd = q;
  const CharT* fraction = q;
  if (q != end_ && UnitValue(*q) == '.') {
    ++q;
    if (q == end_ || !IsDigit(UnitValue(*q))) return Malformed(q);
    fraction = q;
    q = SkipDigits(q + 1);
  }
  const CharT* const fractionEnd = q;
  int64_t exponent = 0;
  bool shortExponent = true;
  if (q != end_ && (UnitValue(*q) | 0x20) == 'e') {
    ++q;
    bool exponentNegative = false;
    if (q != end_ && (UnitValue(*q) == '+' || UnitValue(*q) == '-')) {
      exponentNegative = UnitValue(*q) == '-';
      ++q;
    }
    if (q == end_ || !IsDigit(UnitValue(*q))) return Malformed(q);
    const CharT* const digits = q;
    q = SkipDigits(q + 1);
    shortExponent = q - digits <= 4;
    if (shortExponent) {
      for (const CharT* d = digits; d != q; ++d) exponent = exponent * 10 + (UnitValue(*d) - '0');
      if (exponentNegative) exponent = -exponent;
    }
  }
  p_ = q;
  // Most numbers have at most 19 significant digits and a small power of ten: then the digits
  // and the power are exact in the extended format and one operation rounds their quotient or
  // product correctly. The exact conversion takes the rest.
  uint64_t m = 0;
  int significant = 0;
  if (shortExponent && Accumulate(whole, wholeEnd, m, significant) &&
      Accumulate(fraction, fractionEnd, m, significant)) {
    const int64_t k = exponent - (fractionEnd - fraction);
    if (m == 0) {
      exact = negative ? -0.0 : 0.0;
      return NumberForm::Double;
    }
    // An integer of up to 64 bits is exact in the extended format as well: when a double holds
    // it too (53 significant bits), that double is what the extended value would give, without
    // the extended arithmetic and its round trip through memory.
    if (k >= 0 && k < static_cast<int64_t>(std::size(rtl::kPowersOfTen)) &&
        m <= UINT64_MAX / rtl::kPowersOfTen[k]) {
      const uint64_t integer = m * rtl::kPowersOfTen[k];
      if ((integer >> std::countr_zero(integer)) < (uint64_t{1} << 53)) {
        const auto d = static_cast<double>(integer);
        exact = negative ? -d : d;
        return NumberForm::Double;
      }
      const auto x = static_cast<long double>(integer);
      out = negative ? -x : x;
      return NumberForm::Value;
    }
    if (k >= -rtl::decimal::kMaxExactPow10 && k <= rtl::decimal::kMaxExactPow10) {
      // A number with a fraction keeps its digits, and nothing is computed now (a double
      // would hold few of them exactly: only binary fractions).
      if (vxjson::detail::DecimalNumber::Fits(m, k)) {
        decimal = {m, k, negative};
        return NumberForm::Decimal;
      }
      out = rtl::decimal::ScaleExact(m, k, negative);
      return NumberForm::Value;
    }
  }
  // Failed: beyond the extended range, which fails the whole reading
  if (rtl::DecimalToExtended(start, q, out)) return NumberForm::Value;
  Fail("the number is too large", start);
  return NumberForm::Failed;
}

// From the first unit of a string's content: the closing quotation mark (null when the text
// ends first). A backslash always takes the unit after it, so it never ends the string. special
// tells whether the content holds a backslash (or, for bytes, a non-ASCII byte) and so needs
// decoding.
template <typename CharT>
const CharT* TextReader<CharT>::FindClosingQuote(const CharT* q, bool& special,
                                                 bool& escaped) const {
  constexpr std::size_t kPerWord = 8 / sizeof(CharT);
  for (;;) {
#if defined(__SSE2__)
    if constexpr (kBytes) {
      // Sixteen bytes at a time where the text has them; a word at a time for the rest.
      while (end_ - q >= 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(b, _mm_set1_epi8('"')), _mm_cmpeq_epi8(b, _mm_set1_epi8('\\')))));
        if (!special) m |= static_cast<unsigned>(_mm_movemask_epi8(b));  // non-ASCII bytes
        if (m != 0) {
          q += std::countr_zero(m);
          goto stop;
        }
        q += 16;
      }
    }
#endif
    while (static_cast<std::size_t>(end_ - q) >= kPerWord) {
      uint64_t w;
      std::memcpy(&w, q, 8);
      uint64_t m = LanesEqual<Lane>(w, '"') | LanesEqual<Lane>(w, '\\');
      if constexpr (kBytes) {
        if (!special) m |= w & Broadcast<Lane>(0x80);
      }
      if (m != 0) {
        q += FirstLaneByte(m) / sizeof(CharT);
        goto stop;
      }
      q += kPerWord;
    }
    for (;; ++q) {
      if (q == end_) return nullptr;
      const unsigned c = UnitValue(*q);
      if (c == '"' || c == '\\' || (kBytes && !special && c >= 0x80)) break;
    }
  stop:
    const unsigned c = UnitValue(*q);
    if (c == '"') return q;
    special = true;
    if (c == '\\') {
      escaped = true;
      if (end_ - q < 2) return nullptr;
      q += 2;
    } else {
      ++q;
    }
  }
}

template <typename CharT>
bool TextReader<CharT>::ReadString(vxjson::ValueSlot& v) {
  const CharT* const s = p_ + 1;
  bool special = false;
  bool escaped = false;
  const CharT* const e = FindClosingQuote(s, special, escaped);
  if (e == nullptr) return Refuse("the string is not closed", p_);
  const auto n = static_cast<std::size_t>(e - s);
  p_ = e + 1;
  if constexpr (kBytes) {
    // Text that is well-formed UTF-8 once its escapes are resolved keeps its bytes, in the slot
    // or a block of its own without an object; it is widened only when its text is asked for.
    const auto readable = static_cast<std::size_t>(end_ - s);
    if (!special) {
      v = vxjson::detail::StringSlot(s, n, false, readable);
      return true;
    }
    if (text_.size() < n) text_.resize(std::max(n, 2 * text_.size()));
    // The bytes go to the room of the units (char may take any storage).
    char* const bytes = reinterpret_cast<char*>(text_.data());
    if (!escaped) {
      // Text beyond ASCII keeps its bytes too while they are its very text: well-formed (what is
      // not becomes U+FFFD through the decoding below).
      if (PlainUtf8(s, e)) {
        v = vxjson::detail::StringSlot(s, n, true, readable);
        return true;
      }
    } else if (bool nonAscii = false; const char* o = ResolveUtf8Escapes(s, e, bytes, nonAscii)) {
      v = vxjson::detail::StringSlot(bytes, static_cast<std::size_t>(o - bytes), nonAscii,
                                     text_.size() * sizeof(char16_t));
      return true;
    }
  }
  auto text = vxjson::MakePooled<TvxJSONstring>();
  TvxJSONstring& out = *text;
  v = std::move(text);
  if (StringText(s, e, special, TvxJSONAccess::String(out))) return true;
  return Refuse("the string holds a malformed \\u escape", s - 1);
}

// A new name of the content [s, e), as FindClosingQuote found it; null for the empty name or
// (why_ set) a malformed \u escape. UTF-8 keeps its bytes as a string does.
template <typename CharT>
vxjson::SharedName* TextReader<CharT>::NewName(const CharT* s, const CharT* e, bool special,
                                               bool escaped) {
  if constexpr (kBytes) {
    const auto n = static_cast<std::size_t>(e - s);
    if (!special) return vxjson::SharedName::FromBytes(s, n, true);
    if (!escaped) {
      if (PlainUtf8(s, e)) return vxjson::SharedName::FromBytes(s, n, false);
    } else {
      if (text_.size() < n) text_.resize(std::max(n, 2 * text_.size()));
      char* const bytes = reinterpret_cast<char*>(text_.data());
      bool nonAscii = false;
      if (const char* o = ResolveUtf8Escapes(s, e, bytes, nonAscii)) {
        if (o == bytes) return nullptr;
        return vxjson::SharedName::FromBytes(bytes, static_cast<std::size_t>(o - bytes), !nonAscii);
      }
    }
  }
  WideString text;
  if (!StringText(s, e, special, text)) {
    Fail("the name holds a malformed \\u escape", s - 1);
    return nullptr;
  }
  if (text.empty()) return nullptr;
  return vxjson::SharedName::FromText(std::move(text));
}

// A member's name: as ReadString, but a name read before in this reading shares that one's text.
template <typename CharT>
bool TextReader<CharT>::ReadName(vxjson::NameRef& out) {
  const CharT* const s = p_ + 1;
  bool special = false;
  bool escaped = false;
  const CharT* const e = FindClosingQuote(s, special, escaped);
  if (e == nullptr) return Refuse("the name is not closed", p_);
  p_ = e + 1;
  const auto bytes = static_cast<std::size_t>(e - s) * sizeof(CharT);
  if (bytes == 0) return true;  // the empty name
  constexpr std::size_t kMask = ReaderStacks::kNameSlots - 1;
  if (names_.empty()) names_.assign(ReaderStacks::kNameSlots, NameSlot{});
  const NameKey key(s, bytes, static_cast<std::size_t>(end_ - s) * sizeof(CharT));
  std::size_t i = key.Hash(bytes) & kMask;
  for (; names_[i].raw != nullptr; i = (i + 1) & kMask) {
    NameSlot& slot = names_[i];
    if (key.Matches(slot, s, bytes)) {
      if (slot.uses + 1 < kNameReserve) {
        ++slot.uses;
      } else {
        slot.name->Acquire();
      }
      out = vxjson::NameRef(slot.name);
      return true;
    }
  }
  vxjson::SharedName* name = NewName(s, e, special, escaped);
  if (name == nullptr) {
    if (why_ != nullptr) return false;
    return true;  // only escapes that give nothing
  }
  out = vxjson::NameRef(name);
  if (nameCount_ < ReaderStacks::kMaxNames) {
    name->Acquire(kNameReserve);
    names_[i] = NameSlot{s, bytes, key.head, key.tail, name, 0};
    ++nameCount_;
  }
  return true;
}

// The text of the content [s, e) of a string; special as FindClosingQuote gives it.
template <typename CharT>
bool TextReader<CharT>::StringText(const CharT* s, const CharT* e, bool special, WideString& out) {
  const auto n = static_cast<std::size_t>(e - s);
  if (!special) {
    // One allocation at the final size (growing an empty string would round its capacity up).
    if constexpr (kBytes) {
      WideString text(n, char16_t());
      WidenAscii(s, e, text.data());
      out = std::move(text);
    } else {
      out = WideString(s, e);
    }
    return true;
  }
  // Decoding never lengthens: every unit or byte of the content gives at most one unit.
  if (text_.size() < n) text_.resize(std::max(n, 2 * text_.size()));
  char16_t* const o = ResolveEscapes(s, e, text_.data());
  if (o == nullptr) return false;
  out = WideString(text_.data(), static_cast<std::size_t>(o - text_.data()));
  return true;
}

// Resolves the escapes (and, for bytes, the UTF-8 sequences) of the content [q, e) into o and
// returns the end of what it wrote; null when a "u" escape is malformed. Every backslash in the
// content is followed by a unit of the content.
template <typename CharT>
char16_t* TextReader<CharT>::ResolveEscapes(const CharT* q, const CharT* e, char16_t* o) const {
  while (q != e) {
    const unsigned c = UnitValue(*q);
    if (c == '\\') {
      const unsigned d = UnitValue(q[1]);
      q += 2;
      if (const int unit = ShortEscape(d); unit >= 0) {
        *o++ = static_cast<char16_t>(unit);
      } else if (d == 'u') {
        const long value = HexEscape(q, e);
        if (value < 0) return nullptr;
        *o++ = static_cast<char16_t>(value);  // surrogates go in as they are
      } else {
        // Any other escape is dropped with its backslash. For bytes the character after the
        // backslash may span several bytes: only its first UTF-16 unit goes.
        if constexpr (kBytes) {
          if (d >= 0x80) {
            char32_t cp;
            q = rtl::Utf8Step(q - 1, e, cp);
            if (cp >= 0x10000) *o++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
          }
        }
      }
      continue;
    }
    if constexpr (kBytes) {
      if (c >= 0x80) {
        // Well-formed two- and three-byte sequences (letters beyond ASCII, East Asian text)
        // without the call; the step takes the rest.
        if (c >= 0xC2 && c <= 0xDF && e - q >= 2 && (UnitValue(q[1]) & 0xC0) == 0x80) {
          *o++ = static_cast<char16_t>(((c & 0x1Fu) << 6) | (UnitValue(q[1]) & 0x3Fu));
          q += 2;
          continue;
        }
        if ((c & 0xF0) == 0xE0 && e - q >= 3 && (UnitValue(q[1]) & 0xC0) == 0x80 &&
            (UnitValue(q[2]) & 0xC0) == 0x80) {
          const unsigned v =
              ((c & 0x0Fu) << 12) | ((UnitValue(q[1]) & 0x3Fu) << 6) | (UnitValue(q[2]) & 0x3Fu);
          if (v >= 0x800 && (v & 0xF800) != 0xD800) {  // neither overlong nor a surrogate
            *o++ = static_cast<char16_t>(v);
            q += 3;
            continue;
          }
        }
        char32_t cp;
        q = rtl::Utf8Step(q, e, cp);
        o = rtl::AppendUtf16(cp, o);
        continue;
      }
    }
    *o++ = static_cast<char16_t>(c);
    ++q;
  }
  return o;
}

template <typename CharT>
char* TextReader<CharT>::ResolveUtf8Escapes(const CharT* q, const CharT* e, char* o,
                                            bool& nonAscii) const {
  while (q != e) {
#if defined(__SSE2__)
    if constexpr (kBytes) {
      // Runs of plain ASCII sixteen bytes at a time: stored whole, the cursor moved past the
      // plain ones (the output is never ahead of the content, so the store stays in its room).
      while (e - q >= 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const auto m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('\\')), b)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), b);
        if (m != 0) {
          const auto run = static_cast<unsigned>(std::countr_zero(m));
          q += run;
          o += run;
          break;
        }
        q += 16;
        o += 16;
      }
      if (q == e) break;
    }
#endif
    const unsigned c = UnitValue(*q);
    if (c >= 0x80) {
      const std::ptrdiff_t length = Utf8Sequence(q, e);
      if (length == 0) return nullptr;
      nonAscii = true;
      for (std::ptrdiff_t i = 0; i < length; ++i) *o++ = static_cast<char>(q[i]);
      q += length;
      continue;
    }
    if (c != '\\') {
      *o++ = static_cast<char>(c);
      ++q;
      continue;
    }
    const unsigned d = UnitValue(q[1]);
    q += 2;
    if (const int unit = ShortEscape(d); unit >= 0) {
      *o++ = static_cast<char>(unit);
    } else if (d == 'u') {
      long value = HexEscape(q, e);
      if (value < 0) return nullptr;
      if ((value & 0xF800) == 0xD800) {
        // A surrogate pair in two escapes is one character; a lone one has no UTF-8 form.
        if (value >= 0xDC00 || e - q < 6 || UnitValue(q[0]) != '\\' || UnitValue(q[1]) != 'u') {
          return nullptr;
        }
        const CharT* after = q + 2;
        const long low = HexEscape(after, e);
        if (low < 0xDC00 || low > 0xDFFF) return nullptr;
        q = after;
        value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
      }
      if (value >= 0x80) nonAscii = true;
      o = AppendUtf8(static_cast<char32_t>(value), o);
    } else if (d >= 0x80) {
      // Any other escape is dropped with its backslash, as ResolveEscapes does; one before a
      // character beyond ASCII is left to it.
      return nullptr;
    }
  }
  return o;
}

}  // namespace

std::unique_ptr<TvxJSONbase> TvxJSON::ParseText(rtl::UStringView txt) noexcept {
  try {
    const char16_t* p = txt.data();
    const char16_t* const end = p + txt.size();
    // A UTF-8 byte-order mark that was read as three 8-bit characters.
    if (txt.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
    return ReadText(p, end);
  } catch (...) {
    return nullptr;  // memory ran out; everything built so far is freed
  }
}

std::unique_ptr<TvxJSONbase> TvxJSON::ParseUtf8(std::string_view bytes) noexcept {
  try {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    // The bytes that decode to U+00EF U+00BB U+00BF. A real byte-order mark decodes to U+FEFF,
    // which starts no value.
    static constexpr char kMark[] = "\xC3\xAF\xC2\xBB\xC2\xBF";
    if (bytes.size() >= 6 && std::memcmp(p, kMark, 6) == 0) p += 6;
    return ReadText(p, end);
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<TvxJSONbase> TvxJSON::ParseUtf8(std::string_view bytes,
                                                TvxParseError* error) noexcept {
  if (error == nullptr) return ParseUtf8(bytes);
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  const char* why = nullptr;
  const char* where = p;
  std::unique_ptr<TvxJSONbase> root;
  try {
    static constexpr char kMark[] = "\xC3\xAF\xC2\xBB\xC2\xBF";
    if (bytes.size() >= 6 && std::memcmp(p, kMark, 6) == 0) p += 6;
    where = p;
    root = ReadText(p, end, why, where);
  } catch (...) {
    why = "memory ran out while reading";
  }
  try {
    error->Offset = 0;
    error->Line = 1;
    error->Column = 1;
    error->Message.clear();
    if (root != nullptr) return root;
    if (where == nullptr) where = end;
    error->Offset = static_cast<std::size_t>(where - bytes.data());
    const char* lineStart = bytes.data();
    for (const char* c = bytes.data(); c != where; ++c) {
      if (*c == '\n') {
        ++error->Line;
        lineStart = c + 1;
      }
    }
    error->Column = static_cast<std::size_t>(where - lineStart) + 1;
    error->Message = why != nullptr ? why : "the text holds no value";
  } catch (...) {
    // No room for the message: the position alone is told.
  }
  return nullptr;
}
