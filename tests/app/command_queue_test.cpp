// Commands one at a time: what arrives while one runs waits for it.
#include "app/command_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeltan {
namespace {

TEST(CommandQueue, ACommandArrivingInsideAnotherRunsAfterItInOrder) {
    // Close waits for the worker and meanwhile two commands are sent: they
    // neither run inside Close nor get lost.
    CommandQueue queue;
    std::vector<std::string> log;
    queue.Submit([&] {
        log.push_back("close begins");
        queue.Submit([&] { log.push_back("open"); });
        queue.Submit([&] { log.push_back("read"); });
        log.push_back("close ends");
    });
    EXPECT_EQ(log, (std::vector<std::string>{"close begins", "close ends", "open", "read"}));
    EXPECT_FALSE(queue.Running());
}

TEST(CommandQueue, TeardownRunsAfterTheRunningCommandAndDropsTheRest) {
    CommandQueue queue;
    std::vector<std::string> log;
    queue.Submit([&] {
        log.push_back("close begins");
        queue.Submit([&] { log.push_back("open"); });
        queue.Close([&] { log.push_back("teardown"); });
        queue.Submit([&] { log.push_back("read"); });
        log.push_back("close ends");
    });
    queue.Submit([&] { log.push_back("after teardown"); });
    EXPECT_EQ(log, (std::vector<std::string>{"close begins", "close ends", "teardown"}));
}

TEST(CommandQueue, TeardownWithNothingRunningRunsAtOnce) {
    CommandQueue queue;
    bool tornDown = false;
    queue.Close([&] { tornDown = true; });
    EXPECT_TRUE(tornDown);
}

// Each command may wait on the line for up to a second: commands that waited
// run one per turn of the message loop, so that the window answers between
// them; teardown does not wait for the loop.
TEST(CommandQueue, CommandsThatWaitedRunOnePerTurnOfTheMessageLoop) {
    CommandQueue queue;
    std::vector<std::string> log;
    int turnsAsked = 0;
    queue.SetScheduler([&] { ++turnsAsked; });
    queue.Submit([&] {
        log.push_back("open");
        queue.Submit([&] { log.push_back("write"); });
        queue.Submit([&] { log.push_back("read"); });
    });
    EXPECT_EQ(log, (std::vector<std::string>{"open"}));
    EXPECT_EQ(turnsAsked, 1);
    queue.RunNext();
    EXPECT_EQ(log, (std::vector<std::string>{"open", "write"}));
    EXPECT_EQ(turnsAsked, 2);
    queue.Submit([&] { log.push_back("close"); });  // a click arrives before the next turn: in order
    EXPECT_EQ(log, (std::vector<std::string>{"open", "write", "read"}));
    queue.RunNext();
    queue.RunNext();  // a turn with nothing left does nothing
    EXPECT_EQ(log, (std::vector<std::string>{"open", "write", "read", "close"}));

    queue.Submit([&] {
        queue.Submit([&] { log.push_back("dropped"); });
        queue.Close([&] { log.push_back("teardown"); });
    });
    EXPECT_EQ(log.back(), "teardown") << "teardown runs at once after the running command";
}

}  // namespace
}  // namespace zeltan
