// The port's operations under Wine against a stand-in mapped as COM10.
#include "serial/port_win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "base/scoped_win32.h"
#include "protocol/data.h"
#include "serial/thread_win32.h"
#include "standin_win32.h"

namespace zeltan {
namespace {

const test::StandinLink kStandin(10);

class PortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kStandin.mapped()) << "run through tools/with-standin --com 10"; }
    void TearDown() override { ClosePort(&port); }

    void OpenRunning() {
        ASSERT_TRUE(OpenPort(&port, kStandin.name()));
        ASSERT_TRUE(ConfigurePort(&port, "115200"));
    }

    // Receives until `size` bytes came or a read found the line quiet.
    std::string ReceiveUpTo(size_t size) {
        std::string bytes;
        uint8_t byte = 0;
        while (bytes.size() < size && ReceiveByte(&port, &byte)) bytes += static_cast<char>(byte);
        return bytes;
    }

    TPort port{nullptr};
};

bool IsClosed(const TPort& port) { return port.hPort.load() == INVALID_HANDLE_VALUE && port.running == 0; }

TEST_F(PortTest, GoesThroughClosedOpenedRunningTwice) {
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(IsClosed(port));
        ASSERT_TRUE(OpenPort(&port, kStandin.name()));
        EXPECT_NE(port.hPort.load(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(port.running, 0);
        ASSERT_TRUE(ConfigurePort(&port, "19200"));
        EXPECT_EQ(port.running, 1);
        ClosePort(&port);
        EXPECT_TRUE(IsClosed(port));
        ClosePort(&port);  // twice is harmless
        EXPECT_TRUE(IsClosed(port));
    }
}

TEST_F(PortTest, ConfigureAppliesLineSettingsAndTimeouts) {
    // "115200" and " 9600x" give their rates; the time-outs are the table's.
    for (const auto& [text, rate] : {std::pair<const char*, DWORD>{"115200", 115200}, {" 9600x", 9600}}) {
        ASSERT_TRUE(OpenPort(&port, kStandin.name()));
        ASSERT_TRUE(ConfigurePort(&port, text));
        DCB applied{};
        applied.DCBlength = sizeof applied;
        ASSERT_TRUE(GetCommState(port.hPort, &applied));
        EXPECT_EQ(applied.BaudRate, rate) << text;
        EXPECT_EQ(applied.ByteSize, 8);
        EXPECT_EQ(applied.Parity, NOPARITY);
        EXPECT_EQ(applied.StopBits, ONESTOPBIT);
        EXPECT_EQ(applied.fOutxCtsFlow, 0u);
        EXPECT_EQ(applied.fOutX, 0u);
        EXPECT_EQ(applied.fInX, 0u);
        COMMTIMEOUTS timeouts{};
        ASSERT_TRUE(GetCommTimeouts(port.hPort, &timeouts));
        EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
        EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 100u);
        EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
        EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
        EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 0u);
        ClosePort(&port);
    }
}

TEST_F(PortTest, ConfigureOnAClosedPortDoesNothing) {
    std::memset(&port.dcb, 0xA5, sizeof port.dcb);
    std::memset(&port.timeouts, 0xA5, sizeof port.timeouts);
    const DCB dcbBefore = port.dcb;
    EXPECT_FALSE(ConfigurePort(&port, "19200"));
    EXPECT_TRUE(IsClosed(port));
    // No GetCommState / GetCommTimeouts reached the records.
    EXPECT_EQ(std::memcmp(&port.dcb, &dcbBefore, sizeof dcbBefore), 0);
    EXPECT_EQ(port.timeouts.ReadIntervalTimeout, 0xA5A5A5A5u);
}

TEST_F(PortTest, BaudTextWithoutARateClosesThePortSilently) {
    for (const char* text : {"abc", "", "-9600", "99999999999"}) {
        ASSERT_TRUE(OpenPort(&port, kStandin.name()));
        EXPECT_FALSE(ConfigurePort(&port, text)) << '"' << text << '"';
        EXPECT_TRUE(IsClosed(port)) << '"' << text << '"';
    }
    // The closed handle freed the port: it opens again.
    EXPECT_TRUE(OpenPort(&port, kStandin.name()));
}

