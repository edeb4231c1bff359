// How long a write may wait, when it is given up, and what a given-up write
// leaves.
#include "serial/write_watch.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zeltan {
namespace {

// One sample fed to WriteWatch::Look: when the watch looked and what the driver's output queue
// held then.
struct LookAt {
    // Milliseconds on the same clock as the write's start, which every case puts at 1000.
    uint64_t ms;
    std::optional<uint32_t> outQueue;  // nothing: the driver would not say
};

// From the cases: a write is given up 250 ms after its last progress and never later than 400 ms
// after it started. For example, the drain at 1380 would restart the quiet bound to 1630, but the
// cap wins and the wait is 20.
constexpr WriteBound kBound{250, 400};

// Each case replays its looks on a fresh watch and compares each wait Look returns, where 0 means
// give the write up, and whether a fall in the count was seen.
TEST(WriteWatch, CancelsAWriteAtItsQuietBoundOrItsCapWhateverTheCount) {
    const std::optional<uint32_t> unknown;
    const struct {
        const char* what;
        std::vector<LookAt> looks;  // of a write started at 1000
        std::vector<uint32_t> waits;
        bool moved;
    } cases[] = {
        {"a line that takes nothing and a count of 0: cancelled at the quiet bound",
         {{1000, 0}, {1050, 0}, {1200, 0}, {1230, 0}, {1250, 0}}, {50, 50, 50, 20, 0}, false},
        {"a full queue that does not drain is no progress",
         {{1000, 15}, {1100, 15}, {1250, 15}}, {50, 50, 0}, false},
        {"an unreadable count is no progress",
         {{1000, unknown}, {1100, unknown}, {1250, unknown}}, {50, 50, 0}, false},
        {"bytes leaving the queue restart the quiet bound, up to the cap",
         {{1000, 15}, {1200, 14}, {1380, 13}, {1400, 13}}, {50, 50, 20, 0}, true},
        {"the driver taking more of the string into the queue is progress",
         {{1000, 0}, {1200, 4}, {1350, 4}}, {50, 50, 50}, false},
        {"a count that wobbles keeps the write no longer than the cap",
         {{1000, 15}, {1050, 0}, {1100, 15}, {1150, 0}, {1390, 15}, {1400, 0}},
         {50, 50, 50, 50, 10, 0}, false},
        {"an unreadable look between two equal counts changes nothing",
         {{1000, 15}, {1100, unknown}, {1250, 15}}, {50, 50, 0}, false},
        {"the driver took the string, then sent part of it: bytes moved",
         {{1000, 0}, {1100, 15}, {1200, 10}}, {50, 50, 50}, true},
        {"a fall across an unreadable look is seen",
         {{1000, 15}, {1100, unknown}, {1200, 10}}, {50, 50, 50}, true},
        {"a count that turns unreadable has not fallen",
         {{1000, 15}, {1100, unknown}, {1250, unknown}}, {50, 50, 0}, false},
    };
    for (const auto& c : cases) {
        // A new watch per case, so no progress seen in one case carries into the next.
        WriteWatch watch(1000, kBound);
        std::vector<uint32_t> waits;
        for (const LookAt& look : c.looks) waits.push_back(watch.Look(look.ms, look.outQueue));
        EXPECT_EQ(waits, c.waits) << c.what;
        EXPECT_EQ(watch.moved(), c.moved) << c.what;
    }
}

// A 15-byte string throughout: all 15 moved counts as sent, even when the write failed or was
// cancelled; any other movement, whether reported by the driver or seen by the watch, is a cut;
// none at all means nothing was sent.
TEST(WriteWatch, AWriteIsCutOnlyWhenSomeButNotAllOfItsBytesMoved) {
    const struct {
        const char* what;
        bool completed;
        uint32_t moved;
        bool movedSeen;
        WriteEnd end;
    } cases[] = {
        {"completed whole", true, 15, false, WriteEnd::kSent},
        {"completed, having moved none", true, 0, false, WriteEnd::kNothingSent},
        {"completed short: the rest never went", true, 3, false, WriteEnd::kStringCut},
        {"cancelled, nothing moved", false, 0, false, WriteEnd::kNothingSent},
        {"cancelled with all its bytes moved: sent", false, 15, false, WriteEnd::kSent},
        {"failed with all its bytes moved: sent", false, 15, true, WriteEnd::kSent},
        {"cancelled, the driver says some bytes moved", false, 3, false, WriteEnd::kStringCut},
        {"cancelled, the watch saw bytes move", false, 0, true, WriteEnd::kStringCut},
        {"failed after some bytes", false, 7, false, WriteEnd::kStringCut},
    };
    for (const auto& c : cases) {
        // The third argument, 15, is the string's length in every case.
        EXPECT_EQ(ClassifyWrite(c.completed, c.moved, 15, c.movedSeen), c.end) << c.what;
    }
}

}  // namespace
}  // namespace zeltan
