/*
 * Each look resets the quiet clock when the output queue changes, notes a fall and any rise after
 * a fall, and returns the smallest of the quiet time left, the cap time left and kWriteLookMs;
 * ClassifyWrite then sorts an ended write by its moved bytes.
 */
#include "serial/write_watch.h"

#include <algorithm>

namespace zeltan {

uint32_t WriteWatch::Look(uint64_t nowMs, std::optional<uint32_t> outQueue) {
    if (outQueue) {
        if (lastQueue_ && *outQueue != *lastQueue_) {
            if (*outQueue < *lastQueue_) {
                fell_ = true;
            } else if (fell_) {
                wobbled_ = true;
            }
            quietSinceMs_ = nowMs;
        }
        lastQueue_ = outQueue;
    }
    const auto since = [nowMs](uint64_t ms) { return nowMs > ms ? nowMs - ms : 0; };
    // With quietMs 500 and the last change 120 ms ago, 380 ms are left; once past the bound the
    // min keeps it at 0 instead of wrapping.
    const uint64_t quietLeft = bound_.quietMs - std::min<uint64_t>(since(quietSinceMs_), bound_.quietMs);
    const uint64_t capLeft = bound_.capMs - std::min<uint64_t>(since(startMs_), bound_.capMs);
    return static_cast<uint32_t>(std::min({quietLeft, capLeft, uint64_t{kWriteLookMs}}));
}

WriteEnd ClassifyWrite(bool completed, uint32_t movedCount, uint32_t length, bool movedSeen) {
    if (movedCount >= length) {
        return WriteEnd::kSent;
    }
    if (movedCount > 0 || (!completed && movedSeen)) {
        return WriteEnd::kStringCut;
    }
    return WriteEnd::kNothingSent;
}

}  // namespace zeltan
