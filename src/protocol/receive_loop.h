#pragma once
// The receive loop: reads the line one byte at a time, frames the
// controller's replies by their closing character and acts on each one
// (version text, parameter block, position report, direction state).
//
// It runs on the worker (the connection's thread). It reads and writes the
// shared records only under Records::lock, takes what it needs out of them,
// and makes its window calls after releasing the lock: those calls wait for
// the main thread, which may itself be waiting for the lock in a paint.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "base/ui_actions.h"
#include "protocol/status_poll.h"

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
    // awaited, and the first starts the loop's poll when none runs, but
    // none starts a poll beside it.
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
    // Sends the owed poll, if it goes out.
    void SendOwedPoll();
    // The status poll's upkeep before each receive: the commands' polls
    // taken in, an owed poll tried again, an unanswered one replaced.
    void KeepPollGoing();
    void AwaitAnswer(bool awaited);

    LineIo& line_;
    UiActions& ui_;
    Records records_;
    std::string buffer_;
    int32_t lastArm_ = 0;
    // The poll that is owed: the next one, or a replacement, that could not
    // go out (a line that paused). It stays owed and goes out late, never
    // lost: otherwise no answer would come, and the poll would end for the
    // connection. Never more than one: the poll is one poll at a time.
    bool pollOwed_ = false;
    uint64_t lastPollTryMs_ = 0;
    // Which "9+" await their answers and when one is replaced.
    StatusPoll poll_;
    bool answerAwaited_ = false;
};

// The decimal text of a signed 32-bit value, as the fields show it.
std::string IntToText(int32_t value);

}  // namespace zeltan
