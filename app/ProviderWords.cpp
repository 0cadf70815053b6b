/*
 * Translates the provider registry's texts at run time, when the text to look up is a variable
 * that lupdate cannot extract. The table exists to put those literals in the translation files,
 * and the code does not read it. Text and context together form the lookup key, so a registry text
 * that differs from its table entry by one character is shown untranslated, in Spanish.
 */
#include "app/ProviderWords.h"

#include <QCoreApplication>
#include <string>

namespace ui {
namespace {

// The registry's texts as it writes them, so that lupdate lists them for translation; a test
// checks that every registry row's texts have an entry.
[[maybe_unused]] constexpr const char* kRegistryTexts[] = {
    QT_TRANSLATE_NOOP("ui::ProviderWords", "Google"),
    QT_TRANSLATE_NOOP("ui::ProviderWords", "OpenStreetMap"),
    QT_TRANSLATE_NOOP("ui::ProviderWords", "Sin conexión (GeoNames)"),
    QT_TRANSLATE_NOOP("ui::ProviderWords", "Photon"),
    QT_TRANSLATE_NOOP("ui::ProviderWords", "Pelias"),
    QT_TRANSLATE_NOOP("ui::ProviderWords",
                      "Resultados de Google: sus condiciones solo permiten guardar el place_id "
                      "sin límite de tiempo, y las coordenadas 30 días como máximo. El archivo "
                      "GeoJSON indica la fuente."),
    QT_TRANSLATE_NOOP("ui::ProviderWords",
                      "Datos: © OpenStreetMap contributors (ODbL). El archivo GeoJSON lo indica."),
    QT_TRANSLATE_NOOP("ui::ProviderWords",
                      "Datos: GeoNames (CC BY 4.0). El archivo GeoJSON lo indica."),
    QT_TRANSLATE_NOOP("ui::ProviderWords", "Lugares: GeoNames (CC BY 4.0)"),
    QT_TRANSLATE_NOOP("ui::ProviderWords",
                      "Datos: © OpenStreetMap contributors (ODbL), buscados con Photon. El "
                      "archivo GeoJSON lo indica."),
    QT_TRANSLATE_NOOP("ui::ProviderWords",
                      "Datos: © OpenStreetMap contributors (ODbL), buscados con Pelias. El "
                      "archivo GeoJSON lo indica."),
};

}  // namespace

QString ProviderText(std::string_view registryText) {
  // An empty text, such as a provider without a map credit, gives an empty QString with no lookup.
  if (registryText.empty()) {
    return {};
  }
  // A string_view need not end in a null character, which translate() requires, hence the copy.
  const std::string text(registryText);
  return QCoreApplication::translate(kProviderWordsContext, text.c_str());
}

}  // namespace ui
