// The compact JSON text writer: TvxJSON::GenerateText.
//
// The writer follows the tree without recursion: lists and objects being written sit on a stack
// of their own, with the position of their next element, so a tree of any depth is written in
// full. Text goes straight into one growing buffer through a cursor; every piece reserves room
// for its longest form first, so single units are stored without checks.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "json/Access.h"
#include "json/uVxJSON.h"
#include "rtl/FloatText.h"

namespace {

// What follows a backslash for each ASCII unit the writer escapes; 'u' stands for \u00XX.
constexpr auto kEscapes = [] {
  struct Table {
    char after[128];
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

constexpr char kHexDigits[] = "0123456789ABCDEF";

// How the writer treats a value: by class membership, most specific classes first.
enum class Kind : uint8_t { Nothing, Number, String, Boolean, Null, List, Pair, Object };

Kind KindOf(const TvxJSONbase& v) {
  // The library's own classes are recognised by their exact type; anything derived from them
  // by a user goes through the membership tests.
  const std::type_info& t = typeid(v);
  if (&t == &typeid(TvxJSONnumber)) return Kind::Number;
  if (&t == &typeid(TvxJSONstring)) return Kind::String;
  if (&t == &typeid(TvxJSONobjectmethod)) return Kind::Pair;
  if (&t == &typeid(TvxJSONlist)) return Kind::List;
  if (&t == &typeid(TvxJSONobject)) return Kind::Object;
  if (&t == &typeid(TvxJSONboolean)) return Kind::Boolean;
  if (&t == &typeid(TvxJSONnull)) return Kind::Null;
  if (dynamic_cast<const TvxJSONnumber*>(&v)) return Kind::Number;
  if (dynamic_cast<const TvxJSONstring*>(&v)) return Kind::String;
  if (dynamic_cast<const TvxJSONboolean*>(&v)) return Kind::Boolean;
  if (dynamic_cast<const TvxJSONnull*>(&v)) return Kind::Null;
  if (dynamic_cast<const TvxJSONlist*>(&v)) return Kind::List;
  if (dynamic_cast<const TvxJSONobjectmethod*>(&v)) return Kind::Pair;
  if (dynamic_cast<const TvxJSONobject*>(&v)) return Kind::Object;
  return Kind::Nothing;
}

// Values lie anywhere in memory, so the writer asks for what it will read a few elements ahead,
// one level deeper each step: the element, then a pair's name and value or a string's text,
// then the text of a pair's string value. Each step reads only what the step before asked for.
const TvxJSONstring* AsString(const TvxJSONbase* v) {
  return v != nullptr && &typeid(*v) == &typeid(TvxJSONstring)
             ? static_cast<const TvxJSONstring*>(v)
             : nullptr;
}

const TvxJSONobjectmethod* AsPair(const TvxJSONbase* v) {
  return v != nullptr && &typeid(*v) == &typeid(TvxJSONobjectmethod)
             ? static_cast<const TvxJSONobjectmethod*>(v)
             : nullptr;
}

void PrefetchInside(const TvxJSONbase* v) {
  if (const auto* pair = AsPair(v)) {
    __builtin_prefetch(pair->ObjValue());
    __builtin_prefetch(pair->Name().data());
  } else if (const auto* s = AsString(v)) {
    __builtin_prefetch(s->Text().data());
  }
}

void PrefetchPairText(const TvxJSONbase* v) {
  if (const auto* pair = AsPair(v)) {
    if (const auto* s = AsString(pair->ObjValue())) __builtin_prefetch(s->Text().data());
  }
}

class TextWriter {
 public:
  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  WideString Write(const TvxJSONbase* root);

 private:
  struct FreeBuffer {
    void operator()(char16_t* p) const noexcept { std::free(p); }
  };

  // A list or object being written.
  struct Open {
    const TvxJSONcustomlist* container;
    const std::unique_ptr<TvxJSONbase>* elements;  // the library's own containers: read directly
    int count;                                     // read once, before the first element
    int next;
    char16_t close;
  };

  void Reserve(std::size_t n) {
    if (static_cast<std::size_t>(lim_ - o_) < n) Grow(n);
  }
  void Grow(std::size_t n);
  void PutAscii(const char* s, std::size_t n) {
    Reserve(n);
    for (std::size_t i = 0; i < n; ++i) *o_++ = static_cast<char16_t>(s[i]);
  }
  void PutUnit(char16_t c) {
    Reserve(1);
    *o_++ = c;
  }

  void Emit(const TvxJSONbase* v);
  void OpenContainer(const TvxJSONcustomlist& c, bool own, char16_t open, char16_t close);
  void Number(long double v);
  void String(std::u16string_view s);

  std::unique_ptr<char16_t, FreeBuffer> buf_;
  char16_t* o_ = nullptr;
  char16_t* lim_ = nullptr;
  std::vector<Open> open_;
};

void TextWriter::Grow(std::size_t n) {
  const auto used = static_cast<std::size_t>(o_ - buf_.get());
  const auto had = static_cast<std::size_t>(lim_ - buf_.get());
  const std::size_t cap = std::max({had * 2, used + n, std::size_t{4096}});
  // realloc moves large buffers by remapping pages rather than by copying them
  auto* p = static_cast<char16_t*>(std::realloc(buf_.get(), cap * sizeof(char16_t)));
  if (p == nullptr) throw std::bad_alloc();
  (void)buf_.release();
  buf_.reset(p);
  o_ = p + used;
  lim_ = p + cap;
}

WideString TextWriter::Write(const TvxJSONbase* root) {
  Emit(root);
  while (!open_.empty()) {
    Open& top = open_.back();
    if (top.next == top.count) {
      PutUnit(top.close);
      open_.pop_back();
      continue;
    }
    const int i = top.next++;
    if (i > 0) PutUnit(u',');
    const TvxJSONbase* element;
    if (top.elements != nullptr) {
      element = top.elements[i].get();
      if (i + 3 < top.count) __builtin_prefetch(top.elements[i + 3].get());
      if (i + 2 < top.count) PrefetchInside(top.elements[i + 2].get());
      if (i + 1 < top.count) PrefetchPairText(top.elements[i + 1].get());
    } else {
      element = top.container->Item(i);
    }
    Emit(element);  // an empty slot writes nothing; its separator stays
  }
  return WideString(buf_.get(), static_cast<std::size_t>(o_ - buf_.get()));
}

// Writes v. A list or object gets its opening bracket and a place on the stack; its elements
// follow from there.
void TextWriter::Emit(const TvxJSONbase* v) {
  while (v != nullptr) {
    switch (KindOf(*v)) {
      case Kind::Number:
        Number(static_cast<const TvxJSONnumber*>(v)->AsExtended());
        return;
      case Kind::String:
        String(static_cast<const TvxJSONstring*>(v)->Text());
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
        OpenContainer(*static_cast<const TvxJSONlist*>(v), typeid(*v) == typeid(TvxJSONlist), u'[',
                      u']');
        return;
      case Kind::Object:
        OpenContainer(*static_cast<const TvxJSONobject*>(v), typeid(*v) == typeid(TvxJSONobject),
                      u'{', u'}');
        return;
      case Kind::Pair: {
        // The name is written as a string value is; a pair without a value leaves "name":
        const auto* pair = static_cast<const TvxJSONobjectmethod*>(v);
        String(pair->Name());
        PutUnit(u':');
        v = pair->ObjValue();
        break;
      }
      case Kind::Nothing:
        return;
    }
  }
}

void TextWriter::OpenContainer(const TvxJSONcustomlist& c, bool own, char16_t open,
                               char16_t close) {
  PutUnit(open);
  const int count = c.Count();
  const std::unique_ptr<TvxJSONbase>* elements = nullptr;
  if (own) elements = TvxJSONAccess::Elements(const_cast<TvxJSONcustomlist&>(c)).data();
  open_.push_back({&c, elements, count, 0, close});
}

void TextWriter::Number(long double v) {
  Reserve(rtl::kGeneral15Max);
  char text[rtl::kGeneral15Max];
  const std::size_t n = rtl::FormatGeneral15(v, text);
  for (std::size_t i = 0; i < n; ++i) *o_++ = static_cast<char16_t>(text[i]);
}

void TextWriter::String(std::u16string_view s) {
  PutUnit(u'"');
  const char16_t* p = s.data();
  const char16_t* const end = p + s.size();
  while (p < end) {
    // Room for the longest form (six units per unit) of the next stretch.
    const char16_t* const stop = p + std::min<std::size_t>(static_cast<std::size_t>(end - p), 4096);
    Reserve(static_cast<std::size_t>(stop - p) * 6);
    char16_t* o = o_;
    while (p < stop) {
      const char16_t c = *p;
      if (c < 0x80) {
        const char after = kEscapes.after[c];
        ++p;
        if (after == 0) {
          *o++ = c;
        } else if (after != 'u') {
          *o++ = u'\\';
          *o++ = static_cast<char16_t>(after);
        } else {
          o[0] = u'\\';
          o[1] = u'u';
          o[2] = u'0';
          o[3] = u'0';
          o[4] = static_cast<char16_t>(kHexDigits[c >> 4]);
          o[5] = static_cast<char16_t>(kHexDigits[c & 0xF]);
          o += 6;
        }
      } else if ((c & 0xF800) != 0xD800) {
        *o++ = c;
        ++p;
      } else if (c < 0xDC00 && end - p >= 2 && (p[1] & 0xFC00) == 0xDC00) {
        // A surrogate pair passes whole (it may reach one unit past this stretch).
        o[0] = c;
        o[1] = p[1];
        o += 2;
        p += 2;
      } else {
        *o++ = u'\uFFFD';  // an unpaired surrogate
        ++p;
      }
    }
    o_ = o;
  }
  PutUnit(u'"');
}

}  // namespace

WideString TvxJSON::GenerateText(const TvxJSONbase* obj) {
  if (obj == nullptr) return WideString();
  return TextWriter().Write(obj);
}
