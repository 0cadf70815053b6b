// The JSON text writer: TvxJSON::GenerateText (UTF-16) and TvxJSON::GenerateUtf8, each compact
// or pretty (line breaks and blanks per level).
//
// One writer serves both encodings and both forms; the encoding and the form are template
// arguments, so the compact path carries no test for the pretty one. The writer follows the tree
// without recursion: lists and objects being written sit on a stack of their own, with the position
// of their next element, so a tree of any depth is written in full. Text goes straight into the
// current block of the output through a cursor; every piece reserves room for its longest form
// first, so single units are stored without checks.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "json/detail/Access.h"
#include "json/detail/Kind.h"
#include "json/detail/NumberValue.h"
#include "json/uVxJSON.h"
#include "rtl/DecimalDigits.h"
#include "rtl/FloatText.h"
#include "rtl/Utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// What follows a backslash for each ASCII unit the writer escapes; 'u' stands for \u00XX. Bytes
// beyond ASCII (of UTF-8 kept as it is) have none.
constexpr auto kEscapes = [] {
  struct Table {
    char after[256];
  } t{};
  for (int c = 0; c < 0x20; ++c) t.after[c] = 'u';
  t.after[0x08] = 'b';
  t.after[0x09] = 't';
  t.after[0x0A] = 'n';
  t.after[0x0C] = 'f';
  t.after[0x0D] = 'r';
  t.after[0x22] = '"';
  t.after[0x2F] = '/';
  t.after[0x5C] = '\\';
  return t;
}();
#if !defined(__SSE2__)
// The same when "/" is written as it is.
constexpr auto kEscapesPlainSlash = [] {
  auto t = kEscapes;
  t.after[0x2F] = 0;
  return t;
}();
#endif

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Units of a string escaped per check of the room left.
constexpr std::size_t kStretch = 4096;

using Kind = vxjson::detail::ValueKind;

using vxjson::detail::KindOf;

// Indentation grows up to this many levels; deeper ones are indented as this one, so that the
// pretty text stays linear in the size of the tree however deep it is.
constexpr std::size_t kMaxIndentLevels = 64;

#if defined(__SSE2__)
// Which of eight units are quotation marks, backslashes, or the unit in solidus (a solidus when
// it is escaped, else the quotation mark again): escaped in either encoding.
inline __m128i Quoted(__m128i u, __m128i solidus) {
  return _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi16(u, _mm_set1_epi16('"')), _mm_cmpeq_epi16(u, solidus)),
      _mm_cmpeq_epi16(u, _mm_set1_epi16('\\')));
}

// Which of eight units pass to UTF-8 as one byte, unescaped: two bits a unit, as
// _mm_movemask_epi8 gives them. quoted is Quoted(u).
inline unsigned PlainAscii(__m128i u, __m128i quoted) {
  const __m128i ascii = _mm_cmpeq_epi16(
      _mm_and_si128(u, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128());
  const __m128i special = _mm_or_si128(_mm_cmplt_epi16(u, _mm_set1_epi16(0x20)), quoted);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(special, ascii)));
}

// The sixteen bytes of b from byte k on (k < 16), zeros after them.
inline __m128i ShiftDown(__m128i b, std::size_t k) {
  // Without a branch: where escapes fall in a link is no pattern to predict.
  const __m128i upper = _mm_set1_epi64x(-static_cast<long long>(k >> 3));
  const __m128i t =
      _mm_or_si128(_mm_andnot_si128(upper, b), _mm_and_si128(upper, _mm_srli_si128(b, 8)));
  const int bits = static_cast<int>(k & 7) * 8;
  return _mm_or_si128(_mm_srl_epi64(t, _mm_cvtsi32_si128(bits)),
                      _mm_sll_epi64(_mm_srli_si128(t, 8), _mm_cvtsi32_si128(64 - bits)));
}
#endif

// Blocks of text grow up to this many bytes.
constexpr std::size_t kMaxBlockBytes = std::size_t{1} << 22;

// A block of the output kept by a thread from one text to the next: a long text would otherwise
// take fresh pages from the system for its blocks every time, and that costs as much as writing
// it. At most one block of kMaxBlockBytes a thread and encoding.
template <typename Unit>
struct SpareBlock {
  std::unique_ptr<Unit[]> units;
  std::size_t size = 0;
};
// A function's own thread_local: GCC 12 does not always run the destructor of a thread_local
// variable template when its thread ends, and the block would leak with every thread.
template <typename Unit>
SpareBlock<Unit>& Spare() {
  thread_local SpareBlock<Unit> spare;
  return spare;
}

// Unit is char16_t (UTF-16 text) or char8_t (UTF-8 bytes, given out as char: stores of char8_t
// may not alias the writer's own fields, so those stay in registers as bytes are written).
// Pretty adds a line break and `indent`
// blanks per level before every pair of an object and every element of a list that holds a
// list or an object; a list of plain values stays on one line.
template <typename Unit, bool Pretty, bool Exact>
class TextWriter {
 public:
  explicit TextWriter(int indent = 0, bool escapeSlash = true)
      : o_(nullptr),
        lim_(nullptr),
        indent_(indent < 0 ? 0 : static_cast<std::size_t>(indent)),
        escapeSlash_(escapeSlash) {}
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // The units of the text as given out.
  using Char = std::conditional_t<std::is_same_v<Unit, char8_t>, char, Unit>;
  std::basic_string<Char> Write(const TvxJSONbase* root);
  // Writes root through sink in pieces of at most one block: the writer then holds one block
  // of text at a time.
  void Stream(const TvxJSONbase* root,
              const std::function<void(std::basic_string_view<Char>)>& sink);

