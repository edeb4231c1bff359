#include "app/pacing_win32.h"

#include "dial/repaint_win32.h"

namespace zeltan::pacing {

// Two milliseconds: at the full 115200-baud line rate about 23 bytes, a
// few reports, gather per read.
DWORD StreamGapMs() { return 2; }

// At most one repaint per frame.
void ArmsMoved(HWND dial) { RequestDialRepaint(dial); }

}  // namespace zeltan::pacing
