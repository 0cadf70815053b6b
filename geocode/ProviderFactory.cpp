/*
 * Turns a registry row into the provider object that answers for it. The overload by id looks up
 * the row and passes it to the overload by row, which first checks that the row is offered and
 * then lets its kind pick the class.
 */
#include "geocode/ProviderFactory.h"

#include "geocode/Errors.h"
#include "geocode/providers/gazetteer/Gazetteer.h"
#include "geocode/providers/google/Google.h"
#include "geocode/providers/nominatim/Nominatim.h"
#include "geocode/providers/pelias/Pelias.h"
#include "geocode/providers/photon/Photon.h"

namespace geocode {

std::unique_ptr<Provider> MakeProvider(const ProviderInfo& row, const ProviderSettings& settings) {
  if (!IsOffered(row, settings)) {
    // ServiceUrlVar goes straight into the string, so a row that sets NeedsServer must name its
    // variable; null is only for rows without a service.
    throw EGeoCodeError(std::string(row.Id) + " needs a server: set " + row.ServiceUrlVar);
  }
  switch (row.Kind) {
    case ProviderKind::kGoogle:
      return std::make_unique<GoogleProvider>(settings.ServiceUrl, settings.ApiKey);
    case ProviderKind::kNominatim:
      return std::make_unique<NominatimProvider>(settings.NominatimUrl, settings.Language);
    case ProviderKind::kGazetteer:
      return std::make_unique<GazetteerProvider>();
    case ProviderKind::kPhoton:
      return std::make_unique<PhotonProvider>(settings.PhotonUrl, settings.Language);
    case ProviderKind::kPelias:
      return std::make_unique<PeliasProvider>(settings.PeliasUrl, settings.PeliasKey);
  }
  // Reached when the row's kind matches no case above.
  throw EGeoCodeError("the provider " + std::string(row.Id) + " is not in this build");
}

std::unique_ptr<Provider> MakeProvider(const std::string& name, const ProviderSettings& settings) {
  return MakeProvider(ProviderById(name), settings);
}

}  // namespace geocode
