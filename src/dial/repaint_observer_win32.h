#pragma once
// What the dial's repaints do, for whoever watches them. The shipped program
// watches nothing (repaint_observer_win32.cpp is empty); the benchmark
// builds link a recorder in its place, which times each report from its
// repaint request to the end of the first paint that shows it.
#include <cstdint>

namespace zeltan::repaint_observer {

// Worker: a position report asked for a repaint.
void Requested();
// Main thread: a paint is about to read the records.
void PaintBegun();
// Main thread: what the paint drew.
void PaintShows(const int32_t arm[3], int32_t count);
// Main thread: the paint has ended.
void PaintDone();
// Main thread: the dial window is going away.
void DialGone();

}  // namespace zeltan::repaint_observer
