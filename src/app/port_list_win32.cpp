#include "app/port_list_win32.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/globals_win32.h"
#include "base/scoped_win32.h"
#include "serial/port_names.h"
#include "serial/port_win32.h"
#include "serial/thread_win32.h"

namespace zeltan {
namespace {

// One thread that probes the numbers it is asked, one at a time. Shared by
// the run and the runner's thread; a runner left behind ends by itself.
struct ProbeRunner {
    scoped::Handle ask{CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    scoped::Handle done{CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<int> number{0};  // 0: end
    std::atomic<bool> listed{false};
    std::atomic<bool> leftBehind{false};

    void End() {
        number = 0;
        SetEvent(ask.get());
    }
};

void RunRunner(const std::shared_ptr<ProbeRunner>& runner) {
    for (;;) {
        WaitForSingleObject(runner->ask.get(), INFINITE);
        const int n = runner->number;
        if (n == 0) {
            return;
        }
        runner->listed = ProbeComPort(n);
        if (runner->leftBehind) {
            return;
        }
        SetEvent(runner->done.get());
    }
}

std::shared_ptr<ProbeRunner> NewRunner() {
    auto runner = std::make_shared<ProbeRunner>();
    if (!runner->ask || !runner->done || !StartThread([runner] { RunRunner(runner); })) {
        return nullptr;
    }
    return runner;
}

// Whether port n is listed: by the probe's rule, or because its probe is
// still waiting after kProbeWaitMs. `runner` is replaced when left behind.
bool Probe(int n, std::shared_ptr<ProbeRunner>& runner) {
    if (!runner) {
        runner = NewRunner();
        if (!runner) {
            return ProbeComPort(n);  // no thread to spare: probe here
        }
    }
    runner->number = n;
    SetEvent(runner->ask.get());
    if (WaitForSingleObject(runner->done.get(), kProbeWaitMs) == WAIT_OBJECT_0) {
        return runner->listed;
    }
    runner->leftBehind = true;
    runner->End();
    runner.reset();
    return true;
}

std::atomic<bool> probing{false};

void RunProbe(HWND notify) {
    auto names = std::make_unique<std::vector<std::string>>();
    std::shared_ptr<ProbeRunner> runner;
    for (int n = kFirstComPort; n <= kLastComPort; ++n) {
        if (Probe(n, runner)) {
            names->push_back(PortName(n));
        }
    }
    if (runner) {
        runner->End();
    }
    probing = false;
    if (PostMessageA(notify, kPortsProbed, 0, reinterpret_cast<LPARAM>(names.get()))) {
        (void)names.release();  // the window's now
    }
}

// The number of a listed name ("COM12": 12).
int NumberOf(const std::string& name) { return std::atoi(name.c_str() + 3); }

std::vector<std::string> ListedNow() {
    std::vector<std::string> listed;
    const auto count = static_cast<int>(SendMessageA(hPortCombo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const auto length = SendMessageA(hPortCombo, CB_GETLBTEXTLEN, i, 0);
        std::vector<char> text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
        SendMessageA(hPortCombo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        listed.emplace_back(text.data());
    }
    return listed;
}

// What the last run listed; kept for the removals owed while dropped down.
std::vector<std::string> lastProbed;
bool filledOnce = false;

void Merge(const std::vector<std::string>& probed, bool removeGone) {
    std::vector<std::string> listed = ListedNow();
    if (removeGone) {
        for (int i = static_cast<int>(listed.size()) - 1; i >= 0; --i) {
            if (std::find(probed.begin(), probed.end(), listed[i]) == probed.end()) {
                SendMessageA(hPortCombo, CB_DELETESTRING, i, 0);
                listed.erase(listed.begin() + i);
            }
        }
    }
    for (const std::string& name : probed) {
        if (std::find(listed.begin(), listed.end(), name) != listed.end()) {
            continue;
        }
        const auto at = std::find_if(listed.begin(), listed.end(), [&](const std::string& other) {
            return NumberOf(other) > NumberOf(name);
        });
        const auto index = static_cast<WPARAM>(at - listed.begin());
        SendMessageA(hPortCombo, CB_INSERTSTRING, index, reinterpret_cast<LPARAM>(name.c_str()));
        listed.insert(at, name);
    }
}

}  // namespace

void StartPortProbe(HWND notify) {
    if (probing.exchange(true)) {
        return;
    }
    if (!StartThread([notify] { RunProbe(notify); })) {
        probing = false;
    }
}

void TakeProbedPorts(LPARAM posted) {
    const std::unique_ptr<std::vector<std::string>> names(
        reinterpret_cast<std::vector<std::string>*>(posted));
    if (!names) {
        return;
    }
    lastProbed = *names;
    const bool dropped = SendMessageA(hPortCombo, CB_GETDROPPEDSTATE, 0, 0) != 0;
    Merge(lastProbed, !dropped);
    if (!filledOnce) {
        filledOnce = true;
        if (GetWindowTextLengthA(hPortCombo) == 0) {
            SendMessageA(hPortCombo, CB_SETCURSEL, 0, 0);
        }
    }
}

void PortListClosed() {
    if (filledOnce) {
        Merge(lastProbed, true);
    }
}

}  // namespace zeltan
