#include "protocol/status_poll.h"

#include <algorithm>
#include <cmath>

namespace zeltan {

void StatusPoll::CommandPollSent(uint64_t nowMs) {
    awaiting_.push_back({nowMs, true});
}

void StatusPoll::PollSent(uint64_t nowMs) {
    awaiting_.push_back({nowMs, !nextUntimed_});
    nextUntimed_ = false;
}

void StatusPoll::DropNeverAnswered(uint64_t nowMs) {
    while (!awaiting_.empty() && nowMs - awaiting_.front().ms > kMaxRtoMs) {
        awaiting_.pop_front();
    }
    if (awaiting_.empty()) {
        inDoubt_ = false;
    }
}

bool StatusPoll::Answer(uint64_t nowMs) {
    DropNeverAnswered(nowMs);
    if (awaiting_.empty()) {
        return false;  // nobody asked: stray, or a closed connection's
    }
    const Sent oldest = awaiting_.front();
    if (awaiting_.size() == 1 && measured_ && nowMs - oldest.ms + kGranularityMs < minRttMs_ / 2) {
        // Too soon to be this poll's, by more than the clock's grain: a
        // repeated or stray one. (On a link that answers within the grain
        // no answer can be told from the poll's own this way.)
        return false;
    }
    awaiting_.pop_front();
    if (!awaiting_.empty()) {
        // Perhaps the late answer of one replaced, perhaps the answer of a
        // newer one whose older ones were lost: the rest may come as late.
        inDoubt_ = true;
        graceUntilMs_ = awaiting_.back().ms + (nowMs - oldest.ms) + MarginMs();
        return false;
    }
    if (oldest.timed && !inDoubt_) {
        Sample(nowMs - oldest.ms);
    }
    inDoubt_ = false;
    return true;
}

bool StatusPoll::Due(uint64_t nowMs) {
    if (awaiting_.empty()) {
        return false;
    }
    if (inDoubt_) {
        if (nowMs < graceUntilMs_) {
            return false;
        }
        // The line answers, and what did not come by now never will.
        awaiting_.clear();
        inDoubt_ = false;
        nextUntimed_ = true;
        return true;
    }
    if (nowMs - awaiting_.back().ms < rtoMs_) {
        return false;
    }
    rtoMs_ = std::min(rtoMs_ * kBackoff, kMaxRtoMs);
    nextUntimed_ = true;
    DropNeverAnswered(nowMs);
    return true;
}

void StatusPoll::Sample(uint64_t rttMs) {
    const double r = static_cast<double>(rttMs);
    if (!measured_) {
        srttMs_ = r;
        rttvarMs_ = r / 2;
        minRttMs_ = rttMs;
        measured_ = true;
    } else {
        rttvarMs_ = (1 - kBeta) * rttvarMs_ + kBeta * std::fabs(srttMs_ - r);
        srttMs_ = (1 - kAlpha) * srttMs_ + kAlpha * r;
        minRttMs_ = std::min(minRttMs_, rttMs);
    }
    const double rto = srttMs_ + std::max(static_cast<double>(kGranularityMs), kK * rttvarMs_);
    rtoMs_ = std::clamp(static_cast<uint64_t>(std::ceil(rto)), kMinRtoMs, kMaxRtoMs);
}

uint64_t StatusPoll::MarginMs() const {
    return std::max(kGranularityMs, static_cast<uint64_t>(std::ceil(kK * rttvarMs_)));
}

}  // namespace zeltan
