// The main window: its creation step (the dial window, Turn and every
// control of the control table at its place), its commands, and the
// teardown when it is destroyed.
//
// Creation runs on the main thread inside CreateWindowExA, before hMainWnd
// is stored and before the records exist, so it works from its window
// argument and hInst alone; the port list is probed in the background
// (app/port_list_win32.h) and filled when the probe's names arrive, and kept
// up to date at each drop-down and device message.
// Commands, the outcomes of opens and teardown run one at a time through one
// CommandQueue (app/command_queue.h): a message box of one of them serves
// messages, and none may run inside another. None of them waits on the port
// (app/connection_win32.h). Teardown stops the connection and releases the
// records the receive loop uses only if no connection thread is left.
#include "app/main_window_win32.h"

#include "app/command_queue.h"
#include "app/commands_win32.h"
#include "app/connection_win32.h"
#include "app/port_list_win32.h"
#include "base/globals_win32.h"
#include "base/window_actions_win32.h"
#include "dial/geometry.h"
#include "dial/paint_win32.h"
#include "dial/turn_win32.h"
#include "protocol/data.h"
#include "protocol/rotor.h"
#include "serial/port_win32.h"

namespace {

constexpr int kDialRadius = 170;

const char* const kBaudRates[] = {"9600", "19200", "38400", "57600", "115200"};

void CreateDial(HWND mainWnd) {
    hPaintWnd = CreateWindowExA(WS_EX_STATICEDGE, zeltan::kDialClassName, nullptr,
                                WS_CHILD | WS_VISIBLE, 10, 45, 400, 400, mainWnd,
                                reinterpret_cast<HMENU>(1), hInst, nullptr);
    RECT client = {};
    GetClientRect(hPaintWnd, &client);
    // A dial window that failed to appear has an empty client rectangle:
    // the dial then still gets its record, centred on the origin.
    const zeltan::Point centre = zeltan::DialCentre(client.right, client.bottom);
    Turn = new zeltan::TTurn(centre.x, centre.y, kDialRadius);
}

void CreateControls(HWND mainWnd) {
    for (const zeltan::ControlRow& row : zeltan::kControlTable) {
        HWND control = CreateWindowExA(0, row.className, row.caption, row.style, row.x, row.y,
                                       row.w, row.h, mainWnd,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.id)),
                                       hInst, nullptr);
        if (HWND* kept = zeltan::KeptWindow(row.key)) {
            *kept = control;
        }
        if (row.icon != nullptr) {
            SetButtonIcon(hInst, control, row.icon);
        }
    }
}

void FillLists(HWND mainWnd) {
    zeltan::StartPortProbe(mainWnd);
    for (const char* rate : kBaudRates) {
        SendMessageA(hBaudCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(rate));
    }
    SendMessageA(hBaudCombo, CB_SETCURSEL, 1, 0);
}

void OnCreate(HWND mainWnd) {
    zeltan::RegisterDialClass(hInst);
    CreateDial(mainWnd);
    CreateControls(mainWnd);
    FillLists(mainWnd);
}

template <typename T>
void Release(T*& record) {
    delete record;
    record = nullptr;
}

void Teardown() {
    zeltan::Connections().Stop();
    // A connection thread uses Port and writes Data, Marker and Counter
    // until it ends, and the window waits for none: while one is left, the
    // records stay for the process's end, as leaking beats freeing under a
    // running thread.
    if (zeltan::Connections().ThreadsEnded()) {
        Release(Data);
        Release(Port);
        Release(Turn);
        Release(Marker);
        Release(Counter);
    }
    PostQuitMessage(0);
}

// Posted to the main window to run the next command that waited.
constexpr UINT kRunWaitingCommand = WM_APP + 1;

zeltan::CommandQueue& Commands() {
    static zeltan::CommandQueue queue;
    static const bool scheduled = [] {
        queue.SetScheduler([] {
            if (!PostMessageA(hMainWnd, kRunWaitingCommand, 0, 0)) {
                queue.RunNext();  // no room in the message queue: run it now rather than never
            }
        });
        return true;
    }();
    (void)scheduled;
    return queue;
}

}  // namespace

LRESULT CALLBACK MainWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            OnCreate(wnd);
            break;
        case WM_COMMAND:
            if (reinterpret_cast<HWND>(lParam) == hPortCombo && hPortCombo != nullptr) {
                if (HIWORD(wParam) == CBN_DROPDOWN) {
                    zeltan::PortListDropping();  // an adapter plugged in since is listed
                } else if (HIWORD(wParam) == CBN_CLOSEUP) {
                    zeltan::PortListClosed();
                }
            }
            Commands().Submit([wParam] { zeltan::OnCommand(wParam); });
            break;
        case zeltan::kConnectionOutcome:
            Commands().Submit([wParam, lParam] { zeltan::OnConnectionOutcome(wParam, lParam); });
            return 0;
        case zeltan::kPortsProbed:
            zeltan::TakeProbedPorts(lParam);
            return 0;
        case WM_DEVICECHANGE:
            zeltan::PortsChanged(wParam, lParam);
            break;
        case kRunWaitingCommand:
            Commands().RunNext();
            return 0;
        case WM_DESTROY:
            Commands().Close(&Teardown);
            break;
        default:
            break;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}
