#pragma once
// `geocode --batch [FILE|-] [options]`: a CSV of addresses in, coordinates out.
//
// RunBatchCommand takes the arguments that follow "--batch" (argv[0] is the first of them, not
// a program name) and the three streams. It installs a SIGINT handler for the run and puts the
// old one back. Progress goes to `err`: a bar when `err` is std::cerr and standard error is a
// terminal, periodic lines otherwise (--progress overrides). Returns the exit status:
// 0 every row has a status, 1 some rows failed (or a file could not be written), 2 bad usage or
// unreadable input, 3 stopped by a key or quota error, 130 interrupted.
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "geocode/batch/Lookup.h"
#include "geocode/cli/ExitCodes.h"

namespace geocode::cli {

int RunBatchCommand(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err);

// The same with the lookups made by `makeLookup` instead of MakeProviderLookup (benchmarks,
// and a command line that makes its providers itself).
using LookupFactory = std::function<std::unique_ptr<batch::BatchLookup>(
    const std::string& provider, const batch::LookupSettings&)>;
int RunBatchCommand(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err,
                    const LookupFactory& makeLookup);

// The options text of --help, for the command line's own help.
const char* BatchUsage();

}  // namespace geocode::cli
