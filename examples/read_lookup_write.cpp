// Reading a document, looking a value up by name, changing the tree and writing it out again.
#include <iostream>

#include "json/uVxJSON.h"

int main() {
  auto doc =
      TvxJSON::ParseUtf8(R"({"name": "Lisboa", "location": {"lat": 38.7223, "lng": -9.1393}})");
  if (doc == nullptr || doc->SelfType() != jsObject) return 1;
  auto& place = static_cast<TvxJSONobject&>(*doc);
  const auto* location = static_cast<const TvxJSONobject*>(place.OldGetField(u"location"));
  std::cout << "lat " << location->getDouble(u"lat") << "\n";
  place.Add(u"checked", true);
  std::cout << TvxJSON::GenerateUtf8(doc.get(), 2) << "\n";
  return 0;
}
