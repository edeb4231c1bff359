// The shipped program's pacing with a gap of one dial frame between reads,
// for the benchmark builds: a streaming line is read about once a frame, as
// the least program (least_program_win32.cpp) reads it, so that the cost of
// the reads can be told from the rest; the dial is paced as in the program.
#include "app/pacing_win32.h"
#include "dial/repaint_win32.h"

namespace zeltan::pacing {

DWORD StreamGapMs() { return 16; }

void ArmsMoved(HWND dial) { RequestDialRepaint(dial); }

}  // namespace zeltan::pacing
