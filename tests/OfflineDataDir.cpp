// Every test process keeps its offline data in the build tree, never in the user's data folder:
// the offline provider writes its index there on first use.
#include <cstdlib>

namespace {

const bool kDataDirSet = ::setenv("GEODEMO_DATA_DIR", GEODEMO_TEST_OFFLINE_DATA_DIR, 1) == 0;

}  // namespace
