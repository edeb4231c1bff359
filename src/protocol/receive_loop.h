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
#include <deque>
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
    // The status polls that the operator's commands sent since the last
    // call (Читать and Восстановить end with one): their answers are
    // awaited as the loop's own.
    virtual uint32_t TakeCommandPolls() = 0;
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
    // After a replacement, the lost one's answer may still come (a link that
    // held it): an answer that may be such a late one sends nothing, and when
    // no answer follows it within this long, it was the replacement's after
    // all and the poll goes on.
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
    // The status poll's upkeep before each receive: the commands' polls
    // taken in, owed polls tried again, a lost answer replaced.
    void KeepPollGoing();
    void CountAnswer();
    void Awaiting(uint64_t sentMs);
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
    // The polls that went out and await their answers, by the time each went
    // out, oldest first: the controller answers in order, so an answer is the
    // oldest one's. The oldest with no answer for kAnswerLostMs is taken as
    // lost and replaced; lostPolls_ counts those taken as lost whose answers
    // may still come late. Such an answer sends nothing; when another answer
    // follows within kLateAnswerMs it was a late one, else (graceOwed_) the
    // poll goes on. However many answers a link holds and then delivers, the
    // polls in flight are as many as before.
    std::deque<uint64_t> awaiting_;
    uint32_t lostPolls_ = 0;
    uint64_t lastAnswerMs_ = 0;
    uint64_t graceFromMs_ = 0;
    bool graceOwed_ = false;
    bool answerAwaited_ = false;
};

// The decimal text of a signed 32-bit value, as the fields show it.
std::string IntToText(int32_t value);

}  // namespace zeltan
