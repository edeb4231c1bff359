// The program as it was before it kept pace with a busy line, for the
// benchmark builds: linked in place of the shipped program's pacing. Every
// read of a streaming line goes at once, and every position report
// invalidates the dial.
#include "app/pacing_win32.h"

namespace zeltan::pacing {

uint32_t ReadSpacingUs() { return 0; }

void ArmsMoved(HWND dial) { InvalidateRect(dial, nullptr, FALSE); }

}  // namespace zeltan::pacing
