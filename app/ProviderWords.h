#pragma once
// The provider registry's texts for the window (captions, storage terms, map credits), in the
// window's language. The registry has no Qt and writes them in Spanish; their translations live
// beside the window's other texts.
#include <QString>
#include <string_view>

namespace ui {

// `registryText` translated; as written when no translation has it.
QString ProviderText(std::string_view registryText);

// The translation context of the registry's texts, for the check that each has one.
inline constexpr const char* kProviderWordsContext = "ui::ProviderWords";

}  // namespace ui
