#pragma once
#include <windows.h>

#include "protocol/receive_loop.h"
#include "serial/port_win32.h"

namespace zeltan {

// The port as the receive loop reads it. The poll goes out with the poll's
// own bound and without waiting for the line: while a command sends, it is
// owed and tried again, and the reading goes on.
class PortLine : public LineIo {
public:
    explicit PortLine(TPort* port);
    bool Running() override { return port_->running != 0; }
    bool ReceiveByte(uint8_t* byte) override { return zeltan::ReceiveByte(port_, byte); }
    bool Send(std::string_view text) override { return SendString(port_, text, kPollBound, 0); }
    uint64_t NowMs() override { return GetTickCount64(); }
    void AwaitAnswer(bool awaited) override { port_->answerAwaited = awaited; }

private:
    TPort* port_;
};

}  // namespace zeltan

// The worker thread's function: runs the receive loop on the global Port,
// records and window until the port stops running; returns 0.
unsigned __stdcall ReceiveLoop(void* unused);
