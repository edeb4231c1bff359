#pragma once
#include <windows.h>

#include <atomic>

#include "protocol/receive_loop.h"
#include "serial/port_win32.h"

namespace zeltan {

// The port as the receive loop reads it. The poll goes out with the poll's
// own bound and without waiting for the line: while a command waits or
// sends, it is owed and tried again, and the reading goes on. The commands'
// polls are counted on the port by the sender.
class PortLine : public LineIo {
public:
    // stopped: the connection's stop flag, which the window sets (nullptr:
    // none); the loop runs while the port runs and the flag is clear.
    explicit PortLine(TPort* port, const std::atomic<bool>* stopped = nullptr);
    bool Running() override { return port_->running != 0 && !(stopped_ != nullptr && *stopped_); }
    bool ReceiveByte(uint8_t* byte) override { return zeltan::ReceiveByte(port_, byte); }
    bool Send(std::string_view text) override {
        return SendString(port_, text, kPollBound, SendTurn::kPoll);
    }
    uint64_t NowMs() override { return GetTickCount64(); }
    void AwaitAnswer(bool awaited) override { port_->answerAwaited = awaited; }
    uint32_t TakeCommandPolls() override { return port_->commandPolls.exchange(0); }

private:
    TPort* port_;
    const std::atomic<bool>* stopped_;
};

}  // namespace zeltan

// Runs the receive loop on the global Port, records and window until the
// port stops running or *stopFlag (a const std::atomic<bool>, or nullptr)
// is set; returns 0. The connection thread runs it once the port is open.
unsigned __stdcall ReceiveLoop(void* stopFlag);
