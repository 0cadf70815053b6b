#pragma once
// The exit status of `geocode`, the same for a single lookup and a batch.
namespace geocode {

inline constexpr int kExitOk = 0;       // the lookup succeeded; every row of a batch has a status
inline constexpr int kExitFailed = 1;   // the lookup failed, some rows failed, or a write did
inline constexpr int kExitUsage = 2;    // bad usage or unreadable input
inline constexpr int kExitStopped = 3;  // a batch stopped on a key or quota error
inline constexpr int kExitInterrupted = 130;  // Ctrl+C

}  // namespace geocode
