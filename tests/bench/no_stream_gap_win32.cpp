// The shipped program's pacing without the gap between reads, for the
// benchmark builds: every read of a streaming line goes at once; the dial is
// paced as in the program.
#include "app/pacing_win32.h"
#include "dial/repaint_win32.h"

namespace zeltan::pacing {

uint32_t ReadSpacingUs() { return 0; }

void ArmsMoved(HWND dial) { RequestDialRepaint(dial); }

}  // namespace zeltan::pacing
