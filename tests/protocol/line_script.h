#pragma once
// A scripted line and a recorder of window actions, for driving the receive
// loop and the commands byte by byte without a port or a window.
#include <cstdint>
#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/receive_loop.h"

namespace zeltan::testing {

// What the line does at each receive: deliver a byte, stay silent for one
// read time-out, or deliver a byte while the port is being closed (a receive
// that reports success on a port closed after the flag was tested). Its
// clock moves 1 ms a byte, 100 ms a silence, and a send that does not go out
// costs the poll's 250 ms bound.
class ScriptedLine : public LineIo {
public:
    ScriptedLine& Bytes(std::string_view bytes) {
        for (char c : bytes) {
            steps_.push_back({Step::kByte, static_cast<uint8_t>(c)});
        }
        return *this;
    }
    ScriptedLine& Silence(int reads = 1) {
        for (int i = 0; i < reads; ++i) {
            steps_.push_back({Step::kSilence, 0});
        }
        return *this;
    }
    // The port is closed while the next receive is pending: it ends
    // without a byte, and the next look at the flag finds it 0.
    ScriptedLine& Close() {
        steps_.push_back({Step::kClose, 0});
        return *this;
    }
    // The next receive reports true with a byte, but the port was closed
    // while it ran.
    ScriptedLine& ClosedDuringReceive(char stale) {
        steps_.push_back({Step::kClosedDuringReceive, static_cast<uint8_t>(stale)});
        return *this;
    }

    // From here on in the script, the next `sends` sends do not go out (the
    // line takes nothing).
    ScriptedLine& SendsFail(int sends) {
        steps_.push_back({Step::kSendsFail, 0, sends});
        return *this;
    }

    // An operator's command sent a status poll just before the next receive.
    ScriptedLine& CommandPoll() {
        steps_.push_back({Step::kCommandPoll, 0});
        return *this;
    }

    bool Running() override {
        return running_;
    }
    // Once the script is used up the port is closed, as by the operator.
    bool ReceiveByte(uint8_t* byte) override {
        TakeSettings();
        ++receives;
        awaitedAtReceive += answerAwaited_ ? '1' : '0';
        if (steps_.empty()) {
            running_ = false;
            return false;
        }
        const Step step = steps_.front();
        steps_.pop_front();
        nowMs_ += step.kind == Step::kSilence ? 100 : 1;
        switch (step.kind) {
            case Step::kByte:
                *byte = step.byte;
                return true;
            case Step::kClose:
                running_ = false;
                return false;
            case Step::kClosedDuringReceive:
                running_ = false;
                *byte = step.byte;
                return true;
            default:
                return false;
        }
    }
    bool Send(std::string_view text) override {
        ++sendTries;
        if (sendsFailing_ > 0) {
            --sendsFailing_;
            nowMs_ += 250;
            return false;
        }
        sent.emplace_back(text);
        sentAtReceive.push_back(receives);
        return true;
    }
    uint64_t NowMs() override { return nowMs_; }
    void AwaitAnswer(bool awaited) override { answerAwaited_ = awaited; }
    uint32_t TakeCommandPolls() override {
        TakeSettings();
        return std::exchange(commandPolls_, 0);
    }

    std::vector<std::string> sent;  // the strings that went out
    std::vector<int> sentAtReceive;  // for each, the receives made before it
    int receives = 0;
    int sendTries = 0;
    std::string awaitedAtReceive;  // at each receive: '1' while a poll's answer is awaited

private:
    struct Step {
        enum Kind { kByte, kSilence, kClose, kClosedDuringReceive, kSendsFail, kCommandPoll } kind;
        uint8_t byte;
        int sends = 0;
    };
    // The steps that are no receive, up to the next one that is.
    void TakeSettings() {
        while (!steps_.empty() && (steps_.front().kind == Step::kSendsFail ||
                                   steps_.front().kind == Step::kCommandPoll)) {
            if (steps_.front().kind == Step::kSendsFail) {
                sendsFailing_ = steps_.front().sends;
            } else {
                ++commandPolls_;
            }
            steps_.pop_front();
        }
    }

    std::deque<Step> steps_;
    uint32_t commandPolls_ = 0;
    bool running_ = true;
    int sendsFailing_ = 0;
    bool answerAwaited_ = false;
    uint64_t nowMs_ = 1000;
};

// A controller behind a link that answers every "9+" with "BV" a fixed time
// late, in order, on a clock of its own (from 0 ms): a byte costs 1 ms, a
// read with nothing due waits for the next byte or the read time-out
// (100 ms). Events on the same clock: a command's "9+" (counted for the loop
// to take, and answered like any), an answer lost or repeated, answers held
// and then delivered together, a dead stretch (no "9+" sent in it is
// answered), stray bytes, and the port closed (Run returns; Reopen lets a
// new run of the loop read the same link, with what is still in flight).
class LateLink : public LineIo {
public:
    explicit LateLink(uint64_t lateMs) : lateMs_(lateMs) {}

