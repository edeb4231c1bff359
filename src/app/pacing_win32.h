#pragma once
// How the receive loop and the dial keep pace with a busy line: a position
// report may come 3,000 times a second, a screen shows about 60 frames.
//
// The shipped program's choices live in pacing_win32.cpp, in a file of
// their own, because the benchmark builds link other choices in its place
// to measure the program without them (no gap between reads; every report
// repainting the dial at once).
#include <windows.h>

#include <cstdint>

namespace zeltan::pacing {

// How far apart the reads of a streaming line start (serial/read_pace.h);
// 0: each at once.
uint32_t ReadSpacingUs();
// A position report moved the arms; the dial is to show it (worker thread).
void ArmsMoved(HWND dial);

}  // namespace zeltan::pacing
