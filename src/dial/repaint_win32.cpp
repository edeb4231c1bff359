// Pacing of the dial's repaints.
//
// A position report changes the arms about 2,900 times a second at the full
// line rate; a screen shows about 60 frames. So the worker does not
// invalidate the dial itself: it raises `repaintPending` and, only if the
// flag was down, posts kRepaintRequest to the dial. The main thread answers
// that message by invalidating at once when a frame has passed since the last
// paint, or else by a one-shot timer for the rest of the frame. Nothing runs
// while no report comes: no request, no timer.
//
// Who sets and clears what:
// - repaintPending: set by the worker (RequestDialRepaint), cleared only by
//   the main thread in the paint, after BeginPaint has validated the window
//   and before the paint reads the records under RecordsLock.
// - the pacer and `timerArmed`: main thread only.
//
// Why nothing is lost: the worker writes the records (under the lock) before
// it raises the flag. If it finds the flag already up, the paint that will
// clear it has not cleared it yet, so that paint reads the records after the
// worker's write and shows it. If it finds the flag down, it posts a new
// request, and that request ends in a paint. Clearing before BeginPaint
// would break this: a request posted between the clear and BeginPaint
// invalidates a window that BeginPaint then validates before the paint has
// read the new values, and with the flag up no request follows; the dial
// would stop moving.
//
// Repaints asked for otherwise (uncovering, Open, a parameter reply) call
// InvalidateRect as before and are served at once; they too clear the flag
// and count as the frame's paint.
#include "dial/repaint_win32.h"

#include <atomic>

#include "base/clock_win32.h"
#include "dial/pacing.h"
#include "dial/repaint_observer_win32.h"

namespace zeltan {
namespace {

constexpr UINT kRepaintRequest = WM_APP + 1;
constexpr UINT_PTR kRepaintTimer = 1;

std::atomic<bool> repaintPending{false};

// Main thread only.
FramePacer pacer;
bool timerArmed = false;

void ServeRequest(HWND dial) {
    if (timerArmed) {
        return;  // the armed timer serves this request too
    }
    const uint32_t delayMs = pacer.DelayMs(clock::NowUs());
    if (delayMs == 0 || clock::StartTimer(dial, kRepaintTimer, delayMs) == 0) {
        InvalidateRect(dial, nullptr, FALSE);
    } else {
        timerArmed = true;
    }
}

void DisarmTimer(HWND dial) {
    if (timerArmed) {
        KillTimer(dial, kRepaintTimer);
        timerArmed = false;
    }
}

}  // namespace

bool HandleRepaintMessage(HWND dial, UINT msg, WPARAM wParam, LRESULT* result) {
    switch (msg) {
        case kRepaintRequest:
            ServeRequest(dial);
            break;
        case WM_TIMER:
            if (wParam != kRepaintTimer) {
                return false;
            }
            DisarmTimer(dial);
            InvalidateRect(dial, nullptr, FALSE);
            break;
        case WM_DESTROY:
            DisarmTimer(dial);
            repaint_observer::DialGone();
            return false;  // the default handling goes on
        default:
            return false;
    }
    *result = 0;
    return true;
}

void RepaintBegun(HWND dial) {
    // This paint serves whatever request is outstanding: its timer is no
    // longer needed, and a request raised from now on must be posted anew.
    DisarmTimer(dial);
    repaintPending.store(false);
    pacer.Painted(clock::NowUs());
    repaint_observer::PaintBegun();
}

void RepaintDone() { repaint_observer::PaintDone(); }

void RepaintShows(const int32_t arm[3], int32_t count) {
    repaint_observer::PaintShows(arm, count);
}

}  // namespace zeltan

void RequestDialRepaint(HWND dial) {
    zeltan::repaint_observer::Requested();
    if (!zeltan::repaintPending.exchange(true)) {
        if (!PostMessageA(dial, zeltan::kRepaintRequest, 0, 0)) {
            zeltan::repaintPending.store(false);  // no dial to ask: the next report tries again
        }
    }
}