TEST_F(PortTest, SentStringsArriveExactly) {
    OpenRunning();
    const std::string before = kStandin.Bytes("rx");
    TData block;
    block.Reset();  // zero bytes inside the block
    const std::string write = "4+" + block.Block();
    ASSERT_EQ(write.size(), 15u);
    EXPECT_TRUE(SendString(&port, "6+"));
    EXPECT_TRUE(SendString(&port, write));
    const std::string expected = before + "6+" + write;
    EXPECT_EQ(kStandin.ReceivedAtLeast(expected.size()), expected);
}

TEST_F(PortTest, SendsFromTwoThreadsNeverInterleave) {
    OpenRunning();
    const size_t before = kStandin.Bytes("rx").size();
    const std::string a = "4+" + std::string(13, 'a'), b = "4+" + std::string(13, 'b');
    constexpr int kSends = 100;
    std::thread other([&] {
        for (int i = 0; i < kSends; ++i) SendString(&port, b);
    });
    for (int i = 0; i < kSends; ++i) SendString(&port, a);
    other.join();
    const std::string got = kStandin.ReceivedAtLeast(before + 2 * kSends * 15).substr(before);
    ASSERT_EQ(got.size(), 2u * kSends * 15);
    for (size_t at = 0; at < got.size(); at += 15) {
        const std::string piece = got.substr(at, 15);
        EXPECT_TRUE(piece == a || piece == b) << "at " << at << ": " << piece;
    }
}

