/*
 * Thin wrappers over Sleep, SetTimer and the 1 ms timer resolution request, adding nothing of
 * their own.
 */
#include "base/clock_win32.h"

#include <timeapi.h>

namespace zeltan::clock {

void Pause(DWORD ms) { Sleep(ms); }

UINT_PTR StartTimer(HWND window, UINT_PTR id, UINT delayMs) {
    return SetTimer(window, id, delayMs, nullptr);
}

void AskFineTimer() { timeBeginPeriod(1); }

void EndFineTimer() { timeEndPeriod(1); }

}  // namespace zeltan::clock