 private:
  // A list or object being written, in sixteen bytes so that a deep tree's stack stays a
  // fraction of the tree: the address of its elements, read directly (null for a container of a
  // class derived by a user, which sits on foreign_ and is read through Item), the position of
  // the next element and the count, read once before the first element. What it closes with
  // and whether it takes a line per element sit on kinds_, a byte per level.
  struct Open {
    const vxjson::ValueSlot* elements;
    uint32_t next;
    uint32_t count;
  };
  // A kind is the closing bracket, with this bit when the pretty form takes one element a line.
  static constexpr uint8_t kLines = 0x80;

  void Reserve(std::size_t n) {
    if (static_cast<std::size_t>(lim_ - o_) < n) Grow(n);
  }
  void Grow(std::size_t n);
  // The units [from, to) as the text's own.
  static std::basic_string_view<Char> Piece(const Unit* from, const Unit* to) {
    return {reinterpret_cast<const Char*>(from), static_cast<std::size_t>(to - from)};
  }
  void PutAscii(const char* s, std::size_t n) {
    Reserve(n);
    for (std::size_t i = 0; i < n; ++i) *o_++ = static_cast<Unit>(s[i]);
  }
  void PutUnit(char c) {
    Reserve(1);
    *o_++ = static_cast<Unit>(c);
  }
  void NewLine(std::size_t level) {
    const std::size_t blanks = std::min(level, kMaxIndentLevels) * indent_;
    Reserve(blanks + 1);
    *o_++ = static_cast<Unit>('\n');
    for (std::size_t i = 0; i < blanks; ++i) *o_++ = static_cast<Unit>(' ');
  }

  void WriteAll(const TvxJSONbase* root);
  void Emit(const TvxJSONbase* v);
  // Writes "name": for a pair's name (null: the empty name) from the form kept for this very
  // name, or keeps that form when there is room for it; false (nothing written) when the name
  // is not kept. Inline, the usual case: a form kept; KeepName the rest.
  [[gnu::always_inline]] bool CachedName(const vxjson::SharedName* name) {
    const auto key = reinterpret_cast<uintptr_t>(name);
    const std::size_t slots = nameKeys_.size();
    if (slots == 0 || key == 0) return KeepName(name);
    for (std::size_t h = NameHash(key) & (slots - 1); nameKeys_[h] != 0;
         h = (h + 1) & (slots - 1)) {
      if (nameKeys_[h] == key) {
        const Unit* form = nameText_.data() + h * kNameUnits;
        Reserve(kNameUnits);
        // Whole slots copy faster than exact lengths; memcpy, as the slot and the output never
        // overlap, so the copy is a few moves inline rather than a call.
        std::memcpy(o_, form, kNameUnits * sizeof(Unit));
        o_ += static_cast<std::size_t>(form[kNameUnits - 1]);
        return true;
      }
    }
    return KeepName(name);
  }
  [[gnu::noinline]] bool KeepName(const vxjson::SharedName* name);
  static std::size_t NameHash(uintptr_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32);
  }
  // The quoted name as it is kept: its bytes, or its UTF-16 text.
  void Name(const vxjson::SharedName& name);
  void GrowNames();
  // Writes "name": and a packed value (false), or gives the pair's value object as rest (true).
  bool Pair(const vxjson::NameRef& name, const vxjson::ValueSlot& value, const TvxJSONbase*& rest);
  void OpenContainer(const TvxJSONcustomlist& c, bool own, char open, char close, bool isList);
  void Number(const TvxJSONnumber& n);
  // The shortest text that reads back to the value kept; rtl::Exception for NaN and infinities.
  void ExactNumber(const TvxJSONnumber& n);
  // A number, a boolean or null packed in a slot, as its object would be written.
  void WritePacked(uintptr_t bits);
  // The text of rtl::FormatExact or rtl::FormatExactDecimal, length 0 for none.
  void PutExact(const char* text, std::size_t length);
  // Writes the text that format(char* at) puts at `at` (at most kGeneral15Max chars, returning
  // how many): straight into the output for UTF-8, widened for UTF-16.
  template <typename Format>
  void PutFormatted(Format format) {
    Reserve(rtl::kGeneral15Max);
    if constexpr (sizeof(Unit) == 1) {
      o_ += format(reinterpret_cast<char*>(o_));
    } else {
      char text[rtl::kGeneral15Max];
      const std::size_t n = format(text);
      for (std::size_t i = 0; i < n; ++i) *o_++ = static_cast<Unit>(text[i]);
    }
  }
  template <typename Float>
  void Number(Float v);
  // A string value, from its bytes where it keeps them.
  [[gnu::always_inline]] inline void StringValue(const TvxJSONstring& s);
  // n bytes of well-formed UTF-8 at p (nonAscii: not all of them ASCII), of which `readable`
  // may be read, as a quoted string.
  [[gnu::always_inline]] inline void Utf8String(const char* p, std::size_t n, std::size_t readable,
                                                bool nonAscii);
  void String(rtl::UStringView s);
  // The same for n bytes at p, of which `readable` may be read: ASCII, or for UTF-8 out any
  // well-formed UTF-8, whose bytes beyond ASCII pass as they are.
  // Inline: most strings are short, and a call costs as much as the rest of writing them.
  [[gnu::always_inline]] inline void ByteString(const char* p, std::size_t n, std::size_t readable);
#if defined(__SSE2__)
  // Sixteen ASCII bytes as sixteen units at o.
  static void StoreBytes(Unit* o, __m128i b) {
    if constexpr (sizeof(Unit) == 1) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), b);
    } else {
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(b, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(b, zero));
    }
  }