    LateLink& CommandAt(uint64_t ms) {
        commands_.push_back(ms);
        std::sort(commands_.begin(), commands_.end());
        return *this;
    }
    // The answer to the n-th "9+" on the line (from 0, commands' included).
    LateLink& LoseAnswerTo(int n) {
        lost_.push_back(n);
        return *this;
    }
    LateLink& RepeatAnswerTo(int n) {
        repeated_.push_back(n);
        return *this;
    }
    // Answers due in [fromMs, toMs) all come at toMs, in order.
    LateLink& HoldBetween(uint64_t fromMs, uint64_t toMs) {
        holdFrom_ = fromMs;
        holdTo_ = toMs;
        return *this;
    }
    // No "9+" sent in [fromMs, toMs) is answered.
    LateLink& DeadBetween(uint64_t fromMs, uint64_t toMs) {
        deadFrom_ = fromMs;
        deadTo_ = toMs;
        return *this;
    }
    // Sends in [fromMs, toMs) do not go out; each costs the poll's 250 ms bound.
    LateLink& PausedBetween(uint64_t fromMs, uint64_t toMs) {
        pauseFrom_ = fromMs;
        pauseTo_ = toMs;
        return *this;
    }
    // NowMs reads a clock that moves in steps of GRAIN ms (Windows' tick).
    LateLink& ClockGrain(uint64_t grainMs) {
        grainMs_ = grainMs;
        return *this;
    }
    LateLink& StrayAt(uint64_t ms, std::string_view bytes) {
        Arrive(ms, bytes);
        return *this;
    }
    LateLink& CloseAt(uint64_t ms) {
        closeMs_ = ms;
        return *this;
    }
    // The port opened again at the current time.
    void Reopen(uint64_t closeMs) {
        running_ = true;
        closeMs_ = closeMs;
    }

    // The "9+" on the line, the loop's and the commands', sent in [fromMs, toMs).
    int PollsBetween(uint64_t fromMs, uint64_t toMs) const {
        return static_cast<int>(std::count_if(polls_.begin(), polls_.end(), [&](uint64_t t) {
            return t >= fromMs && t < toMs;
        }));
    }

    // When each "9+" went out, the commands' included.
    const std::vector<uint64_t>& Polls() const { return polls_; }

    bool Running() override { return running_; }
    bool ReceiveByte(uint8_t* byte) override {
        Advance();
        if (arrivals_.empty() || arrivals_.begin()->first > nowMs_ + 100) {
            nowMs_ = std::min(nowMs_ + 100, std::max(closeMs_, nowMs_));
        } else {
            nowMs_ = std::max(nowMs_, arrivals_.begin()->first) + 1;
        }
        if (nowMs_ >= closeMs_) {
            nowMs_ = closeMs_;
            running_ = false;
            return false;
        }
        if (arrivals_.empty() || arrivals_.begin()->first >= nowMs_) {
            return false;
        }
        *byte = static_cast<uint8_t>(arrivals_.begin()->second);
        arrivals_.erase(arrivals_.begin());
        return true;
    }
    bool Send(std::string_view text) override {
        Advance();
        if (nowMs_ >= pauseFrom_ && nowMs_ < pauseTo_) {
            nowMs_ += 250;
            return false;
        }
        if (text == "9+") {
            Poll(nowMs_);
        }
        return true;
    }
    uint64_t NowMs() override { return nowMs_ / grainMs_ * grainMs_; }
    void AwaitAnswer(bool) override {}
    uint32_t TakeCommandPolls() override {
        Advance();
        return std::exchange(commandPolls_, 0);
    }

private:
    // The commands' "9+" that went out by now.
    void Advance() {
        while (!commands_.empty() && commands_.front() <= nowMs_) {
            Poll(commands_.front());
            commands_.erase(commands_.begin());
            ++commandPolls_;
        }
    }
    void Poll(uint64_t sentMs) {
        const int n = static_cast<int>(polls_.size());
        polls_.push_back(sentMs);
        const auto listed = [n](const std::vector<int>& list) {
            return std::find(list.begin(), list.end(), n) != list.end();
        };
        if (listed(lost_) || (sentMs >= deadFrom_ && sentMs < deadTo_)) {
            return;
        }
        uint64_t due = std::max(sentMs + lateMs_, lastDueMs_);
        lastDueMs_ = due;
        if (due >= holdFrom_ && due < holdTo_) {
            due = holdTo_;
        }
        Arrive(due, listed(repeated_) ? "BVBV" : "BV");
    }
    void Arrive(uint64_t ms, std::string_view bytes) {
        for (char c : bytes) {
            arrivals_.emplace(ms, c);
        }
    }

    uint64_t lateMs_;
    uint64_t nowMs_ = 0;
    uint64_t closeMs_ = UINT64_MAX;
    bool running_ = true;
    std::vector<uint64_t> commands_;
    uint32_t commandPolls_ = 0;
    std::vector<int> lost_;
    std::vector<int> repeated_;
    uint64_t holdFrom_ = 0, holdTo_ = 0;
    uint64_t deadFrom_ = 0, deadTo_ = 0;
    uint64_t pauseFrom_ = 0, pauseTo_ = 0;
    uint64_t grainMs_ = 1;
    uint64_t lastDueMs_ = 0;
    std::vector<uint64_t> polls_;
    std::multimap<uint64_t, char> arrivals_;  // by due time, in order within one time
};

// Records every window action as one line of text, in order.
class RecordingUi : public virtual UiActions {
public:
    void SetText(Control control, const std::string& text) override {
        actions.push_back("text " + Name(control) + " " + text.substr(0, text.find('\0')));
    }
    void SetIcon(Control button, const char* iconName) override {
        actions.push_back("icon " + Name(button) + " " + iconName);
    }
    void SetCheck(Control button, bool checked) override {
        actions.push_back("check " + Name(button) + (checked ? " 1" : " 0"));
    }
    void RefreshDial(bool erase) override {
        actions.push_back(erase ? "refresh erase" : "refresh");
    }

    static std::string Name(Control control) { return RowOf(control).name; }

    std::vector<std::string> actions;
};

}  // namespace zeltan::testing