TEST_F(PortTest, RepliesAndABurstArriveByteForByte) {
    OpenRunning();
    const size_t sentAtStart = kStandin.Bytes("tx").size();
    EXPECT_TRUE(SendString(&port, "9+"));
    EXPECT_EQ(ReceiveUpTo(2), "BV");
    EXPECT_TRUE(SendString(&port, "6+"));
    EXPECT_EQ(ReceiveUpTo(24).substr(0, 13), "6+STANDIN 1.0");
    const size_t sentBefore = kStandin.SentAtLeast(sentAtStart + 2 + 24).size();
    kStandin.Command("burst 2000");  // several times the driver's queue and our buffer
    std::string got;
    uint8_t byte = 0;
    for (int quiet = 0; quiet < 3;) {
        if (ReceiveByte(&port, &byte)) {
            got += static_cast<char>(byte);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    EXPECT_EQ(got, kStandin.Bytes("tx").substr(sentBefore));
}

TEST_F(PortTest, IdleReceiveReturnsFalseAfterTheReadTimeout) {
    OpenRunning();
    uint8_t byte = 0x5A;
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(ReceiveByte(&port, &byte));
    const ULONGLONG elapsed = GetTickCount64() - start;
    EXPECT_EQ(byte, 0x5A);
    EXPECT_GE(elapsed, 90u);    // never sooner: a loop over it cannot spin
    EXPECT_LT(elapsed, 1000u);  // and it does not hang
}

TEST_F(PortTest, ClosedPortReportsSuccessWithoutATransfer) {
    uint8_t byte = 0x5A;
    EXPECT_TRUE(SendString(&port, "6+"));
    EXPECT_TRUE(ReceiveByte(&port, &byte));
    EXPECT_EQ(byte, 0x5A);
}

// A receive loop as the app runs it: ReceiveByte until running drops.
struct Receiver {
    TPort* port;
    volatile LONG reads = 0;
    static unsigned __stdcall Loop(void* arg) {
        auto* self = static_cast<Receiver*>(arg);
        uint8_t byte = 0;
        while (self->port->running != 0) {
            ReceiveByte(self->port, &byte);
            InterlockedIncrement(&self->reads);
        }
        return 0;
    }
};

// Starts the receiver on a self-deleting TThread; the handle is the owner's.
HANDLE StartReceiver(Receiver* receiver) {
    HANDLE owned = nullptr;
    auto* thread = new TThread(1);
    EXPECT_TRUE(thread->Start(&Receiver::Loop, receiver, false, nullptr, 0, &owned));
    return owned;
}

TEST_F(PortTest, ClosePortEndsAPendingReadAndTheWorker) {
    OpenRunning();
    Receiver receiver{&port};
    const scoped::Handle worker(StartReceiver(&receiver));
    ASSERT_TRUE(worker);
    Sleep(150);  // the worker sits in a one-byte read
    const ULONGLONG start = GetTickCount64();
    ClosePort(&port);
    EXPECT_EQ(WaitForSingleObject(worker.get(), 1000), WAIT_OBJECT_0);
    std::printf("worker ended %llu ms after ClosePort\n", GetTickCount64() - start);
}

TEST_F(PortTest, UnpluggedLineFailsWithoutHangingOrSpinning) {
    OpenRunning();
    Receiver receiver{&port};
    const scoped::Handle worker(StartReceiver(&receiver));
    ASSERT_TRUE(worker);
    Sleep(150);
    kStandin.Command("unplug");  // closes the far side while a read is pending
    Sleep(100);
    const LONG readsBefore = receiver.reads;
    Sleep(500);
    const LONG reads = receiver.reads - readsBefore;
    EXPECT_LE(reads, 8) << "reads on a dead line must keep the read time-out's pace";
    EXPECT_FALSE(SendString(&port, "9+"));
    ClosePort(&port);
    EXPECT_EQ(WaitForSingleObject(worker.get(), 1000), WAIT_OBJECT_0);
    EXPECT_TRUE(IsClosed(port));

    kStandin.Command("plug");
    ASSERT_TRUE(kStandin.WaitUntilOpens());
    OpenRunning();
    EXPECT_TRUE(SendString(&port, "9+"));
    EXPECT_EQ(ReceiveUpTo(2), "BV");
}

// Sends one string on a thread of its own, as the worker or the main thread
// does while the test works the line; the result and how long it took.
class Sender {
public:
    Sender(TPort* port, std::string text) : port_(port), text_(std::move(text)) {
        thread_.reset(CreateThread(nullptr, 0, &Sender::Run, this, 0, nullptr));
    }
    // False when the send has not returned within timeoutMs.
    bool Wait(DWORD timeoutMs) { return WaitForSingleObject(thread_.get(), timeoutMs) == WAIT_OBJECT_0; }
    bool sent = false;
    ULONGLONG tookMs = 0;

private:
    static DWORD WINAPI Run(void* arg) {
        auto* self = static_cast<Sender*>(arg);
        const ULONGLONG start = GetTickCount64();
        self->sent = SendString(self->port_, self->text_);
        self->tookMs = GetTickCount64() - start;
        return 0;
    }
    TPort* port_;
    std::string text_;
    scoped::Handle thread_;
};

// A line that pauses for less than the bound: the write waits and goes out
// whole once the line takes bytes again.
TEST_F(PortTest, APausedLineTakesAPendingWriteLate) {
    OpenRunning();
    const std::string before = kStandin.Bytes("rx");
    ASSERT_TRUE(kStandin.Take("stall"));
    Sender sender(&port, "6+");
    Sleep(120);
    ASSERT_TRUE(kStandin.Take("flow"));
    ASSERT_TRUE(sender.Wait(5000)) << "a send waits on the paused line";
    EXPECT_TRUE(sender.sent);
    EXPECT_LT(sender.tookMs, kStringBound.quietMs) << "it went out when the line came back, not at a bound";
    EXPECT_EQ(kStandin.ReceivedAtLeast(before.size() + 2), before + "6+");
}

// A line that takes nothing for the whole bound: the write is cancelled,
// none of its bytes reach the line later, and the next string goes out at
// once when the line takes bytes again: no blind time after a cancel.
TEST_F(PortTest, ACancelledWriteMovedNothingAndTheNextGoesOutAtOnce) {
    OpenRunning();
    const std::string before = kStandin.Bytes("rx");
    ASSERT_TRUE(kStandin.Take("stall"));
    Sender cancelled(&port, "6+");
    ASSERT_TRUE(cancelled.Wait(5000)) << "a send waits on the stalled line";
    EXPECT_FALSE(cancelled.sent) << "a cancelled write is a failed send";
    EXPECT_GE(cancelled.tookMs, kStringBound.quietMs - 20) << "not before the bound";
    EXPECT_LT(cancelled.tookMs, 2 * kStringBound.quietMs);
    EXPECT_FALSE(port.lineCut) << "nothing of it moved: the line is not cut";

    ASSERT_TRUE(kStandin.Take("flow"));
    const ULONGLONG start = GetTickCount64();
    EXPECT_TRUE(SendString(&port, "9+"));
    EXPECT_LT(GetTickCount64() - start, 100u);
    EXPECT_EQ(ReceiveUpTo(2), "BV");
    EXPECT_EQ(kStandin.Bytes("rx"), before + "9+") << "nothing of the cancelled write went out";
}

// While a command's write waits on a line that takes nothing, the receive
// loop's poll does not wait for the line (it is owed and tried again), a
// second command waits for it only as long as the first one's write is
// bounded, and none of either reaches the line.
TEST_F(PortTest, WhileOneSenderWaitsTheOtherComesBackInItsOwnTime) {
    OpenRunning();
    const std::string before = kStandin.Bytes("rx");
    ASSERT_TRUE(kStandin.Take("stall"));
    Sender command(&port, "7+");
    Sleep(50);
    ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(SendString(&port, "9+", kPollBound, SendTurn::kPoll));
    EXPECT_LT(GetTickCount64() - start, 50u) << "the poll does not wait for the line";
    ASSERT_TRUE(command.Wait(5000));
    EXPECT_FALSE(command.sent);

    Sender holder(&port, "7+");
    Sleep(50);
    start = GetTickCount64();
    Sender second(&port, "6+");
    ASSERT_TRUE(second.Wait(5000));
    EXPECT_FALSE(second.sent);
    EXPECT_LT(second.tookMs, 2 * kStringBound.capMs + kCancelWaitMs) << "its wait for the line is bounded";
    ASSERT_TRUE(holder.Wait(5000));
    ASSERT_TRUE(kStandin.Take("flow"));
    EXPECT_TRUE(SendString(&port, "3+"));
    EXPECT_EQ(kStandin.ReceivedAtLeast(before.size() + 2), before + "3+");
}

// The driver calls of the write path, replaced for one test.
class ReplacedDriverCalls {
public:
    explicit ReplacedDriverCalls(DriverCalls calls) : saved_(driverCalls) { driverCalls = calls; }
    ~ReplacedDriverCalls() { driverCalls = saved_; }

private:
    DriverCalls saved_;
};

std::vector<DWORD> purges;
BOOL WINAPI RecordPurge(HANDLE h, DWORD flags) {
    purges.push_back(flags);
    return PurgeComm(h, flags);
}

// Whatever the driver may still hold of a string that did not go out is
// purged, so that it never reaches the line late; a string that went is not.
TEST_F(PortTest, AWriteThatDidNotGoOutIsPurgedAndOneThatWentIsNot) {
    OpenRunning();
    purges.clear();
    const ReplacedDriverCalls replaced({&ClearCommError, &RecordPurge});
    ASSERT_TRUE(kStandin.Take("stall"));
    EXPECT_FALSE(SendString(&port, "6+", kPollBound));
    EXPECT_EQ(purges, std::vector<DWORD>{PURGE_TXABORT | PURGE_TXCLEAR});
    ASSERT_TRUE(kStandin.Take("flow"));
    EXPECT_TRUE(SendString(&port, "9+"));
    EXPECT_EQ(purges.size(), 1u) << "a string that went out was purged";
}

// Each write is given up at the bound it is given, where it is written: the
// poll's on a line that takes nothing well before a command string's.
TEST_F(PortTest, EachWriteGivesUpAtItsOwnBound) {
    OpenRunning();
    ASSERT_TRUE(kStandin.Take("stall"));
    const struct {
        const char* what;
        WriteBound bound;
        SendTurn::Kind kind;
    } cases[] = {
        {"the poll", kPollBound, SendTurn::kPoll},
        {"a command's string", kStringBound, SendTurn::kCommand},
    };
    for (const auto& c : cases) {
        const ULONGLONG start = GetTickCount64();
        EXPECT_FALSE(SendString(&port, "6+", c.bound, c.kind)) << c.what;
        const ULONGLONG took = GetTickCount64() - start;
        EXPECT_GE(took + 20, c.bound.quietMs) << c.what;
        EXPECT_LT(took, c.bound.quietMs + 200) << c.what << ": given up at its own bound";
    }
    ASSERT_TRUE(kStandin.Take("flow"));
}

// A queue count that keeps falling (a string draining slowly) is progress:
// the write waits past its quiet bound, to its cap, and a string that moved
// only in part cuts the line.
std::atomic<DWORD> drainingQueue{0};
BOOL WINAPI DrainingCount(HANDLE, LPDWORD errors, LPCOMSTAT status) {
    *errors = 0;
    *status = COMSTAT{};
    const DWORD queued = drainingQueue.load();
    status->cbOutQue = queued;
    if (queued > 0) drainingQueue = queued - 1;
    return TRUE;
}

TEST_F(PortTest, AStringStillDrainingIsNotCancelledAtItsQuietBound) {
    OpenRunning();
    drainingQueue = 200;
    const ReplacedDriverCalls replaced({&DrainingCount, &PurgeComm});
    ASSERT_TRUE(kStandin.Take("stall"));
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(SendString(&port, "6+"));
    const ULONGLONG took = GetTickCount64() - start;
    ASSERT_TRUE(kStandin.Take("flow"));
    EXPECT_GE(took + 20, kStringBound.capMs) << "cancelled as if stuck while it drained";
    EXPECT_TRUE(port.lineCut) << "a string that moved in part cuts the line";
}

// A queue count the driver gives once and then will not give says nothing:
// not that the string left the queue. On a line that takes nothing the
// write is given up as one that moved nothing, and the line is not cut.
std::atomic<int> countsAsked{0};
BOOL WINAPI CountOnceThenNone(HANDLE, LPDWORD errors, LPCOMSTAT status) {
    if (countsAsked++ > 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    *errors = 0;
    *status = COMSTAT{};
    status->cbOutQue = 2;
    return TRUE;
}

TEST_F(PortTest, ACountTheDriverWillNotGiveIsNoProgress) {
    OpenRunning();
    countsAsked = 0;
    const ReplacedDriverCalls replaced({&CountOnceThenNone, &PurgeComm});
    ASSERT_TRUE(kStandin.Take("stall"));
    EXPECT_FALSE(SendString(&port, "6+"));
    ASSERT_TRUE(kStandin.Take("flow"));
    EXPECT_GE(countsAsked.load(), 2) << "the count was asked for again after it was given";
    EXPECT_FALSE(port.lineCut) << "a count not given was read as the string gone";
}

// A connection closed while reports stream leaves nothing of them to the
// next one: its first byte is the first the controller sends it.
TEST_F(PortTest, AConnectionClosedMidStreamHandsNothingToTheNext) {
    OpenRunning();
    kStandin.Command("burst 300");
    kStandin.SentAtLeast(kStandin.Bytes("tx").size() + 1000);
    Sleep(100);  // the whole burst waits in the driver
    uint8_t byte = 0;
    ASSERT_TRUE(ReceiveByte(&port, &byte));
    ASSERT_GT(port.receiveCount, port.receiveNext) << "reports wait in the receive buffer";
    ClosePort(&port);
    OpenRunning();
    EXPECT_TRUE(SendString(&port, "9+"));
    EXPECT_EQ(ReceiveUpTo(2), "BV");
}

}  // namespace
}  // namespace zeltan