#endif
  // The escaped form of one ASCII unit at o; returns the end of what it wrote.
  Unit* EscapeAscii(char16_t c, Unit* o) const {
    const char after = kEscapes.after[c];
    if (after == 0 || (c == '/' && !escapeSlash_)) {
      *o++ = static_cast<Unit>(c);
    } else if (after != 'u') {
      *o++ = static_cast<Unit>('\\');
      *o++ = static_cast<Unit>(after);
    } else {
      o[0] = static_cast<Unit>('\\');
      o[1] = static_cast<Unit>('u');
      o[2] = static_cast<Unit>('0');
      o[3] = static_cast<Unit>('0');
      o[4] = static_cast<Unit>(kHexDigits[c >> 4]);
      o[5] = static_cast<Unit>(kHexDigits[c & 0xF]);
      o += 6;
    }
    return o;
  }
  // Writes the escaped form of [p, stop) and returns where it ended; room for six units per
  // unit is reserved. A surrogate pair may reach one unit past stop (up to end).
  const char16_t* Stretch(const char16_t* p, const char16_t* stop, const char16_t* end);

  // The text goes into blocks of growing size, uninitialised, and is gathered into a string of
  // its exact length at the end: one copy of the text, where a string grown as it is written
  // would be cleared ahead of the cursor and copied at every step.
  struct Block {
    std::unique_ptr<Unit[]> units;
    std::size_t used;
    std::size_t size;
  };
  std::vector<Block> blocks_;
  std::size_t nextBlock_ = 16384;
  static constexpr std::size_t kMaxBlockUnits = kMaxBlockBytes / sizeof(Unit);
  // Streaming: each full block goes to the sink and is then used again.
  static constexpr std::size_t kStreamBlock = 65536;
  const std::function<void(std::basic_string_view<Char>)>* sink_ = nullptr;
  Unit* o_;
  Unit* lim_;
  std::vector<Open> open_;
  std::vector<uint8_t> kinds_;                     // one per entry of open_
  std::vector<const TvxJSONcustomlist*> foreign_;  // the open ones read through Item
  std::size_t indent_;
  bool escapeSlash_;

  // The pairs of a reading share the text of their names, so most pairs bear a name whose
  // written form "name": the writer has made before: it is kept here by the name's address,
  // in slots of kNameUnits units (the form's length in the slot's last unit), and copied whole.
  static constexpr std::size_t kNameUnits = 32;
  static constexpr std::size_t kMaxNameSlots = 4096;
  std::vector<uintptr_t> nameKeys_;  // open addressing by address; 0 is a free slot
  std::vector<Unit> nameText_;       // kNameUnits units per slot
  std::size_t namesUsed_ = 0;
};

template <typename Unit, bool Pretty, bool Exact>
void TextWriter<Unit, Pretty, Exact>::GrowNames() {
  const std::size_t slots = nameKeys_.empty() ? 64 : nameKeys_.size() * 2;
  std::vector<uintptr_t> keys(slots, 0);
  std::vector<Unit> text(slots * kNameUnits);
  for (std::size_t i = 0; i < nameKeys_.size(); ++i) {
    if (nameKeys_[i] == 0) continue;
    std::size_t h = NameHash(nameKeys_[i]);
    for (h &= slots - 1; keys[h] != 0; h = (h + 1) & (slots - 1)) {
    }
    keys[h] = nameKeys_[i];
    std::copy_n(nameText_.data() + i * kNameUnits, kNameUnits, text.data() + h * kNameUnits);
  }
  nameKeys_ = std::move(keys);
  nameText_ = std::move(text);
}

template <typename Unit, bool Pretty, bool Exact>
bool TextWriter<Unit, Pretty, Exact>::KeepName(const vxjson::SharedName* name) {
  if (name == nullptr) {
    PutAscii("\"\":", 3);
    return true;
  }
  if (nameKeys_.empty()) GrowNames();
  const auto key = reinterpret_cast<uintptr_t>(name);
  const std::size_t mask = nameKeys_.size() - 1;
  // CachedName found no form for it: the first free slot from its hash.
  std::size_t h = NameHash(key) & mask;
  while (nameKeys_[h] != 0) h = (h + 1) & mask;
  // A form is kept when it fits a slot with its length: not past the slot for longer names.
  const std::size_t size = !name->Bytes().empty() ? name->Bytes().size() : name->Text().size();
  if (size > kNameUnits - 4 || namesUsed_ >= kMaxNameSlots / 2) return false;
  // The room both forms of the name reserve, so that none of them moves to another block.
  Reserve(size * 6 + 3 + 32);
  Unit* const start = o_;
  Name(*name);
  *o_++ = static_cast<Unit>(':');
  const auto length = static_cast<std::size_t>(o_ - start);
  if (length >= kNameUnits) return true;  // written, too long to keep
  if (++namesUsed_ * 2 > nameKeys_.size()) {
    GrowNames();
    h = NameHash(key) & (nameKeys_.size() - 1);
    for (; nameKeys_[h] != 0; h = (h + 1) & (nameKeys_.size() - 1)) {
    }
  }
  nameKeys_[h] = key;
  Unit* form = nameText_.data() + h * kNameUnits;
  std::copy_n(start, length, form);
  form[kNameUnits - 1] = static_cast<Unit>(length);
  return true;
}

template <typename Unit, bool Pretty, bool Exact>
void TextWriter<Unit, Pretty, Exact>::Name(const vxjson::SharedName& name) {
  const std::string_view bytes = name.Bytes();
  if (bytes.empty()) {
    String(name.Text());
  } else {
    Utf8String(bytes.data(), bytes.size(), bytes.size(), !name.Ascii());
  }
}

template <typename Unit, bool Pretty, bool Exact>
void TextWriter<Unit, Pretty, Exact>::Grow(std::size_t n) {
  if (sink_ != nullptr && !blocks_.empty()) {
    Unit* const start = blocks_.back().units.get();
    if (o_ != start) (*sink_)(Piece(start, o_));
    if (n <= kStreamBlock) {
      o_ = start;
      return;
    }
    blocks_.clear();
  }
  if (!blocks_.empty())
    blocks_.back().used = static_cast<std::size_t>(o_ - blocks_.back().units.get());
  std::size_t size = std::max(sink_ != nullptr ? kStreamBlock : nextBlock_, n);
  SpareBlock<Unit>& spare = Spare<Unit>();
  if (sink_ == nullptr && spare.size >= size) {
    blocks_.reserve(blocks_.size() + 1);  // the one step that can fail: the spare stays
    size = spare.size;
    spare.size = 0;
    blocks_.push_back({std::move(spare.units), 0, size});
  } else {
    blocks_.push_back({std::make_unique_for_overwrite<Unit[]>(size), 0, size});
  }
  // Doubling up to a few megabytes keeps the number of blocks small.
  nextBlock_ = std::min(std::max(nextBlock_, size) * 2, kMaxBlockUnits);
  o_ = blocks_.back().units.get();
  lim_ = o_ + size;
}

