#pragma once
// The offline data commands: "--import FILE...", "--offline-data" and "--remove-data NAME".
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace geocode::cli {

// One redraw of an import's bar on a terminal, in the batch's style: "[####------] 40% NAME:
// reading 4.0 of 10.0 MB  elapsed 0:02  left 0:03", entries when `writing`; the count of objects
// read alone when the total is unknown (0). `elapsed` is the stage's so far.
std::string ImportBarText(std::string_view name, bool writing, uint64_t done, uint64_t total,
                          uint64_t objects, std::chrono::steady_clock::duration elapsed,
                          int width = 80);

// The exit code of the command when argv[1] names one of them; nullopt otherwise. Ctrl+C
// cancels an import, leaving the index as it was before that file.
std::optional<int> RunOfflineDataCommand(int argc, char** argv, std::ostream& out,
                                         std::ostream& err);

}  // namespace geocode::cli
