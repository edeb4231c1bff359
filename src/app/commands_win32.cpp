/*
 * Connects the portable command logic to the real main window and connection. WindowPlatform
 * implements CommandPlatform with Win32 control calls and the process-wide ConnectionOwner.
 * OnCommand and OnConnectionOutcome each build one for a single message and pass it, with the
 * global records, to HandleCommand or HandleConnectionEvent.
 */
#include "app/commands_win32.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "app/connection_win32.h"
#include "base/globals_win32.h"
#include "base/window_actions_win32.h"

namespace zeltan {
namespace {

class WindowPlatform : public WindowActions, public CommandPlatform {
public:
    std::string GetText(Control control, int count) override {
        std::vector<char> text(static_cast<size_t>(count), '\0');
        // A buffer of count bytes lets GetWindowTextA copy at most count - 1 characters plus the
        // terminator; a length of zero or below gives an empty string.
        const int length = GetWindowTextA(ControlWindow(control), text.data(), count);
        return std::string(text.data(), length > 0 ? static_cast<size_t>(length) : 0);
    }
    void Enable(Control control, bool enabled) override {
        EnableWindow(ControlWindow(control), enabled);
    }
    int GetCheck(Control button) override {
        return static_cast<int>(SendMessageA(ControlWindow(button), BM_GETCHECK, 0, 0));
    }
    void ShowAbout(const std::string& caption, const std::string& text) override {
        // The box runs a modal loop and serves messages until it is dismissed.
        MessageBoxA(hMainWnd, text.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
    }
    void ShowWarning(const std::string& caption, const std::string& text) override {
        MessageBoxA(hMainWnd, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
    }
    bool StartOpen(const std::string& name, const std::string& baudText) override {
        // Returns without waiting: the open's result arrives later as kConnectionOutcome.
        return Connections().Open(hMainWnd, name, baudText);
    }
    void Go() override { Connections().Go(); }
    void StopConnection() override { Connections().Stop(); }
    void Submit(std::vector<std::string> strings) override {
        Connections().Submit(std::move(strings));
    }
};

}  // namespace

void OnCommand(WPARAM wParam) {
    WindowPlatform platform;
    HandleCommand(LOWORD(wParam), platform, GlobalRecords());
}

void OnConnectionOutcome(WPARAM wParam, LPARAM lParam) {
    // Outcomes of a connection that is no longer current, or is already going, come back empty and
    // are dropped.
    const std::optional<ConnectionOwner::Outcome> outcome = Connections().TakeOutcome(wParam, lParam);
    if (outcome) {
        WindowPlatform platform;
        HandleConnectionEvent(outcome->event, outcome->portName, outcome->error, platform,
                              GlobalRecords());
    }
}

}  // namespace zeltan
