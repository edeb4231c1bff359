// When a streaming line is read: its reads start one spacing apart, so no
// byte waits in the driver's queue longer than the spacing, however long a
// read and the work on its bytes take.
#include "serial/read_pace.h"

#include <gtest/gtest.h>

#include "dial/pacing.h"

namespace zeltan {
namespace {

TEST(ReadPace, ReadsOfAStreamingLineStartOneSpacingApart) {
    const struct {
        const char* what;
        uint64_t lastReadUs, nowUs;
        uint64_t waitUs;
    } cases[] = {
        {"right after a read: the whole spacing", 1000000, 1000000, 16000},
        {"the read and its bytes took 5 ms: the rest", 1000000, 1005000, 11000},
        {"a spacing has passed: at once", 1000000, 1016000, 0},
        {"more than a spacing (a long paint, a busy PC): at once", 1000000, 1040000, 0},
        {"a clock that reads earlier than the last read: at once", 1000000, 999000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GatherUs(c.lastReadUs, c.nowUs, 16000), c.waitUs) << c.what;
    }
}

// The program reads a streaming line a dial's frame apart: a report that
// arrives at any moment after a read is taken by the next one within a
// frame of its arrival, as long as the work on a read's bytes takes less
// than a frame.
TEST(ReadPace, NoReportWaitsPastItsFrame) {
    const uint64_t frameUs = FramePacer::kFrameUs;
    for (uint64_t workUs : {uint64_t{0}, uint64_t{3000}, frameUs - 1000}) {
        const uint64_t readUs = 1000000;  // a read starts
        const uint64_t backUs = readUs + workUs;  // the loop is back for the next
        const uint64_t nextUs = backUs + GatherUs(readUs, backUs, frameUs);
        for (uint64_t arrivedUs = readUs + 1; arrivedUs <= nextUs; arrivedUs += 250) {
            EXPECT_LE(nextUs - arrivedUs, frameUs)
                << "arrived " << arrivedUs - readUs << " us after a read, " << workUs << " us of work";
        }
        EXPECT_EQ(nextUs - readUs, frameUs) << workUs << " us of work: reads start a frame apart";
    }
}

}  // namespace
}  // namespace zeltan
