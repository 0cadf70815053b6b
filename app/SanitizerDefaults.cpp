// Built into the programs that run the browser engine under AddressSanitizer only.
// libQt6WebEngineCore (Chromium) frees some objects through a base class whose size differs
// from the allocated one; that check would stop the process inside the engine at the first
// page, so it is turned off. Everything else stays on, and ASAN_OPTIONS still overrides this.
// The sanitizer runtime looks this reserved name up.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
