#pragma once
// A provider whose answers are JSON: each answer is parsed once, from the text or from the bytes
// as they came, and the same reading of the tree serves both.
#include <string_view>

#include "geocode/Provider.h"

namespace geocode {

class JsonProvider : public Provider {
 public:
  void ReadSearch(const rtl::UString& text, AnswerStatus& status,
                  TObjectList& places) const override;
  void ReadReverse(const rtl::UString& text, AnswerStatus& status,
                   TObjectList& places) const override;
  void ReadSearchBytes(std::string_view bytes, AnswerStatus& status,
                       TObjectList& places) const override;
  void ReadReverseBytes(std::string_view bytes, AnswerStatus& status,
                        TObjectList& places) const override;

 protected:
  // The readings of the parsed answer; a reverse answer is read as a search one unless a
  // provider says otherwise.
  virtual void ReadSearchTree(const TvxJSONbase& tree, AnswerStatus& status,
                              TObjectList& places) const = 0;
  virtual void ReadReverseTree(const TvxJSONbase& tree, AnswerStatus& status,
                               TObjectList& places) const {
    ReadSearchTree(tree, status, places);
  }
};

}  // namespace geocode
