// The dial window with the records its paint reads, for tests and tools that
// look at the picture: they set the values the records hold and have
// PaintDial, the paint the window itself runs, compose the picture into a
// context of their own. So every picture they look at is composed the way
// the program composes it, from the records the way the program reads them.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

#include "base/globals_win32.h"
#include "base/scoped_win32.h"
#include "dial/paint_win32.h"
#include "dial/turn_win32.h"
#include "protocol/data.h"
#include "protocol/rotor.h"

namespace zeltan::test {

// The dial window's client size: 400 x 400 with a one-pixel static edge.
inline constexpr int kDialClientSize = 398;

class PaintedDial {
public:
    // A dial window of the program's size, and fresh records; the centre and
    // radius are stated here, not taken from the program. A window that
    // paints itself on the screen is shown; one that only composes into a
    // caller's context need not be (showing and hiding one costs Wine 2 s).
    explicit PaintedDial(bool shown = false) {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        RegisterDialClass(instance);
        const DWORD style = WS_POPUP | (shown ? WS_VISIBLE : 0);
        window_.reset(CreateWindowExA(WS_EX_STATICEDGE, kDialClassName, nullptr, style, 0, 0,
                                      400, 400, nullptr, nullptr, instance, nullptr));
        Turn = new TTurn(199, 199, 170);
        Data = new TData();
        Marker = new TMarker();
        Counter = new TCounter();
    }
    ~PaintedDial() {
        window_.reset();
        Release(Turn);
        Release(Data);
        Release(Marker);
        Release(Counter);
    }
    PaintedDial(const PaintedDial&) = delete;
    PaintedDial& operator=(const PaintedDial&) = delete;

    HWND window() const { return window_.get(); }

    // What the records hold, as a read-out and the reports would leave them.
    void Show(const std::array<int32_t, 4>& angles, const std::array<int32_t, 3>& arms,
              int32_t count) {
        for (int i = 0; i < 4; ++i) {
            Data->angle[i] = angles[i];
        }
        for (int i = 0; i < 3; ++i) {
            Marker->arm[i] = arms[i];
        }
        Counter->count = count;
    }

    // The window's paint, composed into dc instead of the screen.
    void PaintInto(HDC dc) const {
        PAINTSTRUCT paint = {};
        paint.hdc = dc;
        GetClientRect(window_.get(), &paint.rcPaint);
        PaintDial(window_.get(), paint);
    }

private:
    template <typename T>
    static void Release(T*& record) {
        delete record;
        record = nullptr;
    }

    scoped::Window window_;
};

}  // namespace zeltan::test
