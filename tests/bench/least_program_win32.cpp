// The least program that does the dial's job, for the benchmarks: the floor
// that zeltan.exe's CPU on a streaming line is compared with. One thread, one
// window. Once per 16 ms frame (a periodic waitable timer) it takes whatever
// the driver has queued in one overlapped read (ReadIntervalTimeout MAXDWORD,
// the other read time-outs 0; only when something is queued), turns every
// position report into arms and the pass count with the core's own functions,
// as the receive loop does, and repaints at most once a frame: the newest
// arms into a kept memory bitmap, with kept GDI objects, copied in one BitBlt.
//
// usage: zeltan-least.exe [COMn]   (COM3 when none is given)
// At the end it writes what it did (reads, bytes, reports, the count, paints,
// frames and the seconds from the first to the last, the last arms) to the
// file named by ZELTAN_LEAST_STATS.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dial/geometry.h"
#include "protocol/data.h"
#include "protocol/rotor.h"
#include "protocol/wire.h"

namespace {

using namespace zeltan;

constexpr int kSide = 400;
constexpr int32_t kRadius = 170;
constexpr LONGLONG kFrame100ns = 16 * 10000;
constexpr DWORD kReadSize = 1 << 16;  // a frame of the line is about 190 bytes
constexpr size_t kTextLimit = 4096;   // as the receive loop's buffer: text that closes nothing

HANDLE port = INVALID_HANDLE_VALUE;
OVERLAPPED read = {};
uint8_t received[kReadSize];
std::string text;
TMarker marker;
TCounter counter;
int32_t lastArm = 0;
bool moved = true;  // the first frame paints
HDC memory;         // the picture, kept: its bitmap, pens, brush and font stay selected or at hand
HPEN grey, red;
HBRUSH background;
uint64_t reads, bytes, reports, frames, paints;
ULONGLONG startedMs, lastFrameMs;

void Take(char c) {
    if (text.size() >= kTextLimit)
        text.clear();
    text.push_back(c);
    if (c == wire::kPositionEnd) {
        ++reports;
        marker.Update(TData::HexToAngle(text));
        if (marker.arm[0] != lastArm) {
            lastArm = marker.arm[0];
            counter.Update(lastArm);
            moved = true;
        }
        text.clear();
    } else if (c == wire::kStateEnd || c == wire::kReplyEnd ||
               wire::kClosingChars.find(c) != std::string_view::npos) {
        text.clear();
    }
}

void Frame(HWND window) {
    ++frames;
    lastFrameMs = GetTickCount64();
    // Under Wine such a read on an empty queue waits for the first byte
    // (Windows returns 0 bytes at once), so the queue is asked first.
    DWORD errors = 0, count = 0;
    COMSTAT queue = {};
    if (ClearCommError(port, &errors, &queue) && queue.cbInQue > 0) {
        ++reads;
        if ((ReadFile(port, received, std::min<DWORD>(queue.cbInQue, kReadSize), nullptr, &read) ||
             GetLastError() == ERROR_IO_PENDING) &&
            GetOverlappedResult(port, &read, &count, TRUE)) {
            bytes += count;
            for (DWORD i = 0; i < count; ++i)
                Take(static_cast<char>(received[i]));
        }
    }
    if (moved)
        InvalidateRect(window, nullptr, FALSE);
}

void Paint(HWND window) {
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    ++paints;
    moved = false;
    const RECT all = {0, 0, kSide, kSide};
    FillRect(memory, &all, background);
    const Point c = DialCentre(kSide, kSide);
    SelectObject(memory, grey);
    Ellipse(memory, c.x - kRadius, c.y - kRadius, c.x + kRadius, c.y + kRadius);
    SelectObject(memory, red);
    for (int32_t arm : marker.arm) {
        const Offset end = EndOffset(arm, kRadius);
        MoveToEx(memory, c.x, c.y, nullptr);
        LineTo(memory, c.x + end.dx, c.y - end.dy);
    }
    const std::string count = std::to_string(counter.Count());
    TextOutA(memory, 10, 10, count.c_str(), static_cast<int>(count.size()));
    BitBlt(ps.hdc, 0, 0, kSide, kSide, memory, 0, 0, SRCCOPY);
    EndPaint(window, &ps);
}

void WriteStats() {
    const char* path = std::getenv("ZELTAN_LEAST_STATS");
    std::FILE* out = path ? std::fopen(path, "w") : nullptr;
    if (out == nullptr)
        return;
    std::fprintf(out, "reads %llu\nbytes %llu\nreports %llu\nframes %llu\npaints %llu\ncount %d\n",
                 (unsigned long long)reads, (unsigned long long)bytes, (unsigned long long)reports,
                 (unsigned long long)frames, (unsigned long long)paints, (int)counter.Count());
    std::fprintf(out, "seconds %.3f\n", (lastFrameMs - startedMs) / 1000.0);
    std::fprintf(out, "arm0 %d\narm1 %d\narm2 %d\n", (int)marker.arm[0], (int)marker.arm[1],
                 (int)marker.arm[2]);
    std::fclose(out);
}

LRESULT CALLBACK WndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_PAINT:
            Paint(window);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcA(window, msg, wParam, lParam);
    }
}

bool OpenPort(const char* name) {
    const std::string path = std::string("\\\\.\\") + name;
    port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        return false;
    DCB line = {};
    line.DCBlength = sizeof line;
    line.BaudRate = CBR_115200;
    line.ByteSize = 8;
    line.fBinary = TRUE;
    COMMTIMEOUTS timeouts = {};
    // With the rest 0: a read takes what is queued and ends at once.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    read.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return SetCommState(port, &line) && SetCommTimeouts(port, &timeouts) &&
           PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR) && read.hEvent;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    if (!OpenPort(commandLine && *commandLine ? commandLine : "COM3"))
        return 2;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "ZELTAN_LEAST";
    RegisterClassA(&wc);
    RECT frame = {0, 0, kSide, kSide};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowA("ZELTAN_LEAST", "ZELTAN_LEAST", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                0, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                nullptr, instance, nullptr);
    HDC screen = GetDC(window);
    memory = CreateCompatibleDC(screen);
    SelectObject(memory, CreateCompatibleBitmap(screen, kSide, kSide));
    ReleaseDC(window, screen);
    SelectObject(memory, CreateFontA(15, 0, 0, 0, FW_MEDIUM, FALSE, FALSE, FALSE, ANSI_CHARSET,
                                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                     DEFAULT_PITCH | FF_DONTCARE, "Tahoma"));
    SelectObject(memory, GetStockObject(NULL_BRUSH));
    grey = CreatePen(PS_SOLID, 1, 0x999999);
    red = CreatePen(PS_SOLID, 1, 0x3333FF);
    background = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    SetBkMode(memory, TRANSPARENT);

    startedMs = GetTickCount64();
    HANDLE timer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
    LARGE_INTEGER due;
    due.QuadPart = -kFrame100ns;
    SetWaitableTimer(timer, &due, 16, nullptr, nullptr, FALSE);
    MSG msg;
    for (;;) {
        if (MsgWaitForMultipleObjects(1, &timer, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) {
            Frame(window);
        }
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                WriteStats();
                return 0;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}
