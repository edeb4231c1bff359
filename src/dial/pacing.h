#pragma once
// When the dial's next paint may run. Position reports come far faster than
// a screen shows frames, so the dial paints at most once per frame: a repaint
// asked for within a frame of the last paint waits for the rest of that
// frame. Plain arithmetic over times the caller reads from its own clock.
#include <cstdint>

namespace zeltan {

class FramePacer {
public:
    static constexpr uint64_t kFrameUs = 16000;  // about 60 frames a second

    // Milliseconds from nowUs until the next paint may start; 0 = at once.
    // Rounded down: a timer fires a little late rather than early, and every
    // millisecond of lateness is a millisecond that the newest report waits
    // to be seen. Under a millisecond left counts as none: the timer could
    // not wait less than one, and a streaming line read once a frame asks
    // for each repaint about a frame after the last, a little early as often
    // as a little late; a wait for that rest would push every other paint a
    // millisecond or two later, and the dial below its frame rate.
    uint32_t DelayMs(uint64_t nowUs) const;
    // A paint started at nowUs.
    void Painted(uint64_t nowUs);

private:
    bool painted_ = false;
    uint64_t lastPaintUs_ = 0;
};

}  // namespace zeltan
