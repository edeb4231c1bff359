/*
 * Run pulls the line one byte at a time into buffer_, and Dispatch acts when a closing character
 * arrives. A version or parameter header followed by the reply end starts a fixed-length read of
 * the bytes behind it. A position report moves the marker and the counter and asks for a repaint
 * only when arm 0 changed. A direction state feeds the status poll and sets the turn buttons'
 * icons. KeepPollGoing runs before every receive, so the loop keeps one status poll alive and
 * retries an owed one every kPollRetryMs.
 */
#include "protocol/receive_loop.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "protocol/data.h"
#include "protocol/rotor.h"
#include "protocol/wire.h"

namespace zeltan {

std::string IntToText(int32_t value) { return std::to_string(value); }

ReplyLoop::Attempt ReplyLoop::TryReceive(uint8_t* byte) {
    if (!line_.Running()) {
        return Attempt::kStopped;
    }
    if (!line_.ReceiveByte(byte)) {
        return Attempt::kNoByte;
    }
    return line_.Running() ? Attempt::kByte : Attempt::kStopped;
}

uint32_t ReplyLoop::Run() {
    // Each connection starts with an empty buffer, no poll owed, and a fresh StatusPoll whose
    // learnt time-out is forgotten. With lastArm_ at 0, a first report whose arm 0 is 0 does not
    // count as a move.
    buffer_.clear();
    lastArm_ = 0;
    pollOwed_ = false;
    poll_.Reset();
    for (;;) {
        KeepPollGoing();
        uint8_t byte = 0;
        const Attempt attempt = TryReceive(&byte);
        if (attempt == Attempt::kStopped) {
            break;
        }
        if (attempt == Attempt::kNoByte) {
            continue;
        }
        // The overflow clear runs before the push, so Dispatch always finds at least the byte just
        // added, and buffer_[0] exists.
        if (buffer_.size() >= kBufferLimit) {
            buffer_.clear();
        }
        buffer_.push_back(static_cast<char>(byte));
        if (!Dispatch(byte)) {
            break;
        }
    }
    buffer_.clear();
    return 0;
}

bool ReplyLoop::Dispatch(uint8_t byte) {
    const char c = static_cast<char>(byte);
    if (c == wire::kReplyEnd) {
        if (buffer_[0] == wire::kVersionHead) {
            return VersionReply();
        }
        if (buffer_[0] == wire::kParamsHead) {
            return ParameterReply();
        }
        return true;  // an unknown header keeps gathering
    }
    if (c == wire::kPositionEnd) {
        PositionReport();
    } else if (c == wire::kStateEnd) {
        DirectionState();
    } else if (wire::kClosingChars.find(c) != std::string_view::npos) {
        buffer_.clear();
    }
    return true;
}

template <typename TakeByte>
bool ReplyLoop::FixedLengthRead(std::size_t attempts, TakeByte take) {
    // Attempts count tries, not bytes: a try that timed out still uses its index. So a reply can
    // come short, and a byte after a missed try lands at that try's index.
    for (std::size_t attempt = 0; attempt < attempts; ++attempt) {
        uint8_t byte = 0;
        const Attempt result = TryReceive(&byte);
        if (result == Attempt::kStopped) {
            return false;
        }
        if (result == Attempt::kByte) {
            take(attempt, byte);
        }
    }
    return true;
}

bool ReplyLoop::VersionReply() {
    buffer_.clear();
    const bool read = FixedLengthRead(wire::kVersionReplyLength, [this](std::size_t, uint8_t byte) {
        buffer_.push_back(static_cast<char>(byte));
    });
    if (!read) {
        return false;
    }
    // Short replies are padded with NUL and long ones cut. The shown text stops at the first NUL,
    // or takes all of it when there is none.
    buffer_.resize(wire::kVersionTextLength, '\0');
    ui_.SetText(Control::kVersionEdit, buffer_.substr(0, buffer_.find('\0')));
    buffer_.clear();
    return true;
}

bool ReplyLoop::ParameterReply() {
    buffer_.clear();
    const bool read = FixedLengthRead(wire::kBlockLength, [this](std::size_t attempt, uint8_t byte) {
        // The lock is held for one byte's write only, so a paint waits for no receive.
        std::lock_guard<std::mutex> hold(*records_.lock);
        records_.data->SetByte(static_cast<int>(attempt), byte);
    });
    if (!read) {
        return false;
    }
    ShowParameters();
    return true;
}

void ReplyLoop::ShowParameters() {
    std::array<int32_t, 4> angle{};
    std::array<int32_t, 4> speed{};
    bool soundOff = false;
    bool angleOn = false;
    {
        std::lock_guard<std::mutex> hold(*records_.lock);
        TData& data = *records_.data;
        // Decode turns the raw block into fields under the lock. The values are copied out so the
        // window calls below run without it.
        data.Decode();
        for (int i = 0; i < 4; ++i) {
            angle[i] = data.angle[i];
            speed[i] = data.speed[i];
        }
        soundOff = data.soundOff != 0;
        angleOn = data.angleOn != 0;
    }
    for (int i = 0; i < 4; ++i) {
        ui_.SetText(ParamEdit(i), IntToText(angle[i]));
    }
    ui_.SetIcon(Control::kSoundBtn, soundOff ? icon::SND_OFF : icon::SND_ON);
    // The sound button is checked when sound is on, which is the inverse of soundOff.
    ui_.SetCheck(Control::kSoundBtn, !soundOff);
    ui_.SetIcon(Control::kAngleBtn, angleOn ? icon::DGR_ON : icon::DGR_OFF);
    ui_.SetCheck(Control::kAngleBtn, angleOn);
    for (int i = 0; i < 4; ++i) {
        ui_.SetText(ParamEdit(4 + i), IntToText(speed[i]));
    }
    ui_.RefreshDial(true);
}

void ReplyLoop::PositionReport() {
    // The hex is parsed before the lock is taken.
    const int32_t position = TData::HexToAngle(buffer_);
    bool moved = false;
    {
        std::lock_guard<std::mutex> hold(*records_.lock);
        records_.marker->Update(position);
        const int32_t arm0 = records_.marker->arm[0];
        // Only a change in arm 0 counts. A report that repeats the position updates the marker,
        // but not the counter or the dial.
        if (arm0 != lastArm_) {
            lastArm_ = arm0;
            records_.counter->Update(arm0);
            moved = true;
        }
    }
    if (moved) {
        ui_.RefreshDial(false);
    }
    buffer_.clear();
}

void ReplyLoop::AwaitAnswer(bool awaited) {
    // Only changes are passed to the line.
    if (awaited != answerAwaited_) {
        answerAwaited_ = awaited;
        line_.AwaitAnswer(awaited);
    }
}

void ReplyLoop::SendOwedPoll() {
    if (!pollOwed_) {
        return;
    }
    // The poll counts as sent only when it went out. Otherwise it stays owed, and the failed try's
    // time paces the retry.
    if (line_.Send(wire::kStatusPoll)) {
        pollOwed_ = false;
        poll_.PollSent(line_.NowMs());
    } else {
        lastPollTryMs_ = line_.NowMs();  // the retry is paced from the try that failed
    }
    AwaitAnswer(poll_.Awaited());
}

// Runs before every receive, also while reports keep coming: a rotor that
// turns leaves the loop no silence to wait for.
void ReplyLoop::KeepPollGoing() {
    const uint64_t now = line_.NowMs();
    // Every command poll taken in at this look is stamped with the same time.
    for (uint32_t n = line_.TakeCommandPolls(); n > 0; --n) {
        poll_.CommandPollSent(now);
        AwaitAnswer(true);
    }
    if (pollOwed_) {
        // The first try of an owed poll is made at once, below. Only retries wait out
        // kPollRetryMs.
        if (now - lastPollTryMs_ >= kPollRetryMs) {
            SendOwedPoll();
        }
        return;  // nothing is taken as unanswered while the line does not take the poll
    }
    if (poll_.Due(now)) {
        pollOwed_ = true;
        SendOwedPoll();
    }
}

void ReplyLoop::DirectionState() {
    if (poll_.Answer(line_.NowMs())) {
        // The next poll goes through the owed path, so a send that fails is retried by
        // KeepPollGoing.
        pollOwed_ = true;
        SendOwedPoll();
    }
    AwaitAnswer(poll_.Awaited());
    // The state character is the frame's first byte. A turn lights only its own button, and an
    // unknown state changes no icon.
    switch (buffer_[0]) {
        case wire::kStateTurningRight:
            ui_.SetIcon(Control::kRightBtn, icon::R_ON);
            break;
        case wire::kStateTurningLeft:
            ui_.SetIcon(Control::kLeftBtn, icon::L_ON);
            break;
        case wire::kStateStopped:
        case wire::kStateStoppedAlt:
            ui_.SetIcon(Control::kRightBtn, icon::R_OFF);
            ui_.SetIcon(Control::kLeftBtn, icon::L_OFF);
            break;
        default:
            break;
    }
    buffer_.clear();
}

}  // namespace zeltan
