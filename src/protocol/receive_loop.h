#pragma once
// The receive loop: reads the line one byte at a time, frames the
// controller's replies by their closing character and acts on each one
// (version text, parameter block, position report, direction state).
//
// It runs on the worker thread. It reads and writes the shared records only
// under Records::lock, takes what it needs out of them, and makes its window
// calls after releasing the lock: those calls wait for the main thread, which
// may itself be waiting for the lock in a paint.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ui_actions.h"

namespace zeltan {

// The open port as the loop uses it.
class LineIo {
public:
    virtual ~LineIo() = default;
    // The port's running flag: the loop ends at the first look that finds it 0.
    virtual bool Running() = 0;
    // One byte; false when none arrived within the read time-out.
    virtual bool ReceiveByte(uint8_t* byte) = 0;
    // A whole string; false when it did not go out (the line took none of
    // it within the bound).
    virtual bool Send(std::string_view text) = 0;
    // A steady clock in milliseconds.
    virtual uint64_t NowMs() = 0;
    // Whether the answer to a status poll that went out is awaited: a
    // controller answers at once and is polled again at its answer, so
    // while one is awaited the port reads what comes without letting a
    // stream of reports gather first.
    virtual void AwaitAnswer(bool awaited) = 0;
};

class ReplyLoop {
public:
    // Bytes that may gather without a closing character; past this the
    // buffer is emptied before the next byte goes in.
    static constexpr std::size_t kBufferLimit = 4096;

    ReplyLoop(LineIo& line, UiActions& ui, const Records& records)
        : line_(line), ui_(ui), records_(records) {}

    // An owed status poll is tried again this long after a try that did not
    // go out: a try on a line that takes nothing waits out the poll's write
    // bound (250 ms), and the reading must get at least as much.
    static constexpr uint64_t kPollRetryMs = 250;
    // A poll that went out and got no answer for this long is taken as lost
    // (a byte lost on a noisy line, or taken by a cut reply's fixed-length
    // read), and the poll starts again by itself.
    static constexpr uint64_t kAnswerLostMs = 1000;
    // After the replacement's answer, the lost one's may still follow (a
    // controller that answered late, in order): this long after the first
    // answer with none following, the poll goes on.
    static constexpr uint64_t kLateAnswerMs = 200;

    // Runs until the port stops running; returns the thread's exit code, 0.
    uint32_t Run();

    std::size_t BufferSize() const { return buffer_.size(); }

private:
    enum class Attempt { kByte, kNoByte, kStopped };
    // One look at the running flag and one receive. A byte counts only if
    // the port still runs after it came back: a receive on a port closed in
    // between reports success without reading anything.
    Attempt TryReceive(uint8_t* byte);
    // False when the port stopped during the reply and the loop must end.
    bool Dispatch(uint8_t byte);
    // N attempts, each looking at the flag first; `take` gets (attempt, byte)
    // for each byte that arrived. False when the port stopped meanwhile.
    template <typename TakeByte>
    bool FixedLengthRead(std::size_t attempts, TakeByte take);
    bool VersionReply();
    bool ParameterReply();
    void PositionReport();
    void DirectionState();
    void ShowParameters();
    // Sends the owed polls, in order, until one does not go out.
    void SendOwedPolls();
    // The status poll's upkeep before each receive: owed polls tried again,
    // a lost answer replaced.
    void KeepPollGoing();
    void CountAnswer();
    void AwaitAnswer(bool awaited);

    LineIo& line_;
    UiActions& ui_;
    Records records_;
    std::string buffer_;
    int32_t lastArm_ = 0;
    // Every "V" owes the controller one "9+". One that could not go out (a
    // line that paused) stays owed and goes out late, never lost: otherwise
    // no answer would come, and the poll would end for the connection.
    uint32_t pollsOwed_ = 0;
    uint64_t lastPollTryMs_ = 0;
    // The time of the last poll that went out or answer that came, and
    // whether a poll that went out awaits its answer. A poll whose answer
    // never came is replaced (replaced_); the next answer may then be the
    // lost one's, late, or the replacement's, so it sends nothing, and the
    // poll goes on at the answer after it or, when none follows, after a
    // short grace (graceOwed_): a late answer never doubles the poll.
    uint64_t lastPollEventMs_ = 0;
    bool replaced_ = false;
    bool graceOwed_ = false;
    bool answerAwaited_ = false;
};

// The decimal text of a signed 32-bit value, as the fields show it.
std::string IntToText(int32_t value);

}  // namespace zeltan