template <typename Unit, bool Pretty, bool Exact>
void TextWriter<Unit, Pretty, Exact>::Stream(
    const TvxJSONbase* root, const std::function<void(std::basic_string_view<Char>)>& sink) {
  sink_ = &sink;
  WriteAll(root);
  if (blocks_.empty()) return;
  Unit* const start = blocks_.back().units.get();
  if (o_ != start) sink(Piece(start, o_));
}

template <typename Unit, bool Pretty, bool Exact>
std::basic_string<typename TextWriter<Unit, Pretty, Exact>::Char>
TextWriter<Unit, Pretty, Exact>::Write(const TvxJSONbase* root) {
  WriteAll(root);
  std::basic_string<Char> text;
  if (blocks_.empty()) return text;
  blocks_.back().used = static_cast<std::size_t>(o_ - blocks_.back().units.get());
  std::size_t total = 0;
  for (const Block& b : blocks_) total += b.used;
  text.reserve(total);
  for (const Block& b : blocks_) text.append(Piece(b.units.get(), b.units.get() + b.used));
  // The last block is the largest: the thread keeps it for its next text, unless it is larger
  // than blocks grow to.
  Block& last = blocks_.back();
  SpareBlock<Unit>& spare = Spare<Unit>();
  if (last.size <= kMaxBlockUnits && last.size > spare.size) {
    spare.units = std::move(last.units);
    spare.size = last.size;
  }
  return text;
}

template <typename Unit, bool Pretty, bool Exact>
void TextWriter<Unit, Pretty, Exact>::WriteAll(const TvxJSONbase* root) {
  Emit(root);
  while (!open_.empty()) {
    Open& top = open_.back();
    if (top.next == top.count) {
      const uint8_t kind = kinds_.back();
      if constexpr (Pretty) {
        if ((kind & kLines) != 0) NewLine(open_.size() - 1);
      }
      PutUnit(static_cast<char>(kind & ~kLines));
      if (top.elements == nullptr) foreign_.pop_back();
      open_.pop_back();
      kinds_.pop_back();
      continue;
    }
    const uint32_t i = top.next++;
    if (i > 0) PutUnit(',');
    if constexpr (Pretty) {
      if ((kinds_.back() & kLines) != 0) {
        NewLine(open_.size());
      } else if (i > 0) {
        PutUnit(' ');
      }
    }
    const TvxJSONbase* element;
    if (top.elements != nullptr) {
      // No prefetching: a tree's values lie in text order, which the hardware follows itself.
      const vxjson::ValueSlot& slot = top.elements[i];
      if (slot.IsPacked()) {
        if (!slot.IsPair()) {
          WritePacked(slot.Bits());
          continue;
        }
        const vxjson::PairBlock& pair = *slot.Pair();
        if (!Pair(pair.name, pair.value, element)) continue;
      } else {
        element = slot.Owned();
      }
    } else {
      element = foreign_.back()->Item(static_cast<int>(i));
    }
    // Most values of pairs and lists are strings: written here, without the call and the
    // dispatch.
    if (element != nullptr && &typeid(*element) == &typeid(TvxJSONstring)) {
      StringValue(*static_cast<const TvxJSONstring*>(element));
      continue;
    }
    Emit(element);  // an empty slot writes nothing; its separator stays
  }
}

// Writes v. A list or object gets its opening bracket and a place on the stack; its elements
// follow from there.
template <typename Unit, bool Pretty, bool Exact>
void TextWriter<Unit, Pretty, Exact>::Emit(const TvxJSONbase* v) {
  while (v != nullptr) {
    // What a pair holds or a list of records: strings and objects first.
    const std::type_info& t = typeid(*v);
    const Kind kind = &t == &typeid(TvxJSONstring)   ? Kind::String
                      : &t == &typeid(TvxJSONobject) ? Kind::Object
                                                     : KindOf(*v);
    switch (kind) {
      case Kind::Number:
        Number(*static_cast<const TvxJSONnumber*>(v));
        return;
      case Kind::String:
        StringValue(*static_cast<const TvxJSONstring*>(v));
        return;
      case Kind::Boolean:
        if (static_cast<const TvxJSONboolean*>(v)->AsBoolean()) {
          PutAscii("true", 4);
        } else {
          PutAscii("false", 5);
        }
        return;
      case Kind::Null:
        PutAscii("null", 4);
        return;
      case Kind::List:
        OpenContainer(*static_cast<const TvxJSONlist*>(v), typeid(*v) == typeid(TvxJSONlist), '[',
                      ']', true);
        return;
      case Kind::Object:
        OpenContainer(*static_cast<const TvxJSONobject*>(v), typeid(*v) == typeid(TvxJSONobject),
                      '{', '}', false);
        return;
      case Kind::Pair: {
        // The name is written as a string value is; a pair without a value leaves "name":
        const auto* pair = static_cast<const TvxJSONobjectmethod*>(v);
        if (!Pair(TvxJSONAccess::PairName(*pair), TvxJSONAccess::PairValue(*pair), v)) return;
        break;
      }
      case Kind::Nothing:
        return;
    }
  }
}

