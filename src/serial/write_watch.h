#pragma once
// When a pending write is given up, and what a given-up write leaves of the
// line. Portable: the port (port_win32.cpp) feeds it the clock and the
// driver's output queue, and carries out what it decides.
//
// A write is cancelled only when its line has taken none of its bytes for
// its whole bound: each look finds the driver's output queue as it was. A
// queue that changed is progress (bytes left it, or the driver took more of
// the string into it), and a write that makes progress is never cancelled,
// however slow the line. A cancelled write that moved nothing leaves the
// line as it was, so the next string may go out whole as soon as the line
// takes bytes again. One that moved some of its bytes has put a cut string
// on the line: the controller would read the next strings as its rest, so
// nothing more may be sent until the port is opened anew.
#include <cstdint>

namespace zeltan {

// How often a pending write's progress is looked at.
inline constexpr uint32_t kWriteLookMs = 50;

class WriteWatch {
public:
    // A write that may go quietBoundMs without progress, counted from startMs
    // (which may lie before the write was started: the wait for the right to
    // send counts too).
    WriteWatch(uint64_t startMs, uint32_t quietBoundMs)
        : quietSinceMs_(startMs), quietBoundMs_(quietBoundMs) {}

    // One look at the pending write: the time, and the bytes in the driver's
    // output queue. The milliseconds to wait for the write before the next
    // look; 0 when it is to be cancelled now.
    uint32_t Look(uint64_t nowMs, uint32_t outQueue);

    // Whether a look saw the write's bytes move.
    bool moved() const { return moved_; }

private:
    uint64_t quietSinceMs_;
    uint32_t quietBoundMs_;
    bool looked_ = false;
    uint32_t lastQueue_ = 0;
    bool moved_ = false;
};

// What a write that ended leaves on the line: its whole string, nothing of
// it, or a cut string (some of its bytes, but not all). completed: it ended
// without an error, at once or after a wait (not cancelled, not failed);
// movedCount: the bytes the driver reports moved; movedSeen: the watch saw
// its bytes move.
enum class WriteEnd { kSent, kNothingSent, kStringCut };
WriteEnd ClassifyWrite(bool completed, uint32_t movedCount, uint32_t length, bool movedSeen);

// The bound of the next string of one operator's command, elapsedMs after its
// first began: the strings share commandBoundMs, so that a command keeps the
// window waiting for about one bound however many strings it sends, but each
// gets at least leastBoundMs, in which a line that takes bytes shows progress.
uint32_t NextStringBound(uint64_t elapsedMs, uint32_t commandBoundMs, uint32_t leastBoundMs);

}  // namespace zeltan
