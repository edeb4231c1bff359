// The worker's owner under Wine: it keeps a worker that has not left its
// loop, refuses a second one beside it, and serves what the worker sends to
// the main thread while it waits.
#include <windows.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/receive_loop_win32.h"
#include "app/worker_win32.h"
#include "base/globals_win32.h"
#include "base/scoped_win32.h"
#include "serial/port_win32.h"

namespace zeltan {
namespace {

TEST(WorkerOwner, KeepsAWorkerThatHasNotEndedAndRefusesASecond) {
    // A port that is not running: the receive loop leaves at its first look,
    // so the worker ends as soon as it is resumed, and not before.
    TPort port(nullptr);
    Port = &port;
    WorkerOwner owner;
    ASSERT_TRUE(owner.Create());
    EXPECT_FALSE(owner.AwaitEnd(50)) << "a worker still suspended counted as ended";
    EXPECT_FALSE(owner.Create()) << "a second worker beside one that has not ended";
    owner.Resume();
    EXPECT_TRUE(owner.AwaitEnd(10000)) << "the worker did not end once resumed";
    EXPECT_TRUE(owner.Create()) << "no new worker after the old one ended";
    owner.Resume();
    EXPECT_TRUE(owner.AwaitEnd(10000));
    Port = nullptr;
}

int servedOnThisThread = 0;

LRESULT CALLBACK NotingWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_APP) {
        ++servedOnThisThread;
        return 1;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

DWORD WINAPI SendAndEnd(void* window) {
    // As the worker shows a reply: a synchronous call into the main thread.
    // It gives up after a while, so that a wait which never serves it still
    // sees the thread end (with exit code 1) instead of waiting for ever.
    DWORD_PTR answer = 0;
    const LRESULT sent = SendMessageTimeoutA(static_cast<HWND>(window), WM_APP, 0, 0,
                                             SMTO_NORMAL, 10000, &answer);
    return sent != 0 && answer == 1 ? 0 : 1;
}

TEST(WaitServingSentMessages, ServesWhatTheAwaitedThreadSendsMeanwhile) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = NotingWndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ZeltanWorkerTest";
    RegisterClassA(&wc);
    const scoped::Window window(CreateWindowExA(0, wc.lpszClassName, nullptr, 0, 0, 0, 0, 0,
                                                HWND_MESSAGE, nullptr, wc.hInstance, nullptr));
    ASSERT_NE(window.get(), nullptr);
    const scoped::Handle thread(CreateThread(nullptr, 0, SendAndEnd, window.get(), 0, nullptr));
    ASSERT_TRUE(thread);
    EXPECT_TRUE(WaitServingSentMessages(thread.get(), 20000)) << "the sender never ended";
    EXPECT_EQ(servedOnThisThread, 1);
    DWORD exitCode = 1;
    GetExitCodeThread(thread.get(), &exitCode);
    EXPECT_EQ(exitCode, 0u) << "the sender's call came back without its answer";
}

// The loop says when a poll's answer is awaited; the binding passes both
// ways on, so that the stream gap applies again once the answer came.
TEST(PortLine, PassesOnWhenAnAnswerIsAwaitedAndWhenNoLonger) {
    TPort port(nullptr);
    PortLine line(&port);
    EXPECT_FALSE(port.answerAwaited);
    line.AwaitAnswer(true);
    EXPECT_TRUE(port.answerAwaited);
    line.AwaitAnswer(false);
    EXPECT_FALSE(port.answerAwaited);
}

// The worker must get back to reading: its poll never waits for the line
// while a command has it (it is owed and tried again instead).
TEST(PortLine, APollDoesNotWaitForTheLineACommandHolds) {
    TPort port(nullptr);
    PortLine line(&port);
    std::promise<void> held, done;
    std::thread command([&] {
        const SendTurn turn(&port, 0);
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(line.Send("9+"));
    EXPECT_LT(GetTickCount64() - start, 50u);
    done.set_value();
    command.join();
}

}  // namespace
}  // namespace zeltan