template <typename Unit, bool Pretty, bool Exact>
inline void TextWriter<Unit, Pretty, Exact>::StringValue(const TvxJSONstring& s) {
  const char* bytes;
  std::size_t n;
  std::size_t readable;
  bool nonAscii;
  if (!TvxJSONAccess::ByteText(s, bytes, n, readable, nonAscii)) {
    String(s.Text());
  } else {
    Utf8String(bytes, n, readable, nonAscii);
  }
}

template <typename Unit, bool Pretty, bool Exact>
inline void TextWriter<Unit, Pretty, Exact>::Utf8String(const char* p, std::size_t n,
                                                        std::size_t readable, bool nonAscii) {
  if (!nonAscii || sizeof(Unit) == 1) return ByteString(p, n, readable);
  // UTF-16 out of UTF-8 bytes: decoded for the writing only, the tree stays as it is.
  String(rtl::DecodeUtf8(std::string_view(p, n)));
}

template <typename Unit, bool Pretty, bool Exact>
inline bool TextWriter<Unit, Pretty, Exact>::Pair(const vxjson::NameRef& name,
                                                  const vxjson::ValueSlot& value,
                                                  const TvxJSONbase*& rest) {
  // The name is written as a string value is; a pair without a value leaves "name":
  const vxjson::SharedName* shared = name.Shared();
  if (!CachedName(shared)) {
    Name(*shared);
    PutUnit(':');
  }
  if constexpr (Pretty) {
    if (value != nullptr) PutUnit(' ');
  }
  if (value.IsPacked()) {
    WritePacked(value.Bits());
    return false;
  }
  rest = value.Owned();
  return true;
}

template <typename Unit, bool Pretty, bool Exact>
void TextWriter<Unit, Pretty, Exact>::OpenContainer(const TvxJSONcustomlist& c, bool own, char open,
                                                    char close, bool isList) {
  PutUnit(open);
  int count;
  const vxjson::ValueSlot* elements = nullptr;
  if (own) {
    const vxjson::ElementArray& array = TvxJSONAccess::Elements(const_cast<TvxJSONcustomlist&>(c));
    elements = array.data();
    count = static_cast<int>(array.size());
  } else {
    count = c.Count();
  }
  bool lines = false;
  if constexpr (Pretty) {
    lines = count > 0 && !isList;
    for (int i = 0; i < count && !lines; ++i) {
      // Of the packed values only the empty containers count as containers here.
      if (elements != nullptr &&
          (elements[i].IsPair() || vxjson::detail::Packed::IsEmptyContainer(elements[i].Bits()))) {
        lines = true;
        break;
      }
      const TvxJSONbase* e = elements != nullptr ? elements[i].Owned() : c.Item(i);
      if (e == nullptr) continue;
      const Kind k = KindOf(*e);
      lines = k == Kind::List || k == Kind::Object || k == Kind::Pair;
    }
  }
  if (elements == nullptr) foreign_.push_back(&c);
  kinds_.push_back(static_cast<uint8_t>(static_cast<uint8_t>(close) | (lines ? kLines : 0)));
  open_.push_back({elements, 0, static_cast<uint32_t>(std::max(count, 0))});
}

template <typename Unit, bool Pretty, bool Exact>
void TextWriter<Unit, Pretty, Exact>::ExactNumber(const TvxJSONnumber& n) {
  static_assert(rtl::kExactMax <= rtl::kGeneral15Max + 16);
  char text[rtl::kExactMax];
  std::size_t length;
  const std::type_info& t = typeid(n);
  uint64_t m;
  int k;
  bool negative;
  if (&t == &typeid(vxjson::detail::DecimalNumber) &&
      static_cast<const vxjson::detail::DecimalNumber&>(n).Digits(m, k, negative)) {
    length = rtl::FormatExactDecimal(m, k, negative, text);
  } else if (&t == &typeid(vxjson::detail::DecimalNumber) ||
             &t == &typeid(vxjson::detail::WideNumber)) {
    length = rtl::FormatExact(vxjson::detail::ExtendedOf(n), text);
  } else {
    length = rtl::FormatExact(TvxJSONAccess::Double(n), text);
  }
  PutExact(text, length);
}

template <typename Unit, bool Pretty, bool Exact>
void TextWriter<Unit, Pretty, Exact>::PutExact(const char* text, std::size_t length) {
  if (length == 0) {
    throw rtl::Exception(
        "A number that is not finite (NaN or infinite) cannot be written as JSON text.");
  }
  PutAscii(text, length);
}

template <typename Unit, bool Pretty, bool Exact>
void TextWriter<Unit, Pretty, Exact>::WritePacked(uintptr_t bits) {
  using vxjson::detail::Packed;
  if (Packed::IsString(bits)) {
    char bytes[16] = {};
    const std::size_t n = Packed::StringBytes(bits, bytes);
    return ByteString(bytes, n, sizeof bytes);
  }
  if (Packed::IsBlock(bits)) {
    const std::size_t n = Packed::BlockSize(bits);
    return Utf8String(Packed::BlockBytes(bits), n, n, Packed::BlockNonAscii(bits));
  }
  if (Packed::IsDouble(bits)) {
    const double d = Packed::Double(bits);
    if constexpr (Exact) {
      char text[rtl::kExactMax];
      return PutExact(text, rtl::FormatExact(d, text));
    } else {
      return Number(d);
    }
  }
  if (Packed::IsDecimal(bits)) {
    uint64_t m;
    int k;
    bool negative;
    Packed::Decimal(bits, m, k, negative);
    if constexpr (Exact) {
      char text[rtl::kExactMax];
      return PutExact(text, rtl::FormatExactDecimal(m, k, negative, text));
    } else {
      return PutFormatted([&](char* at) { return rtl::FormatDecimal15(m, k, negative, at); });
    }
  }
  if (bits == Packed::kTrue) return PutAscii("true", 4);
  if (bits == Packed::kFalse) return PutAscii("false", 5);
  if (bits == Packed::kEmptyList) return PutAscii("[]", 2);
  if (bits == Packed::kEmptyObject) return PutAscii("{}", 2);
  PutAscii("null", 4);
}

