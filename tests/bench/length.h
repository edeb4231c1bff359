#pragma once
// How long a benchmark measures: short (enough to show that it still runs
// and prints its figures) unless tools/bench asks for the full length with
// ZELTAN_BENCH=full. Wine passes the variable to the Windows process.
#include <cstdlib>
#include <cstring>

namespace zeltan::bench {

inline bool Full() {
    const char* length = std::getenv("ZELTAN_BENCH");
    return length != nullptr && std::strcmp(length, "full") == 0;
}

}  // namespace zeltan::bench
