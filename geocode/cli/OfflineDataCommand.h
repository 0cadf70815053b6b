#pragma once
// The offline data commands: "--import FILE...", "--offline-data" and "--remove-data NAME".
#include <optional>
#include <ostream>

namespace geocode::cli {

// The exit code of the command when argv[1] names one of them; nullopt otherwise. Ctrl+C
// cancels an import, leaving the index as it was before that file.
std::optional<int> RunOfflineDataCommand(int argc, char** argv, std::ostream& out,
                                         std::ostream& err);

}  // namespace geocode::cli
