#include "geocode/AnswerField.h"

#include "geocode/Errors.h"
#include "rtl/Exceptions.h"
#include "rtl/Utf8.h"
#include "rtl/Variant.h"

namespace geocode {

std::unique_ptr<TvxJSONbase> ParseAnswer(const rtl::UString& text) {
  if (text.empty()) throw EAnswerError("the answer is empty");
  std::unique_ptr<TvxJSONbase> tree = TvxJSON::ParseText(text);
  if (!tree) throw EAnswerError("the answer is not JSON");
  return tree;
}

AnswerField AnswerField::operator[](const char* name) const {
  const auto* obj = dynamic_cast<const TvxJSONobject*>(fValue);
  if (obj == nullptr) {
    throw EAnswerError(fPath.empty() ? "the answer is not a JSON object"
                                     : Describe() + " is not an object");
  }
  std::string path = fPath.empty() ? std::string(name) : fPath + "." + name;
  const TvxJSONbase* v = obj->OldGetField(rtl::DecodeUtf8(name));
  if (v == nullptr) throw EAnswerError("member \"" + path + "\" is missing");
  return AnswerField(v, std::move(path));
}

std::optional<AnswerField> AnswerField::Find(const char* name) const {
  const auto* obj = dynamic_cast<const TvxJSONobject*>(fValue);
  const TvxJSONbase* v = obj != nullptr ? obj->OldGetField(rtl::DecodeUtf8(name)) : nullptr;
  if (v == nullptr) return std::nullopt;
  return AnswerField(v, fPath.empty() ? std::string(name) : fPath + "." + name);
}

const TvxJSONlist& AnswerField::List() const {
  const auto* list = dynamic_cast<const TvxJSONlist*>(fValue);
  if (list == nullptr) throw EAnswerError(Describe() + " is not a list");
  return *list;
}

AnswerField AnswerField::Item(const TvxJSONlist& list, int idx) const {
  return AnswerField(list.Item(idx), fPath + "[" + std::to_string(idx) + "]");
}

namespace {

template <typename F>
auto Convert(const std::string& describe, F read) -> decltype(read()) {
  try {
    return read();
  } catch (const rtl::EVariantTypeCastError& e) {
    throw rtl::EVariantTypeCastError(describe + " cannot be read: " + e.what());
  } catch (const rtl::Exception& e) {
    throw EAnswerError(describe + " cannot be read: " + e.what());
  }
}

}  // namespace

rtl::UString AnswerField::Text() const {
  return Convert(Describe(), [this] { return fValue->Value().ToString(); });
}

double AnswerField::Number() const {
  return Convert(Describe(), [this] { return fValue->Value().ToDouble(); });
}

void AnswerField::AppendTexts(rtl::TStrings& to) const {
  const TvxJSONlist& list = List();
  for (int i = 0; i < list.Count(); ++i) to.Add(Item(list, i).Text());
}

}  // namespace geocode
