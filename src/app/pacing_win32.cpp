#include "app/pacing_win32.h"

#include "dial/pacing.h"
#include "dial/repaint_win32.h"

namespace zeltan::pacing {

// One frame of the dial: a streaming line is read once a frame, at the full
// 115200-baud line rate about 185 bytes (some 50 reports) a read, and a
// report waits in the queue no longer than the dial would wait to show it.
uint32_t ReadSpacingUs() { return static_cast<uint32_t>(FramePacer::kFrameUs); }

// At most one repaint per frame.
void ArmsMoved(HWND dial) { RequestDialRepaint(dial); }

}  // namespace zeltan::pacing
