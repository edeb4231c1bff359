// When a pending write is given up, and what a given-up write leaves.
#include "serial/write_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace zeltan {
namespace {

struct LookAt {
    uint64_t ms;
    uint32_t outQueue;
};

// The waits a watch of a 500 ms write started at 1000 asks for at each look.
std::vector<uint32_t> Waits(const std::vector<LookAt>& looks) {
    WriteWatch watch(1000, 500);
    std::vector<uint32_t> waits;
    for (const LookAt& look : looks) {
        waits.push_back(watch.Look(look.ms, look.outQueue));
    }
    return waits;
}

TEST(WriteWatch, CancelsOnlyAWriteThatMovedNothingForItsWholeBound) {
    const struct {
        const char* what;
        std::vector<LookAt> looks;
        std::vector<uint32_t> waits;
        bool moved;
    } cases[] = {
        {"a line that takes nothing: cancelled at the bound",
         {{1000, 0}, {1050, 0}, {1450, 0}, {1480, 0}, {1500, 0}}, {50, 50, 50, 20, 0}, false},
        {"a full queue that does not drain is no progress",
         {{1000, 15}, {1250, 15}, {1500, 15}}, {50, 50, 0}, false},
        {"bytes leaving the queue restart the bound, however slowly",
         {{1000, 15}, {1400, 14}, {1850, 13}, {2300, 13}, {2350, 13}}, {50, 50, 50, 50, 0}, true},
        {"the driver taking more of the string into the queue is progress too",
         {{1000, 0}, {1450, 4}, {1900, 4}, {1950, 4}}, {50, 50, 50, 0}, true},
        {"the wait for the right to send counts: first look late in the bound",
         {{1480, 0}, {1500, 0}}, {20, 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Waits(c.looks), c.waits) << c.what;
        WriteWatch watch(1000, 500);
        for (const LookAt& look : c.looks) watch.Look(look.ms, look.outQueue);
        EXPECT_EQ(watch.moved(), c.moved) << c.what;
    }
}

TEST(WriteWatch, AWriteThatMovedPartOfItsStringCutsIt) {
    const struct {
        const char* what;
        bool completed;
        uint32_t moved;
        bool movedSeen;
        WriteEnd end;
    } cases[] = {
        {"completed whole", true, 15, false, WriteEnd::kSent},
        {"completed with no byte", true, 0, false, WriteEnd::kNothingSent},
        {"completed short: the rest never went", true, 3, false, WriteEnd::kStringCut},
        {"cancelled, nothing moved", false, 0, false, WriteEnd::kNothingSent},
        {"cancelled, the driver says bytes moved", false, 3, false, WriteEnd::kStringCut},
        {"cancelled, the watch saw bytes move", false, 0, true, WriteEnd::kStringCut},
        {"failed after some bytes", false, 7, false, WriteEnd::kStringCut},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyWrite(c.completed, c.moved, 15, c.movedSeen), c.end) << c.what;
    }
}

TEST(WriteWatch, ACommandsStringsShareOneBoundWithALeastForEach) {
    const struct {
        uint64_t elapsedMs;
        uint32_t bound;
    } cases[] = {{0, 500}, {30, 470}, {420, 100}, {500, 100}, {5000, 100}};
    for (const auto& c : cases) {
        EXPECT_EQ(NextStringBound(c.elapsedMs, 500, 100), c.bound) << c.elapsedMs << " ms in";
    }
}

}  // namespace
}  // namespace zeltan
