#pragma once
// Where the window gets the geocoding provider for the name chosen in it. Null means: keep the
// client's own provider (Google's).
#include <memory>
#include <string>

#include "app/SettingsStore.h"
#include "geocode/Provider.h"

std::unique_ptr<geocode::Provider> MakeWindowProvider(const std::string& name,
                                                      const AppSettings& settings);
