// dial_pictures DIR: writes the dial as its window paints it for a few states
// to DIR/<state>.bmp, for a person to look at (the test makes PNGs of them).
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "image_win32.h"
#include "painted_dial_win32.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dial_pictures DIR\n");
        return 2;
    }
    const struct {
        const char* name;
        std::array<int32_t, 4> angles;
        std::array<int32_t, 3> arms;
        int32_t count;
    } states[] = {
        {"initial", {0, 0, 0, 0}, {0, 120, 240}, 0},
        {"settings-read", {120, 100, 60, 30}, {0, 120, 240}, 0},
        {"turning", {120, 100, 60, 30}, {11, 131, 251}, 17},
        {"odd-angles", {-90, 450, 360, 45}, {270, 30, 150}, -5},
    };
    zeltan::test::PaintedDial dial;
    int status = 0;
    for (const auto& state : states) {
        dial.Show(state.angles, state.arms, state.count);
        uidriver::Surface surface(zeltan::test::kDialClientSize, zeltan::test::kDialClientSize);
        dial.PaintInto(surface.dc());
        const std::string path = std::string(argv[1]) + "\\" + state.name + ".bmp";
        if (!uidriver::WriteBmp(surface.ToImage(), path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            status = 1;
        }
    }
    return status;
}
