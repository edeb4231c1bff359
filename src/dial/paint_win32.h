#pragma once
// The dial window: a child of class "Paint" that shows the dial, the four
// configured angles, the rotor's three arms and the pass count in one
// flicker-free picture, built off-screen and copied in one block.
#include <windows.h>

#include <cstdint>

namespace zeltan {

// The dial window's class.
inline constexpr const char* kDialClassName = "Paint";
// Registers kDialClassName with PaintWndProc in the module; the result is
// not looked at (a second registration fails harmlessly).
void RegisterDialClass(HINSTANCE instance);

}  // namespace zeltan

LRESULT CALLBACK PaintWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Redraws the whole client area into the context of a BeginPaint (a test may
// pass a context of its own to look at the picture).
void PaintDial(HWND wnd, const PAINTSTRUCT& paint);
// The value in decimal at (x, y) in the context's font, colour and mode.
void DrawCounter(HDC dc, int32_t count, int x, int y);