template <typename Unit, bool Pretty, bool Exact>
void TextWriter<Unit, Pretty, Exact>::Number(const TvxJSONnumber& n) {
  if constexpr (Exact) return ExactNumber(n);
  // Most numbers are kept as doubles, which have a shorter way to their text.
  const std::type_info& t = typeid(n);
  if (&t == &typeid(vxjson::detail::DecimalNumber)) {
    const auto& decimal = static_cast<const vxjson::detail::DecimalNumber&>(n);
    uint64_t m;
    int k;
    bool negative;
    if (!decimal.Digits(m, k, negative)) return Number(decimal.Extended());
    PutFormatted([&](char* at) { return rtl::FormatDecimal15(m, k, negative, at); });
  } else if (&t == &typeid(vxjson::detail::WideNumber)) {
    Number(static_cast<const vxjson::detail::WideNumber&>(n).Extended());
  } else {
    Number(TvxJSONAccess::Double(n));
  }
}

template <typename Unit, bool Pretty, bool Exact>
template <typename Float>
void TextWriter<Unit, Pretty, Exact>::Number(Float v) {
  static_assert(rtl::kGeneral15Max >= 1 + rtl::kDecimalDigitsRoom, "a sign and the digits");
  Reserve(rtl::kGeneral15Max);
  if constexpr (sizeof(Float) == sizeof(double)) {
    // Integers below 10^15 are written in full, as FormatGeneral15 does, without its call.
    if (v > -1e15 && v < 1e15) {
      const auto i = static_cast<int64_t>(v);
      if (static_cast<double>(i) == v) {
        if (i < 0) *o_++ = static_cast<Unit>('-');
        o_ = rtl::WriteDecimal(static_cast<uint64_t>(i < 0 ? -i : i), o_);
        return;
      }
    }
  }
  PutFormatted([v](char* at) { return rtl::FormatGeneral15(v, at); });
}

template <typename Unit, bool Pretty, bool Exact>
void TextWriter<Unit, Pretty, Exact>::String(rtl::UStringView s) {
  const char16_t* p = s.data();
  const char16_t* const end = p + s.size();
  // Room for the longest form (six units per unit) of the next stretch, and for the quotation
  // marks: most strings are one stretch, with one check of the room.
  const char16_t* stop = p + std::min<std::size_t>(s.size(), kStretch);
  Reserve(static_cast<std::size_t>(stop - p) * 6 + 2);
  *o_++ = static_cast<Unit>('"');
  p = Stretch(p, stop, end);
  while (p < end) {
    stop = p + std::min<std::size_t>(static_cast<std::size_t>(end - p), kStretch);
    Reserve(static_cast<std::size_t>(stop - p) * 6 + 1);
    p = Stretch(p, stop, end);
  }
  PutUnit('"');
}

template <typename Unit, bool Pretty, bool Exact>
inline void TextWriter<Unit, Pretty, Exact>::ByteString(const char* p, std::size_t n,
                                                        std::size_t readable) {
#if defined(__SSE2__)
  const __m128i solidus = _mm_set1_epi8(escapeSlash_ ? '/' : '"');
  // Which of sixteen bytes take a backslash before themselves, and which are controls.
  const auto marks = [&](__m128i b, unsigned& backslashed, unsigned& controls)
      __attribute__((always_inline)) {
    const __m128i quoted = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('"')), _mm_cmpeq_epi8(b, solidus)),
        _mm_cmpeq_epi8(b, _mm_set1_epi8('\\')));
    // Below U+0020, unsigned: bytes beyond ASCII are none of them.
    const __m128i control =
        _mm_cmpeq_epi8(_mm_max_epu8(b, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
    backslashed = static_cast<unsigned>(_mm_movemask_epi8(quoted));
    controls = static_cast<unsigned>(_mm_movemask_epi8(control));
  };
  if (n <= 16 && readable >= 16) {
    // Most short strings (words, keys, codes) need no escape: read and stored whole. Eight
    // bytes when they hold the string: a value packed in a slot comes from eight-byte stores,
    // which a load of sixteen would have to wait for.
    const __m128i b = n <= 8 ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))
                             : _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned backslashed;
    unsigned controls;
    marks(b, backslashed, controls);
    if (((backslashed | controls) & ((1u << n) - 1)) == 0) {
      Reserve(n * 6 + 2 + 32);  // as below: streamed pieces end where they did
      *o_++ = static_cast<Unit>('"');
      StoreBytes(o_, b);
      o_ += n;
      *o_++ = static_cast<Unit>('"');
      return;
    }
  }
  alignas(16) char copy[16] = {};
  if (readable < 16) {
    // Too few bytes to read sixteen at a time (a short name): from a copy.
    std::memcpy(copy, p, n);
    p = copy;
    readable = sizeof copy;
  }
  const char* const readEnd = p + readable;
#else
  static_cast<void>(readable);
