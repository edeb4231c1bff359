#pragma once
// When a streaming line is read. Portable: the port (port_win32.cpp) feeds
// it its clock and carries out the pause.
//
// A read is several server round trips under Wine, and each wakes the
// receiving thread; a line that streams position reports at its full rate
// (about 3,000 a second) read every few milliseconds spends more on reads
// than on everything else the program does. The screen shows a frame every
// 16 ms, so bytes that gather for up to a frame and come in one read are
// seen as soon as they would be anyway: the reads of a streaming line start
// one spacing apart, counted from the start of the one before, so that the
// time a read and the work on its bytes take is not added to the wait.
// Nothing waits longer than the spacing: a report waits in the driver's
// queue at most that long before it is read.
#include <cstdint>

namespace zeltan {

// How long the next read of a streaming line waits, nowUs, when the last
// one started at lastReadUs and reads start spacingUs apart; 0: read now.
// A clock that reads earlier than the last read has been reset: read now.
inline uint64_t GatherUs(uint64_t lastReadUs, uint64_t nowUs, uint64_t spacingUs) {
    if (nowUs < lastReadUs || nowUs - lastReadUs >= spacingUs) {
        return 0;
    }
    return spacingUs - (nowUs - lastReadUs);
}

}  // namespace zeltan
