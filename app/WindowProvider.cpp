#include "app/WindowProvider.h"

std::unique_ptr<geocode::Provider> MakeWindowProvider(const std::string& /*name*/,
                                                      const AppSettings& /*settings*/) {
  // TODO(merge): return geocode::MakeProvider(name, ...) from geocode/ProviderFactory.h once
  // the providers are in; until then every name searches with the client's own provider.
  return nullptr;
}
