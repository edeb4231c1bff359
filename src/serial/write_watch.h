#pragma once
// How long a write may wait, when a pending write is given up, and what a
// given-up write leaves of the line. Portable: the port (port_win32.cpp)
// feeds it the clock and the driver's output queue, and carries out what it
// decides; the connection's sender (app/connection_win32.cpp) takes the
// command strings' bound from it, and the operator's commands
// (app/commands.cpp) their start limit.
//
// A write's bound starts when it is started, after its sender has the line:
// a write that had to wait for the other sender still gets its whole share.
// It is cancelled when the line has shown no progress for its quiet bound,
// and in any case at its cap. Progress is a change of the driver's output
// queue (bytes left it, or the driver took more of the string into it); a
// queue that cannot be read shows none. The cap is there because no report
// of a driver is trusted to end a wait: a count that wobbles, or one that an
// earlier write keeps changing, would otherwise keep a write pending for
// ever.
//
// A write whose bytes all moved is sent, however it ended. One that moved
// some of its bytes but not all has put a cut string on the line: the
// controller would read the next strings as its rest, so nothing more may be
// sent until the port is opened anew. Bytes moved are what the driver
// reports, or a queue seen to fall while the write was pending; a queue that
// rose again after falling is a count that says nothing, and is not taken as
// moved bytes.
#include <cstdint>
#include <optional>

namespace zeltan {

// How often a pending write's progress is looked at.
inline constexpr uint32_t kWriteLookMs = 50;

struct WriteBound {
    uint32_t quietMs;  // without a sign of progress
    uint32_t capMs;    // in all, whatever the driver reports
};

// The bounds (why they are what they are: port_win32.cpp, above
// RunTransfer). A string of an operator's command: the window never waits
// for it, so it gets all the room a slow but living link needs, also on a
// busy PC. The receive loop's status poll: it holds the line while it
// writes, and a command waiting for the line waits for it.
inline constexpr WriteBound kStringBound{500, 1000};
inline constexpr WriteBound kPollBound{250, 250};
// A command not begun this long after its click is given up whole: a turn
// that starts seconds after the click would surprise the operator. Five
// clicks in a row on a link whose writes complete 200 ms late all begin
// within it: a command sends at most three strings, so the fifth waits for
// at most twelve, about 2.4 s.
// A command clicked while the port opened counts from the moment the port
// runs instead (the operator sees «Подключение…» meanwhile and expects it to
// go out once connected).
inline constexpr uint32_t kCommandStartLimitMs = 5000;
// How long the end of a cancelled transfer is waited for. A driver completes
// a cancelled request at once; one that has not after this is left to the
// driver with its buffer, which is never freed or reused.
inline constexpr uint32_t kCancelWaitMs = 1000;

class WriteWatch {
public:
    // A write started at startMs.
    WriteWatch(uint64_t startMs, WriteBound bound)
        : startMs_(startMs), quietSinceMs_(startMs), bound_(bound) {}

    // One look at the pending write: the time, and the bytes in the driver's
    // output queue (nothing when the driver would not say). The
    // milliseconds to wait for the write before the next look; 0 when it is
    // to be cancelled now.
    uint32_t Look(uint64_t nowMs, std::optional<uint32_t> outQueue);

    // Whether a look saw the write's bytes leave the queue, with a count
    // that did not rise again afterwards.
    bool moved() const { return fell_ && !wobbled_; }

private:
    uint64_t startMs_;
    uint64_t quietSinceMs_;
    WriteBound bound_;
    std::optional<uint32_t> lastQueue_;
    bool fell_ = false;
    bool wobbled_ = false;
};

// What a write that ended leaves on the line: its whole string, nothing of
// it, or a cut string (some of its bytes, but not all). completed: it ended
// without an error, at once or after a wait (not cancelled, not failed);
// movedCount: the bytes the driver reports moved; movedSeen: the watch saw
// its bytes move.
enum class WriteEnd { kSent, kNothingSent, kStringCut };
WriteEnd ClassifyWrite(bool completed, uint32_t movedCount, uint32_t length, bool movedSeen);

// Whether a command whose limit started sinceMs ago (its click, or the
// port's start for a click while it opened) may still begin.
inline bool CommandInTime(uint64_t sinceMs) { return sinceMs <= kCommandStartLimitMs; }

}  // namespace zeltan
