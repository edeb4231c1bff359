// The receive loop bound to the real port, window and dial. Runs on the
// connection thread (app/connection_win32.h), which owns the port; the main
// thread releases the records only once no connection thread is left.
#include "app/receive_loop_win32.h"

#include <cstring>
#include <string>

#include "app/pacing_win32.h"
#include "base/globals_win32.h"
#include "base/window_actions_win32.h"
#include "protocol/receive_loop.h"
#include "serial/port_win32.h"

namespace zeltan {

PortLine::PortLine(TPort* port, const std::atomic<bool>* stopped) : port_(port), stopped_(stopped) {
    port_->readSpacingUs = pacing::ReadSpacingUs();
    port_->answerAwaited = false;
}

}  // namespace zeltan

namespace {

// The main window's controls, and the dial, which a position report asks
// for a paced repaint instead of invalidating it.
//
// Every answer to the status poll sets the two direction icons, and a
// controller that answers at once is polled hundreds of times a second;
// setting an icon repaints its button on the main thread. So an icon that a
// direction button shows already is not set again. Nothing but this loop
// sets those two icons, so what it set last is what they show.
class LoopWindow : public zeltan::WindowActions {
public:
    void SetIcon(zeltan::Control button, const char* iconName) override {
        const char** shown = button == zeltan::Control::kLeftBtn    ? &leftShown_
                             : button == zeltan::Control::kRightBtn ? &rightShown_
                                                                    : nullptr;
        if (shown != nullptr) {
            if (*shown != nullptr && std::strcmp(*shown, iconName) == 0) {
                return;
            }
            *shown = iconName;
        }
        WindowActions::SetIcon(button, iconName);
    }
    void RefreshDial(bool erase) override {
        if (erase) {
            WindowActions::RefreshDial(true);
        } else {
            zeltan::pacing::ArmsMoved(hPaintWnd);
        }
    }

private:
    const char* leftShown_ = nullptr;
    const char* rightShown_ = nullptr;
};

}  // namespace

unsigned __stdcall ReceiveLoop(void* stopFlag) {
    zeltan::PortLine line(Port, static_cast<const std::atomic<bool>*>(stopFlag));
    LoopWindow window;
    zeltan::ReplyLoop loop(line, window, zeltan::GlobalRecords());
    return loop.Run();
}
