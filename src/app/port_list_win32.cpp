#include "app/port_list_win32.h"

#include <dbt.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/globals_win32.h"
#include "base/scoped_win32.h"
#include "serial/port_names.h"
#include "serial/port_win32.h"
#include "serial/thread_win32.h"

namespace zeltan {
namespace {

// Who opens which port now: the probes under way, each with an event set
// once it has closed its port, and the ports that connections are opening.
struct ProbeOfPort {
    explicit ProbeOfPort(int n) : number(n) {}
    int number;
    scoped::Handle closed{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
};
std::mutex turnsLock;
std::vector<std::shared_ptr<ProbeOfPort>> probesUnderWay;
std::multiset<int> opening;

// The probe of port n, unless a connection opens that port now: the
// operator chose it, so it exists as far as a probe could tell, and a probe
// must not take it from under that open.
bool ProbeBesideOpens(int n) {
    auto mine = std::make_shared<ProbeOfPort>(n);
    {
        const std::lock_guard<std::mutex> hold(turnsLock);
        if (opening.count(n) != 0) {
            return true;
        }
        if (mine->closed) {
            probesUnderWay.push_back(mine);
        }  // else no event to wait on: a connection then opens without waiting
    }
    const bool listed = ProbeComPort(n);
    {
        const std::lock_guard<std::mutex> hold(turnsLock);
        probesUnderWay.erase(std::remove(probesUnderWay.begin(), probesUnderWay.end(), mine),
                             probesUnderWay.end());
    }
    if (mine->closed) {
        SetEvent(mine->closed.get());
    }
    return listed;
}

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
        runner->listed = ProbeBesideOpens(n);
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
            return ProbeBesideOpens(n);  // no thread to spare: probe here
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

std::string FieldText() {
    const int length = GetWindowTextLengthA(hPortCombo);
    std::vector<char> text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    GetWindowTextA(hPortCombo, text.data(), static_cast<int>(text.size()));
    return text.data();
}

// The list made to read `merged` (the entries it keeps are in the same
// order there); the field's text stays as it was.
void Show(const std::vector<std::string>& merged) {
    const std::string field = FieldText();
    std::vector<std::string> listed = ListedNow();
    for (int i = static_cast<int>(listed.size()) - 1; i >= 0; --i) {
        if (std::find(merged.begin(), merged.end(), listed[i]) == merged.end()) {
            SendMessageA(hPortCombo, CB_DELETESTRING, i, 0);
            listed.erase(listed.begin() + i);
        }
    }
    for (size_t i = 0; i < merged.size(); ++i) {
        if (i >= listed.size() || listed[i] != merged[i]) {
            SendMessageA(hPortCombo, CB_INSERTSTRING, i, reinterpret_cast<LPARAM>(merged[i].c_str()));
            listed.insert(listed.begin() + static_cast<std::ptrdiff_t>(i), merged[i]);
        }
    }
    if (FieldText() != field) {
        SetWindowTextA(hPortCombo, field.c_str());
    }
}

// The port the program is connected or connecting to: the field's text
// while the list is disabled (it is, from Открыть until the connection ends).
std::string Connected() { return IsWindowEnabled(hPortCombo) ? std::string() : FieldText(); }

// The names under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, or nothing when the
// key cannot be read (then nothing counts as gone).
std::optional<std::vector<std::string>> ReadSystemPorts() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    std::vector<char> valueName(16384);  // the longest a value's name may be
    bool read = true;
    for (DWORD i = 0;; ++i) {
        char data[64] = {};  // a port's name is far shorter
        DWORD nameSize = static_cast<DWORD>(valueName.size());
        DWORD dataSize = sizeof data - 1;
        DWORD type = 0;
        const LONG result = RegEnumValueA(key, i, valueName.data(), &nameSize, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (result == ERROR_MORE_DATA) {
            continue;  // no port's name is that long
        }
        if (result != ERROR_SUCCESS) {
            read = false;
            break;
        }
        if (type == REG_SZ) {
            names.emplace_back(data);  // up to the data's terminating zero, if any
        }
    }
    RegCloseKey(key);
    if (!read) {
        return std::nullopt;
    }
    return names;
}

SystemPortList systemPorts;
bool filledOnce = false;

// The re-probe: a new look at the system's list, and the list merged with it.
void Reprobe(bool mayRemove) {
    const std::optional<std::vector<std::string>> names = ReadSystemPorts();
    if (!names) {
        return;
    }
    systemPorts.Read(*names);
    Show(MergePortNames(ListedNow(), systemPorts.Found(),
                        mayRemove ? systemPorts.Gone() : std::set<std::string>(), Connected()));
}

bool Dropped() { return SendMessageA(hPortCombo, CB_GETDROPPEDSTATE, 0, 0) != 0; }

}  // namespace

void StartPortProbe(HWND notify) {
    if (const std::optional<std::vector<std::string>> names = ReadSystemPorts()) {
        systemPorts.Read(*names);
    }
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
    Show(MergePortNames(ListedNow(), *names, {}, ""));
    if (!filledOnce) {
        filledOnce = true;
        if (GetWindowTextLengthA(hPortCombo) == 0) {
            SendMessageA(hPortCombo, CB_SETCURSEL, 0, 0);
        }
    }
}

void PortListDropping() { Reprobe(true); }

void PortListClosed() {
    Show(MergePortNames(ListedNow(), systemPorts.Found(), systemPorts.Gone(), Connected()));
}

void PortsChanged(WPARAM event, LPARAM data) {
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    const bool ofPort = (event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE) &&
                        header != nullptr && header->dbch_devicetype == DBT_DEVTYP_PORT;
    if (ofPort || event == DBT_DEVNODES_CHANGED) {
        Reprobe(!Dropped());
    }
}

bool OpenBesideProbe(const std::string& name, HANDLE stop, const std::function<bool()>& open) {
    const std::optional<int> n = ComNumber(name);
    if (!n) {
        return open();  // a name that no probe opens
    }
    for (;;) {
        std::shared_ptr<ProbeOfPort> held;
        {
            const std::lock_guard<std::mutex> hold(turnsLock);
            for (const auto& probe : probesUnderWay) {
                if (probe->number == *n) {
                    held = probe;
                }
            }
            if (!held) {
                opening.insert(*n);
                break;
            }
        }
        // As long as the probe's own open takes: the port's device answers
        // the probe first, and then this open at once.
        const HANDLE woken[] = {held->closed.get(), stop};
        if (WaitForMultipleObjects(2, woken, FALSE, INFINITE) != WAIT_OBJECT_0) {
            return false;
        }
    }
    const bool opened = open();
    const std::lock_guard<std::mutex> hold(turnsLock);
    opening.erase(opening.find(*n));
    return opened;
}

}  // namespace zeltan