#endif
  const char* const end = p + n;
  // Room for the longest form of the next stretch, the quotation marks and two whole stores past
  // the end: most strings are one stretch, with one check of the room.
  std::size_t left = std::min(n, kStretch);
  Reserve(left * 6 + 2 + 32);
  *o_++ = static_cast<Unit>('"');
  for (;;) {
    const char* const stop = p + left;
    Unit* o = o_;
#if defined(__SSE2__)
    // Sixteen bytes at a time, stored whole; the cursor moves past the plain ones. The last
    // sixteen readable bytes, moved down, stand for those that end the text, so nothing past
    // what may be read is read. Bytes past stop are stored (within the room) and written over
    // or left beyond the text.
    while (p != stop) {
      const auto ahead = static_cast<std::size_t>(readEnd - p);
      const __m128i b =
          ahead >= 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                      : ShiftDown(_mm_loadu_si128(reinterpret_cast<const __m128i*>(readEnd - 16)),
                                  16 - ahead);
      StoreBytes(o, b);
      const auto length = std::min<std::size_t>(16, static_cast<std::size_t>(stop - p));
      const unsigned within = (1u << length) - 1;
      unsigned backslashed;
      unsigned controls;
      marks(b, backslashed, controls);
      backslashed &= within;
      controls &= within;
      if (controls == 0) {
        // Links hold several solidi in sixteen bytes: each escape here is a backslash before
        // the unit itself, and the rest of the bytes stored again one further on (read again
        // where that many can be read, else moved down in the register).
        while (backslashed != 0) {
          const auto j = static_cast<std::size_t>(std::countr_zero(backslashed));
          backslashed &= backslashed - 1;
          o[j] = static_cast<Unit>('\\');
          ++o;
          StoreBytes(o + j, ahead >= 32 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j))
                                        : ShiftDown(b, j));
        }
        o += length;
        p += length;
        continue;
      }
      const auto run =
          static_cast<std::size_t>(std::countr_zero(backslashed | controls | 0x10000u));
      o += std::min(run, length);
      p += std::min(run, length);
      if (run < length) o = EscapeAscii(static_cast<unsigned char>(*p++), o);
    }
#else
    // A unit at a time, without a branch for the usual escapes.
    const char* const after = escapeSlash_ ? kEscapes.after : kEscapesPlainSlash.after;
    for (; p != stop; ++p) {
      const auto c = static_cast<unsigned char>(*p);
      const char a = after[c];
      if (a == 'u') {
        o = EscapeAscii(c, o);
        continue;
      }
      o[0] = static_cast<Unit>(a != 0 ? '\\' : static_cast<char>(c));
      o[1] = static_cast<Unit>(a);
      o += a != 0 ? 2 : 1;
    }
#endif
    o_ = o;
    if (p == end) break;
    left = std::min(static_cast<std::size_t>(end - p), kStretch);
    Reserve(left * 6 + 1 + 32);
  }
  PutUnit('"');
}

template <typename Unit, bool Pretty, bool Exact>
const char16_t* TextWriter<Unit, Pretty, Exact>::Stretch(const char16_t* p,
                                                         const char16_t* const stop,
                                                         const char16_t* const end) {
  Unit* o = o_;
#if defined(__SSE2__)
  const __m128i solidus = _mm_set1_epi16(escapeSlash_ ? '/' : '"');
  const char16_t* const first = p;
  bool tailTried = false;
#endif
  while (p < stop) {
#if defined(__SSE2__)
    // Eight units at a time while they need no escape: they are stored whole (the room
    // reserved covers them), then the cursor moves past the plain ones only.
    if (stop - p >= 8) {
      const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i zero = _mm_setzero_si128();
      const __m128i high5 = _mm_and_si128(u, _mm_set1_epi16(static_cast<short>(0xF800)));
      const __m128i quoted = Quoted(u, solidus);
      if constexpr (sizeof(Unit) == 2) {
        // UTF-16 out: any unit but the escaped ones and surrogates passes as it is.
        const __m128i control =
            _mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16(static_cast<short>(0xFFE0))), zero);
        const __m128i surrogate =
            _mm_cmpeq_epi16(high5, _mm_set1_epi16(static_cast<short>(0xD800)));
        const auto other =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, surrogate)));
        auto backslashed = static_cast<unsigned>(_mm_movemask_epi8(quoted));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), u);
        // As for bytes: escapes that are a backslash before the unit itself, several at a time.
        if (other == 0 && (backslashed == 0 || end - p >= 16)) {
          while (backslashed != 0) {
            const auto j = static_cast<std::size_t>(std::countr_zero(backslashed)) / 2;
            backslashed &= backslashed - 1;
            backslashed &= backslashed - 1;  // two bits a unit
            o[j] = static_cast<Unit>('\\');
            ++o;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + j),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j)));
          }
          o += 8;
          p += 8;
          continue;
        }
        const auto run =
            static_cast<std::size_t>(std::countr_zero(other | backslashed | 0x10000u)) / 2;
        o += run;
        p += run;
        if (run > 0) continue;
      } else if (*p < 0x80) {
        // ASCII that needs no escape passes as bytes.
        const unsigned plain = PlainAscii(u, quoted);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(u, u));
        const auto run = static_cast<std::size_t>(std::countr_one(plain)) / 2;
        o += run;
        p += run;
        if (run == 8) continue;
      } else if (*p >= 0x800 && (*p & 0xF800) != 0xD800) {
        // Units of three bytes each (most East Asian text): the bytes of each unit are made in
        // 32-bit lanes, and each two lanes packed to six bytes.
        const __m128i shortUnit = _mm_cmpeq_epi16(high5, zero);
        const __m128i surrogate =
            _mm_cmpeq_epi16(high5, _mm_set1_epi16(static_cast<short>(0xD800)));
        const auto other =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(shortUnit, surrogate)));
        const __m128i low6 = _mm_set1_epi16(0x3F);
        const __m128i lead = _mm_or_si128(_mm_srli_epi16(u, 12), _mm_set1_epi16(0xE0));
        const __m128i middle =
            _mm_or_si128(_mm_and_si128(_mm_srli_epi16(u, 6), low6), _mm_set1_epi16(0x80));
        const __m128i last = _mm_or_si128(_mm_and_si128(u, low6), _mm_set1_epi16(0x80));
        const __m128i firstTwo = _mm_or_si128(lead, _mm_slli_epi16(middle, 8));
        const __m128i lanes[2] = {_mm_unpacklo_epi16(firstTwo, last),
                                  _mm_unpackhi_epi16(firstTwo, last)};
        for (int half = 0; half < 2; ++half) {
          const auto two = static_cast<uint64_t>(_mm_cvtsi128_si64(lanes[half]));
          const auto four =
              static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(lanes[half], 8)));
          const uint64_t packed[2] = {(two & 0xFFFFFF) | ((two >> 8) & 0xFFFFFF000000),
                                      (four & 0xFFFFFF) | ((four >> 8) & 0xFFFFFF000000)};
          std::memcpy(o + 12 * half, &packed[0], 8);
          std::memcpy(o + 12 * half + 6, &packed[1], 8);
        }
        const auto run = static_cast<std::size_t>(std::countr_zero(other | 0x10000u)) / 2;
        o += 3 * run;
        p += run;
        continue;  // run > 0: the first unit is one of them
      }
    } else if (sizeof(Unit) == 1 && stop - p > 1 && stop - first >= 8 && !tailTried) {
      // The last two to seven units of a stretch of eight or more: the eight that end it are
      // read again, and when the ones not yet written are plain ASCII they go at once.
      tailTried = true;
      const auto left = static_cast<std::size_t>(stop - p);
      const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stop - 8));
      if ((PlainAscii(u, Quoted(u, solidus)) >> (16 - 2 * left)) == (1u << (2 * left)) - 1) {
        auto bytes = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(u, u)));
        bytes >>= 8 * (8 - left);
        std::memcpy(o, &bytes, 8);  // the room reserved for two units or more covers it
        o += left;
        p = stop;
        break;
      }
    }
