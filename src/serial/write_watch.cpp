#include "serial/write_watch.h"

#include <algorithm>

namespace zeltan {

uint32_t WriteWatch::Look(uint64_t nowMs, uint32_t outQueue) {
    if (looked_ && outQueue != lastQueue_) {
        moved_ = true;
        quietSinceMs_ = nowMs;
    }
    looked_ = true;
    lastQueue_ = outQueue;
    const uint64_t quietMs = nowMs > quietSinceMs_ ? nowMs - quietSinceMs_ : 0;
    if (quietMs >= quietBoundMs_) {
        return 0;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(kWriteLookMs, quietBoundMs_ - quietMs));
}

WriteEnd ClassifyWrite(bool completed, uint32_t movedCount, uint32_t length, bool movedSeen) {
    if (completed && movedCount >= length) {
        return WriteEnd::kSent;
    }
    if (movedCount > 0 || (!completed && movedSeen)) {
        return WriteEnd::kStringCut;
    }
    return WriteEnd::kNothingSent;
}

uint32_t NextStringBound(uint64_t elapsedMs, uint32_t commandBoundMs, uint32_t leastBoundMs) {
    const uint64_t left = elapsedMs < commandBoundMs ? commandBoundMs - elapsedMs : 0;
    return static_cast<uint32_t>(std::max<uint64_t>(left, leastBoundMs));
}

}  // namespace zeltan
