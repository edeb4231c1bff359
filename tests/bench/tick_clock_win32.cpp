// Windows' default timer on Wine's exact clock, for the benchmark builds:
// linked in place of the shipped program's clock. A pause ends, and a timer
// fires, on the first tick at or after the time asked for; ticks come every
// 15.625 ms, or every millisecond while the program has asked for the fine
// timer (honoured, as on Windows 10 and 11 with a window shown); a timer
// delay below 10 ms counts as 10 ms. Ticks fall on whole multiples of their
// length on the high-resolution counter.
#include <algorithm>
#include <atomic>

#include "base/clock_win32.h"

namespace zeltan::clock {
namespace {

constexpr uint64_t kDefaultTickUs = 15625;
constexpr uint64_t kFineTickUs = 1000;
constexpr UINT kTimerMinimumMs = 10;

std::atomic<int> fineAsked{0};

uint64_t FirstTickFrom(uint64_t us) {
    const uint64_t tick = fineAsked.load() > 0 ? kFineTickUs : kDefaultTickUs;
    return (us + tick - 1) / tick * tick;
}

// Whole milliseconds from now until `us`, rounded up: Wine's own pauses and
// timers are exact to the millisecond.
DWORD MsUntil(uint64_t us) {
    const uint64_t now = NowUs();
    return us > now ? static_cast<DWORD>((us - now + 999) / 1000) : 0;
}

}  // namespace

void Pause(DWORD ms) { Sleep(MsUntil(FirstTickFrom(NowUs() + ms * uint64_t{1000}))); }

UINT_PTR StartTimer(HWND window, UINT_PTR id, UINT delayMs) {
    const uint64_t due = FirstTickFrom(NowUs() + std::max(delayMs, kTimerMinimumMs) * uint64_t{1000});
    return SetTimer(window, id, std::max<DWORD>(MsUntil(due), 1), nullptr);
}

void AskFineTimer() { ++fineAsked; }

void EndFineTimer() { --fineAsked; }

}  // namespace zeltan::clock
