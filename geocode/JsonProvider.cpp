/*
 * Parses an answer, from text or from bytes, and passes the tree to the search or reverse reading.
 */
#include "geocode/JsonProvider.h"

#include "geocode/AnswerField.h"

namespace geocode {

void JsonProvider::ReadSearch(const rtl::UString& text, AnswerStatus& status,
                              TObjectList& places) const {
  // The tree is a temporary freed once the reading returns, so a reading must copy what it keeps.
  ReadSearchTree(*ParseAnswer(text), status, places);
}

void JsonProvider::ReadReverse(const rtl::UString& text, AnswerStatus& status,
                               TObjectList& places) const {
  ReadReverseTree(*ParseAnswer(text), status, places);
}

void JsonProvider::ReadSearchBytes(std::string_view bytes, AnswerStatus& status,
                                   TObjectList& places) const {
  // Overrides the base version, which would first decode the bytes into text.
  ReadSearchTree(*ParseAnswerBytes(bytes), status, places);
}

void JsonProvider::ReadReverseBytes(std::string_view bytes, AnswerStatus& status,
                                    TObjectList& places) const {
  ReadReverseTree(*ParseAnswerBytes(bytes), status, places);
}

}  // namespace geocode
