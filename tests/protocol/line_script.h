#pragma once
// A scripted line and a recorder of window actions, for driving the receive
// loop and the commands byte by byte without a port or a window.
#include <cstdint>
#include <deque>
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
