// The program's pacing as it was before a streaming line was read once a
// frame, for the benchmark builds: its reads start 2 ms apart (about 23
// bytes, a few reports, a read at the full line rate), so that what the
// frame's spacing saves is measured beside it in the same run; the dial is
// paced as in the program.
#include "app/pacing_win32.h"
#include "dial/repaint_win32.h"

namespace zeltan::pacing {

uint32_t ReadSpacingUs() { return 2000; }

void ArmsMoved(HWND dial) { RequestDialRepaint(dial); }

}  // namespace zeltan::pacing
