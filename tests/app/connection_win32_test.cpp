// The connection under Wine: the window's side never waits on the port, an
// outcome nobody wants any more is dropped, a failed configure ends its
// connection, and the receive loop's poll never waits for the line a
// command holds or waits for.
#include "app/connection_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include "app/receive_loop_win32.h"
#include "base/globals_win32.h"
#include "serial/port_win32.h"

namespace zeltan {
namespace {

// A window of this thread that only receives the connection's messages.
class Notified {
public:
    Notified() : window_(CreateWindowExA(0, "STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                         nullptr, GetModuleHandleA(nullptr), nullptr)) {}
    ~Notified() { DestroyWindow(window_); }
    HWND window() const { return window_; }
    // The next outcome posted within timeoutMs, as the owner takes it.
    std::optional<MSG> Next(DWORD timeoutMs) {
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        MSG msg;
        while (GetTickCount64() < deadline) {
            if (PeekMessageA(&msg, window_, kConnectionOutcome, kConnectionOutcome, PM_REMOVE)) {
                return msg;
            }
            Sleep(5);
        }
        return std::nullopt;
    }

private:
    HWND window_;
};

struct PortRecord {
    TPort port{nullptr};
    PortRecord() { Port = &port; }
    ~PortRecord() { Port = nullptr; }
};

bool EndsWithin(const ConnectionOwner& owner, DWORD ms) {
    const ULONGLONG deadline = GetTickCount64() + ms;
    while (!owner.ThreadsEnded()) {
        if (GetTickCount64() > deadline) return false;
        Sleep(5);
    }
    return true;
}

TEST(Connection, AFailedOpenComesBackWithItsCodeAndOneOpenAtATime) {
    PortRecord record;
    Notified notified;
    ConnectionOwner owner;
    const ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(owner.Open(notified.window(), "COM99", "19200"));
    EXPECT_LT(GetTickCount64() - start, 100u) << "the window's side waits for nothing";
    EXPECT_FALSE(owner.Open(notified.window(), "COM98", "19200")) << "a second open beside the first";
    const std::optional<MSG> msg = notified.Next(5000);
    ASSERT_TRUE(msg) << "no outcome posted";
    const auto outcome = owner.TakeOutcome(msg->wParam, msg->lParam);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->event, ConnectionEvent::kOpenFailed);
    EXPECT_EQ(outcome->portName, "COM99");
    EXPECT_EQ(outcome->error, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(EndsWithin(owner, 5000));
    EXPECT_TRUE(owner.Open(notified.window(), "COM98", "19200")) << "a failed open ends its connection";
    owner.Stop();
    EXPECT_TRUE(EndsWithin(owner, 5000));
}

// Закрыть while the open waits: what the open comes back with is nobody's,
// nothing is posted or taken for it, and it leaves the port record to the
// next connection (one that did not open, and one that did).
TEST(Connection, AnOpenStoppedBeforeItsOutcomeIsDropped) {
    PortRecord record;
    Notified notified;
    ConnectionOwner owner;
    for (const char* name : {"COM99", "NUL", "NUL", "COM99", "NUL"}) {
        ASSERT_TRUE(owner.Open(notified.window(), name, "19200")) << name;
        owner.Stop();
        ASSERT_TRUE(EndsWithin(owner, 5000)) << name;
        const std::optional<MSG> msg = notified.Next(200);
        if (msg) {
            EXPECT_FALSE(owner.TakeOutcome(msg->wParam, msg->lParam)) << name << ": a stopped open's outcome was taken";
        }
        EXPECT_EQ(Port->hPort.load(), INVALID_HANDLE_VALUE) << name;
    }
    owner.Submit({"6+"});  // no connection: nothing goes anywhere, nothing breaks
    ASSERT_TRUE(owner.Open(notified.window(), "NUL", "19200"));
    const std::optional<MSG> msg = notified.Next(5000);
    ASSERT_TRUE(msg) << "the next connection never got the record";
    EXPECT_TRUE(owner.TakeOutcome(msg->wParam, msg->lParam));
    EXPECT_TRUE(EndsWithin(owner, 5000));
}

// An outcome posted before Закрыть, taken after the next Открыть: it is the
// older connection's, never the current one's, and the current one's own
// outcome still comes through.
TEST(Connection, AnOlderConnectionsOutcomeIsNotTheCurrentOnes) {
    PortRecord record;
    Notified notified;
    ConnectionOwner owner;
    ASSERT_TRUE(owner.Open(notified.window(), "COM99", "19200"));
    MSG older;
    const ULONGLONG deadline = GetTickCount64() + 5000;
    while (!PeekMessageA(&older, notified.window(), kConnectionOutcome, kConnectionOutcome, PM_NOREMOVE)) {
        ASSERT_LT(GetTickCount64(), deadline) << "no outcome posted";
        Sleep(5);
    }
    owner.Stop();
    ASSERT_TRUE(owner.Open(notified.window(), "COM98", "19200"));
    const std::optional<MSG> first = notified.Next(1000);
    ASSERT_TRUE(first);
    EXPECT_FALSE(owner.TakeOutcome(first->wParam, first->lParam)) << "the older open's failure was taken";
    const std::optional<MSG> current = notified.Next(5000);
    ASSERT_TRUE(current) << "the current open's outcome";
    const auto outcome = owner.TakeOutcome(current->wParam, current->lParam);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->portName, "COM98");
    EXPECT_TRUE(EndsWithin(owner, 5000));
}

// A device that opens but takes no line settings (the null device: no
// serial driver behind it): the open ends, its port closed, and the next
// Открыть is a new connection that gets the record, not a click that does
// nothing until Закрыть.
TEST(Connection, AConfigureFailureEndsTheConnection) {
    PortRecord record;
    Notified notified;
    ConnectionOwner owner;
    for (int open = 1; open <= 2; ++open) {
        ASSERT_TRUE(owner.Open(notified.window(), "NUL", "19200")) << "open " << open;
        const std::optional<MSG> msg = notified.Next(5000);
        ASSERT_TRUE(msg) << "open " << open << ": no outcome posted";
        const auto outcome = owner.TakeOutcome(msg->wParam, msg->lParam);
        ASSERT_TRUE(outcome) << "open " << open;
        EXPECT_EQ(outcome->event, ConnectionEvent::kConfigureFailed) << "open " << open;
        EXPECT_TRUE(EndsWithin(owner, 5000)) << "open " << open;
        EXPECT_EQ(Port->hPort.load(), INVALID_HANDLE_VALUE) << "open " << open << ": the port is closed";
    }
}

// The loop says when a poll's answer is awaited, and takes the polls that
// commands sent; the binding passes both on.
TEST(PortLine, PassesOnTheAnswerAwaitedAndTakesTheCommandsPolls) {
    TPort port(nullptr);
    PortLine line(&port);
    EXPECT_FALSE(port.answerAwaited);
    line.AwaitAnswer(true);
    EXPECT_TRUE(port.answerAwaited);
    line.AwaitAnswer(false);
    EXPECT_FALSE(port.answerAwaited);
    port.commandPolls += 2;
    EXPECT_EQ(line.TakeCommandPolls(), 2u);
    EXPECT_EQ(line.TakeCommandPolls(), 0u);
}

TEST(PortLine, RunsUntilThePortStopsOrTheConnectionIsStopped) {
    TPort port(nullptr);
    std::atomic<bool> stopped{false};
    PortLine line(&port, &stopped);
    EXPECT_FALSE(line.Running()) << "a port that does not run";
    port.running = 1;
    EXPECT_TRUE(line.Running());
    stopped = true;
    EXPECT_FALSE(line.Running()) << "a stopped connection";
}

// The receive loop must get back to reading: its poll never waits for the
// line while a command has it or waits for it (it is owed and tried again).
TEST(PortLine, APollDoesNotWaitForTheLineACommandHoldsOrAwaits) {
    TPort port(nullptr);
    PortLine line(&port);
    for (bool holds : {true, false}) {
        std::promise<void> held, done;
        std::thread command([&] {
            if (holds) {
                const SendTurn turn(&port, SendTurn::kCommand);
                held.set_value();
                done.get_future().wait();
            } else {
                ++port.commandsWaiting;  // as a command does while the poll writes
                held.set_value();
                done.get_future().wait();
                --port.commandsWaiting;
            }
        });
        held.get_future().wait();
        const ULONGLONG start = GetTickCount64();
        EXPECT_FALSE(line.Send("9+")) << (holds ? "held" : "awaited");
        EXPECT_LT(GetTickCount64() - start, 50u);
        done.set_value();
        command.join();
    }
    EXPECT_TRUE(line.Send("9+")) << "with nobody on the line, a poll on a closed port goes";
}

}  // namespace
}  // namespace zeltan
