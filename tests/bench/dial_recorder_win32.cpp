// The benchmark builds' observer of the dial's repaints, linked in place of
// the shipped program's empty one: for every report that asked for a
// repaint, the time from the request to the end of the first paint that read
// the records after it; the paints while reports came; and what the last
// paint drew. Written to the file named by ZELTAN_DIAL_STATS when the dial is
// destroyed.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/clock_win32.h"
#include "dial/repaint_observer_win32.h"

namespace zeltan::repaint_observer {
namespace {

constexpr size_t kStampRing = 1 << 16;
uint64_t stamps[kStampRing];  // written by the worker before it bumps stampCount
std::atomic<uint64_t> stampCount{0};
uint64_t shownCount = 0;      // main thread: requests that a paint has covered
uint64_t readCount = 0;       // main thread: stampCount when this paint began
uint64_t firstStampUs = 0;
uint64_t lastShownUs = 0;
uint64_t streamPaints = 0;
uint64_t allPaints = 0;
uint64_t lostStamps = 0;
std::vector<uint32_t> latencyUs;
int32_t drawnArm[3] = {0, 0, 0};
int32_t drawnCount = 0;

void StampRequest() {
    const uint64_t n = stampCount.load(std::memory_order_relaxed);
    stamps[n % kStampRing] = clock::NowUs();
    stampCount.store(n + 1, std::memory_order_release);
}

void NotePaintBegun() { readCount = stampCount.load(std::memory_order_acquire); }

void NotePaintDone() {
    const uint64_t now = clock::NowUs();
    ++allPaints;
    if (readCount == 0) {
        return;
    }
    if (firstStampUs == 0) {
        firstStampUs = stamps[0];
    }
    ++streamPaints;
    if (readCount - shownCount > kStampRing) {
        lostStamps += readCount - shownCount - kStampRing;
        shownCount = readCount - kStampRing;
    }
    for (; shownCount < readCount; ++shownCount) {
        latencyUs.push_back(static_cast<uint32_t>(now - stamps[shownCount % kStampRing]));
    }
    lastShownUs = now;
}

void WriteStats() {
    const char* path = std::getenv("ZELTAN_DIAL_STATS");
    if (path == nullptr) {
        return;
    }
    std::FILE* out = std::fopen(path, "w");
    if (out == nullptr) {
        return;
    }
    std::vector<uint32_t> sorted = latencyUs;
    std::sort(sorted.begin(), sorted.end());
    const double seconds = lastShownUs > firstStampUs ? (lastShownUs - firstStampUs) / 1e6 : 0;
    std::fprintf(out, "requests %llu\nshown %zu\nlost %llu\npaints %llu\nstream_paints %llu\n",
                 static_cast<unsigned long long>(stampCount.load()), sorted.size(),
                 static_cast<unsigned long long>(lostStamps),
                 static_cast<unsigned long long>(allPaints),
                 static_cast<unsigned long long>(streamPaints));
    std::fprintf(out, "stream_seconds %.3f\n", seconds);
    std::fprintf(out, "arm0 %d\narm1 %d\narm2 %d\ncount %d\n", static_cast<int>(drawnArm[0]),
                 static_cast<int>(drawnArm[1]), static_cast<int>(drawnArm[2]),
                 static_cast<int>(drawnCount));
    if (!sorted.empty()) {
        std::fprintf(out, "latency_median_us %u\nlatency_p99_us %u\nlatency_worst_us %u\n",
                     sorted[sorted.size() / 2], sorted[sorted.size() * 99 / 100], sorted.back());
    }
    std::fclose(out);
}
}  // namespace

void Requested() { StampRequest(); }
void PaintBegun() { NotePaintBegun(); }
void PaintShows(const int32_t arm[3], int32_t count) {
    for (int i = 0; i < 3; ++i) {
        drawnArm[i] = arm[i];
    }
    drawnCount = count;
}
void PaintDone() { NotePaintDone(); }
void DialGone() { WriteStats(); }

}  // namespace zeltan::repaint_observer
