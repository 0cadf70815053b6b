#pragma once
// One value of a service's JSON answer together with where it sits ("results[0].geometry"), so
// that every failure of a reading can say which member was missing or of the wrong kind.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "geocode/Place.h"

#include "json/uVxJSON.h"
#include "rtl/Strings.h"
#include "rtl/UString.h"

namespace geocode {

// v as T, as dynamic_cast gives it; the parser's own classes, met exactly, are told by their
// type alone: the walk of a dynamic_cast was a tenth of reading an answer.
template <typename T>
const T* JsonAs(const TvxJSONbase* v) {
  if (v == nullptr) return nullptr;
  if (typeid(*v) == typeid(T)) return static_cast<const T*>(v);
  return dynamic_cast<const T*>(v);
}

// The tree of an answer's text; EAnswerError "the answer is empty" or "the answer is not JSON".
std::unique_ptr<TvxJSONbase> ParseAnswer(const rtl::UString& text);
// The same tree, and the same errors, as ParseAnswer(rtl::DecodeLineText(bytes)), read from the
// bytes as they came: no UTF-16 text of the whole answer is made, and strings stay bytes until
// their text is asked for.
std::unique_ptr<TvxJSONbase> ParseAnswerBytes(std::string_view bytes);

class AnswerField {
 public:
  // The root of an answer: the path is empty.
  explicit AnswerField(const TvxJSONbase* value, std::string path = {})
      : fValue(value), fPath(std::move(path)) {}

  // This value as an object; EAnswerError when it is something else.
  const TvxJSONobject& Object() const;
  // The member `name` of this object; raises EAnswerError when this is no object or the member
  // is missing.
  AnswerField operator[](const char* name) const;
  // The member when this is an object that has it; nothing otherwise, and never an error.
  std::optional<AnswerField> Find(const char* name) const;
  // The member of this object that `pair` holds, found by walking the object rather than by
  // name; the name in the path is made fit for a message.
  AnswerField Member(const TvxJSONobjectmethod& pair) const;

  // This value as a list; EAnswerError when it is something else.
  const TvxJSONlist& List() const;
  AnswerField Item(const TvxJSONlist& list, int idx) const;

  bool IsNull() const { return fValue->SelfType() == jsNull; }

  // The value's text and number; a value that does not convert raises
  // rtl::EVariantTypeCastError (or EAnswerError) naming the member.
  rtl::UString Text() const;
  double Number() const;
  // A coordinate written as a string with "." whatever the user's locale, or as a JSON number;
  // EAnswerError when it is neither or lies beyond ±limit.
  double Coordinate(double limit) const;
  // The coordinate v holds when it is one as Coordinate reads it; nothing otherwise (Coordinate
  // says why). For readers that make a member's path only when it fails.
  static std::optional<double> CoordinateIn(const TvxJSONbase* v, double limit);
  // The value's number (as Number) taken as a coordinate: EAnswerError naming the member when it
  // is not finite or lies beyond ±limit (kMaxLatitude, kMaxLongitude of Place.h).
  double NumberWithin(double limit) const;
  // A GeoJSON position: this list's [lon, lat], each within its range; EAnswerError naming the
  // member otherwise.
  TGeoGeometry LonLat() const;
  // A box of four coordinates, the sides in the order the service writes them. It is extra: a
  // box that cannot be read gives nothing rather than failing the place.
  using BoxOrder = std::array<double TGeoBounds::*, 4>;
  std::optional<TGeoBounds> Box(const BoxOrder& order) const;
  // The text of this object's member `name`, or empty when it has none (or a null).
  rtl::UString TextOrEmpty(const char* name) const;
  // The value's text for the Detalles page: a number as the answer wrote it (always with "."),
  // whatever the locale.
  rtl::UString DetailText() const;
  // Appends the text of every element of this list.
  void AppendTexts(rtl::TStrings& to) const;

  const TvxJSONbase* Value() const { return fValue; }
  const std::string& Path() const { return fPath; }

 private:
  std::string Describe() const { return "member \"" + fPath + "\""; }
  // v when it lies within ±limit; EAnswerError naming the member otherwise.
  double Within(double v, double limit) const;
  std::string Child(const std::string& name) const;

  const TvxJSONbase* fValue;
  std::string fPath;
};

}  // namespace geocode