#endif
    const char16_t c = *p;
    if (c < 0x80) {
      const char after = kEscapes.after[c];
      ++p;
      if (after == 0 || (c == '/' && !escapeSlash_)) {
        *o++ = static_cast<Unit>(c);
      } else if (after != 'u') {
        *o++ = static_cast<Unit>('\\');
        *o++ = static_cast<Unit>(after);
      } else {
        o[0] = static_cast<Unit>('\\');
        o[1] = static_cast<Unit>('u');
        o[2] = static_cast<Unit>('0');
        o[3] = static_cast<Unit>('0');
        o[4] = static_cast<Unit>(kHexDigits[c >> 4]);
        o[5] = static_cast<Unit>(kHexDigits[c & 0xF]);
        o += 6;
      }
      continue;
    }
    char32_t cp = c;
    ++p;
    if ((c & 0xF800) == 0xD800) {
      if (c < 0xDC00 && p < end && (*p & 0xFC00) == 0xDC00) {
        // A surrogate pair passes whole (it may reach one unit past this stretch).
        if constexpr (sizeof(Unit) == 2) {
          o[0] = c;
          o[1] = *p;
          o += 2;
          ++p;
          continue;
        } else {
          cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
               (static_cast<char32_t>(*p) - 0xDC00);
          ++p;
        }
      } else {
        cp = 0xFFFD;  // an unpaired surrogate
      }
    }
    if constexpr (sizeof(Unit) == 2) {
      *o++ = static_cast<Unit>(cp);
    } else if (cp < 0x800) {
      o[0] = static_cast<Unit>(0xC0 | (cp >> 6));
      o[1] = static_cast<Unit>(0x80 | (cp & 0x3F));
      o += 2;
    } else if (cp < 0x10000) {
      o[0] = static_cast<Unit>(0xE0 | (cp >> 12));
      o[1] = static_cast<Unit>(0x80 | ((cp >> 6) & 0x3F));
      o[2] = static_cast<Unit>(0x80 | (cp & 0x3F));
      o += 3;
    } else {
      o[0] = static_cast<Unit>(0xF0 | (cp >> 18));
      o[1] = static_cast<Unit>(0x80 | ((cp >> 12) & 0x3F));
      o[2] = static_cast<Unit>(0x80 | ((cp >> 6) & 0x3F));
      o[3] = static_cast<Unit>(0x80 | (cp & 0x3F));
      o += 4;
    }
  }
  o_ = o;
  return p;
}

}  // namespace

WideString TvxJSON::GenerateText(const TvxJSONbase* obj) {
  if (obj == nullptr) return WideString();
  return TextWriter<char16_t, false, false>().Write(obj);
}

WideString TvxJSON::GenerateText(const TvxJSONbase* obj, int indent) {
  if (obj == nullptr) return WideString();
  return TextWriter<char16_t, true, false>(indent).Write(obj);
}

std::string TvxJSON::GenerateUtf8(const TvxJSONbase* obj) {
  if (obj == nullptr) return std::string();
  return TextWriter<char8_t, false, false>().Write(obj);
}

std::string TvxJSON::GenerateUtf8(const TvxJSONbase* obj, int indent) {
  if (obj == nullptr) return std::string();
  return TextWriter<char8_t, true, false>(indent).Write(obj);
}

namespace {

// Runs the writer the options ask for: f(writer) with the writer made.
template <typename F>
void WithWriter(const TvxWriteOptions& options, F f) {
  if (options.Indent > 0) {
    if (options.ExactNumbers) {
      TextWriter<char8_t, true, true> w(options.Indent, options.EscapeSlash);
      f(w);
    } else {
      TextWriter<char8_t, true, false> w(options.Indent, options.EscapeSlash);
      f(w);
    }
  } else if (options.ExactNumbers) {
    TextWriter<char8_t, false, true> w(0, options.EscapeSlash);
    f(w);
  } else {
    TextWriter<char8_t, false, false> w(0, options.EscapeSlash);
    f(w);
  }
}

}  // namespace

std::string TvxJSON::GenerateUtf8(const TvxJSONbase* obj, const TvxWriteOptions& options) {
  std::string text;
  if (obj != nullptr) WithWriter(options, [&](auto& w) { text = w.Write(obj); });
  return text;
}

void TvxJSON::GenerateUtf8(const TvxJSONbase* obj, const TvxWriteOptions& options,
                           const std::function<void(std::string_view)>& sink) {
  if (obj != nullptr) WithWriter(options, [&](auto& w) { w.Stream(obj, sink); });
}
