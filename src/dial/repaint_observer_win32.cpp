/*
 * Empty hooks: each repaint event arrives here and nothing is done.
 */
#include "dial/repaint_observer_win32.h"

namespace zeltan::repaint_observer {

void Requested() {}
void PaintBegun() {}
void PaintShows(const int32_t*, int32_t) {}
void PaintDone() {}
void DialGone() {}

}  // namespace zeltan::repaint_observer
