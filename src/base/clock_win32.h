#pragma once
// The program's clock: every pause it takes and every timer delay it asks
// for goes through here, with the clock that measures them.
//
// Windows' default timer tick is 15.625 ms: a pause of 2 ms lasts a whole
// tick, and a timer delay below 10 ms is raised to 10 ms and fires on a
// tick. While a port is open the program asks for 1 ms instead, so that the
// receive loop's short gaps and the dial's frames keep their length (the
// request holds for this process only, on Windows 10 2004 and later; on
// Windows 11 not while all its windows are minimized or hidden, when nobody
// watches the dial).
//
// The shipped program takes the platform's pauses and timers as they are
// (clock_win32.cpp). Its own file, because the benchmark builds link a
// clock of their own in its place: Wine's clock is exact to the
// millisecond, so a benchmark emulates the tick there.
#include <windows.h>

#include <cstdint>

namespace zeltan::clock {

// Microseconds on the platform's high-resolution counter (exact on every
// platform: only pauses and timers come in ticks).
inline uint64_t NowUs() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>(now.QuadPart / frequency * 1000000 +
                                 now.QuadPart % frequency * 1000000 / frequency);
}
// Sleep.
void Pause(DWORD ms);
// SetTimer on a window; 0 when no timer could be set.
UINT_PTR StartTimer(HWND window, UINT_PTR id, UINT delayMs);
// timeBeginPeriod(1) and its pairing timeEndPeriod(1): every call to the
// first is matched by exactly one call to the second.
void AskFineTimer();
void EndFineTimer();

}  // namespace zeltan::clock
