// Prints how many whole dial pictures per second the real paint composes
// and copies, beside the rate of position reports at 115200 baud: once
// straight into a memory context, once through the dial window's own
// WM_PAINT. Then the thread CPU of one paint through the window, beside two
// parts measured alone: the memory context and bitmap that every paint makes
// compatible with the window's context and deletes (under Wine that pair
// costs more than all the drawing), and the least a flicker-free paint of
// the same size costs, a kept picture copied with one BitBlt (the least
// program's paint). Figures, not pass/fail limits. 2000 paints each at full
// length (tools/bench), 500 in the short form.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "../bench/length.h"
#include "base/globals_win32.h"
#include "base/scoped_win32.h"
#include "dial/geometry.h"
#include "dial/paint_win32.h"
#include "dial/turn_win32.h"
#include "protocol/data.h"
#include "protocol/rotor.h"

namespace {

const int kPaints = zeltan::bench::Full() ? 2000 : 500;
constexpr double kFramesPerSecond = 60;

double Seconds(const LARGE_INTEGER& start, const LARGE_INTEGER& end) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

// The calling thread's CPU (user and kernel) so far.
double ThreadCpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

struct Took {
    double wall;  // seconds
    double cpu;   // seconds of this thread
};

template <typename PaintOnce>
Took TimePaints(PaintOnce paintOnce) {
    LARGE_INTEGER start, end;
    const double cpuStart = ThreadCpuSeconds();
    QueryPerformanceCounter(&start);
    for (int i = 0; i < kPaints; ++i) {
        Marker->Update(i);
        Counter->count = i;
        paintOnce();
    }
    QueryPerformanceCounter(&end);
    return {Seconds(start, end), ThreadCpuSeconds() - cpuStart};
}

// The CPU of one paint in microseconds, and as a share of one core at a
// paint a frame.
void PrintCpu(const char* what, const Took& took) {
    const double each = took.cpu / kPaints;
    std::printf("%s: CPU %.0f us a paint, %.1f %% of a core at %.0f paints/s\n", what, each * 1e6,
                each * kFramesPerSecond * 100, kFramesPerSecond);
}

// What every paint makes first and deletes last, whatever it draws.
void MakeMemoryContextAndBitmap(HDC windowDc, int w, int h) {
    const zeltan::scoped::MemoryDc memory(CreateCompatibleDC(windowDc));
    const zeltan::scoped::GdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(windowDc, w, h));
    const zeltan::scoped::Selection selected(memory.get(), bitmap.get());
}

// The least a flicker-free paint of the dial's size costs: a window whose
// paint copies a picture composed before with one BitBlt.
HDC keptPicture = nullptr;

LRESULT CALLBACK KeptPictureProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_PAINT: {
            const zeltan::scoped::PaintSession session(wnd);
            RECT client = {};
            GetClientRect(wnd, &client);
            BitBlt(session.paint().hdc, 0, 0, client.right, client.bottom, keptPicture, 0, 0,
                   SRCCOPY);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        default:
            return DefWindowProcA(wnd, msg, wParam, lParam);
    }
}

HWND CreatePaintedWindow(HINSTANCE instance, const char* className) {
    return CreateWindowExA(WS_EX_STATICEDGE, className, nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 400,
                           400, nullptr, nullptr, instance, nullptr);
}

Took TimeWindowPaints(HWND wnd) {
    return TimePaints([&] {
        InvalidateRect(wnd, nullptr, FALSE);
        UpdateWindow(wnd);
    });
}

}  // namespace

int main() {
    using namespace zeltan;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    RegisterDialClass(instance);
    const scoped::Window wnd(CreatePaintedWindow(instance, kDialClassName));
    RECT client = {};
    GetClientRect(wnd.get(), &client);
    const Point centre = DialCentre(client.right, client.bottom);
    Turn = new TTurn(centre.x, centre.y, 170);
    Data = new TData();
    Marker = new TMarker();
    Counter = new TCounter();
    for (int i = 0; i < 4; ++i) {
        Data->angle[i] = 30 * (i + 1);
    }

    // PaintDial into the context a paint would have, without the window's
    // message round trip.
    const scoped::WindowDc screen(nullptr);
    const scoped::MemoryDc target(CreateCompatibleDC(screen.get()));
    const scoped::GdiObject<HBITMAP> targetBitmap(
        CreateCompatibleBitmap(screen.get(), client.right, client.bottom));
    const scoped::Selection targetSelected(target.get(), targetBitmap.get());
    PAINTSTRUCT paint = {};
    paint.hdc = target.get();
    const double direct = TimePaints([&] { PaintDial(wnd.get(), paint); }).wall;
    std::printf("dial paint: %.0f paints/s (%d paints in %.2f s); position reports at 115200 "
                "baud: about 2900/s\n",
                kPaints / direct, kPaints, direct);

    const Took windowed = TimeWindowPaints(wnd.get());
    std::printf("dial window: %.0f paints/s through WM_PAINT (%d paints in %.2f s)\n",
                kPaints / windowed.wall, kPaints, windowed.wall);
    PrintCpu("dial window, whole paint", windowed);

    const scoped::WindowDc windowDc(wnd.get());
    PrintCpu("of it the memory context and its bitmap alone (made and deleted)",
             TimePaints([&] {
                 MakeMemoryContextAndBitmap(windowDc.get(), client.right, client.bottom);
             }));

    WNDCLASSA kept = {};
    kept.lpfnWndProc = KeptPictureProc;
    kept.hInstance = instance;
    kept.lpszClassName = "KeptPicture";
    RegisterClassA(&kept);
    keptPicture = target.get();  // holds the last dial PaintDial composed above
    const scoped::Window keptWnd(CreatePaintedWindow(instance, kept.lpszClassName));
    PrintCpu("the least such paint: a kept picture copied with one BitBlt",
             TimeWindowPaints(keptWnd.get()));
    return 0;
}
