#pragma once
// Providers by name, for the command line and the window: the one place that knows every
// provider's class. What a provider is (its caption, rate, map page...) is its registry row.
#include <memory>
#include <string>

#include "geocode/Provider.h"
#include "geocode/ProviderRegistry.h"
#include "geocode/ProviderSettings.h"

namespace geocode {

// The provider of a registry row, with the settings that concern it.
std::unique_ptr<Provider> MakeProvider(const ProviderInfo& row, const ProviderSettings& settings);
// The same by id; an id the registry does not have raises EGeoCodeError.
std::unique_ptr<Provider> MakeProvider(const std::string& name, const ProviderSettings& settings);

}  // namespace geocode
