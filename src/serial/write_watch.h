#pragma once
// How long a write may wait, when a pending write is given up, and what a
// given-up write leaves of the line. Portable: the port (port_win32.cpp)
// feeds it the clock and the driver's output queue, and carries out what it
// decides; the operator's commands (app/commands.cpp) take their strings'
// bounds from it.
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
// kCommandBudgetMs). A string of an operator's command, and the worker's
// status poll: a living line, however slow, completes a write well within
// the quiet bound.
inline constexpr WriteBound kStringBound{250, 400};
inline constexpr WriteBound kPollBound{250, 250};
// One click, from its first string's wait for the line to its last string's
// end: the window waits no longer on the line.
inline constexpr uint32_t kCommandBudgetMs = 900;
// A command's string is not started with less of the budget left than this:
// it would be cancelled before a living line took it.
inline constexpr uint32_t kLeastStringMs = 100;
// How long a command waits for the line while the other sender has it: the
// other sender's longest write, and the first string still gets its bound.
inline constexpr uint32_t kCommandLineWaitMs = kCommandBudgetMs - kStringBound.quietMs;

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

// The bound of the next string of one operator's command, elapsedMs after
// the command first asked for the line (its wait for the line included):
// the strings share kCommandBudgetMs, each with at most kStringBound; none
// when too little is left to start one.
std::optional<WriteBound> CommandStringBound(uint64_t elapsedMs);

}  // namespace zeltan
