#include "app/connection_win32.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

#include "app/port_list_win32.h"
#include "app/receive_loop_win32.h"
#include "base/globals_win32.h"
#include "protocol/wire.h"
#include "serial/port_win32.h"
#include "serial/thread_win32.h"

namespace zeltan {

// The right to use the port record `Port`: one connection at a time holds
// it, from taking the opened device until it has closed the port. An
// auto-reset event, set while nobody holds it.
struct PortClaim {
    scoped::Handle free{CreateEventA(nullptr, FALSE, TRUE, nullptr)};
};

struct Connection {
    uint32_t number = 0;
    std::string name;
    std::string baudText;
    HWND notify = nullptr;
    std::shared_ptr<PortClaim> claim;
    // The threads of earlier connections to the same port that had not ended
    // at the click: ours to wait on and close, connection thread only.
    std::vector<scoped::Handle> samePortThreads;
    // When the port began to run (GetTickCount64), written before kOpened is
    // posted and read by the sender, which starts after Go.
    std::atomic<uint64_t> runningMs{0};

    scoped::Handle stopEvent{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    scoped::Handle goEvent{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    scoped::Handle queueEvent{CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<bool> stopped{false};
    std::atomic<uint32_t> error{0};

    std::mutex queueLock;
    std::deque<QueuedCommand> queue;

    bool Made() const { return stopEvent && goEvent && queueEvent && claim && claim->free; }
    void Stop() {
        stopped = true;
        SetEvent(stopEvent.get());
    }
    void Post(ConnectionEvent event) const {
        if (!stopped) {
            PostMessageA(notify, kConnectionOutcome, static_cast<WPARAM>(event), number);
        }
    }
    void DropQueued() {
        const std::lock_guard<std::mutex> hold(queueLock);
        queue.clear();
    }
    std::optional<QueuedCommand> Next() {
        const std::lock_guard<std::mutex> hold(queueLock);
        if (queue.empty()) {
            return std::nullopt;
        }
        QueuedCommand next = std::move(queue.front());
        queue.pop_front();
        return next;
    }
};

namespace {

// The port as the sender writes a command's strings: the turn it holds for
// all the commands queued. A "9+" is counted before it goes out, so that the
// receive loop awaits its answer even when the answer is read first.
class TurnLine : public CommandLine {
public:
    explicit TurnLine(const SendTurn& turn) : turn_(turn) {}
    uint64_t NowMs() override { return GetTickCount64(); }
    bool Send(std::string_view text) override {
        if (text == wire::kStatusPoll) {
            ++Port->commandPolls;
        }
        return SendString(Port, turn_, text, kStringBound);
    }

private:
    const SendTurn& turn_;
};

void RunSender(Connection& connection) {
    const HANDLE woken[] = {connection.queueEvent.get(), connection.stopEvent.get()};
    while (WaitForMultipleObjects(2, woken, FALSE, INFINITE) == WAIT_OBJECT_0) {
        std::optional<QueuedCommand> command = connection.Next();
        if (!command) {
            continue;
        }
        const SendTurn turn(Port, SendTurn::kCommand);
        TurnLine line(turn);
        for (; command && !connection.stopped; command = connection.Next()) {
            if (SendQueuedCommand(*command, line, connection.runningMs) == CommandFate::kGivenUp) {
                // The line took nothing (or was cut): the commands clicked
                // meanwhile are given up with it, rather than going out
                // one by one, seconds late, once it takes bytes again.
                connection.DropQueued();
            }
        }
    }
}

// After Go: the sender beside the receive loop, until Stop.
void Serve(Connection& connection) {
    HANDLE sender = nullptr;
    if (!StartThread([&connection] { RunSender(connection); }, &sender)) {
        sender = nullptr;  // receive without sending rather than not at all
    }
    const scoped::Handle senderThread(sender);
    ReceiveLoop(&connection.stopped);
    connection.Stop();  // the sender ends with the loop
    if (senderThread) {
        WaitForSingleObject(senderThread.get(), INFINITE);  // within its write's bound
    }
}

// Whether woken ends with `object` signalled rather than with Stop.
bool WaitUnlessStopped(Connection& connection, HANDLE object) {
    const HANDLE woken[] = {object, connection.stopEvent.get()};
    return WaitForMultipleObjects(2, woken, FALSE, INFINITE) == WAIT_OBJECT_0 && !connection.stopped;
}

// Before the device is opened: no earlier connection opens or holds the
// same port any more (a port opens once; the old open would make ours fail
// as "in use", or queue behind it in the driver). Another port's open is
// never waited for. False when stopped meanwhile.
bool WaitForDevice(Connection& connection) {
    for (scoped::Handle& thread : connection.samePortThreads) {
        if (!WaitUnlessStopped(connection, thread.get())) {
            return false;
        }
        thread.reset();
    }
    return true;
}

// Holds the port record's claim until it goes out of scope.
class ClaimHeld {
public:
    explicit ClaimHeld(const PortClaim& claim) : claim_(claim) {}
    ~ClaimHeld() { SetEvent(claim_.free.get()); }
    ClaimHeld(const ClaimHeld&) = delete;
    ClaimHeld& operator=(const ClaimHeld&) = delete;

private:
    const PortClaim& claim_;
};

unsigned __stdcall RunConnection(void* held) {
    const std::unique_ptr<std::shared_ptr<Connection>> owned(
        static_cast<std::shared_ptr<Connection>*>(held));
    Connection& connection = **owned;
    if (!WaitForDevice(connection)) {
        return 0;
    }
    // The open may take seconds (a radio port pages its device); it holds
    // nothing but its own handle meanwhile, so a Закрыть and an Открыть of
    // another port never wait for it.
    DWORD error = 0;
    // After the program's own probe of this port, if one holds it now.
    scoped::Handle device;
    OpenBesideProbe(connection.name, connection.stopEvent.get(), [&] {
        device.reset(OpenDevice(connection.name, &error));
        return static_cast<bool>(device);
    });
    if (!device) {
        connection.error = error;
        connection.Post(ConnectionEvent::kOpenFailed);
        return 0;
    }
    // The record: the previous connection lets it go once it has closed
    // its port (within its read and write bounds once stopped). The claim
    // is an auto-reset event, so a wait that took it holds it, whatever
    // else woke meanwhile, and lets it go again on every way out.
    const HANDLE woken[] = {connection.claim->free.get(), connection.stopEvent.get()};
    if (connection.stopped || WaitForMultipleObjects(2, woken, FALSE, INFINITE) != WAIT_OBJECT_0) {
        return 0;  // nobody wants it any more: closed unconfigured, the record untouched
    }
    const ClaimHeld claimed(*connection.claim);
    if (connection.stopped) {
        return 0;  // the same, stopped while the claim came
    }
    TakeDevice(Port, device.release());
    if (!ConfigurePort(Port, connection.baudText)) {
        connection.Post(ConnectionEvent::kConfigureFailed);  // the port is closed again
        return 0;
    }
    connection.runningMs = GetTickCount64();
    connection.Post(ConnectionEvent::kOpened);
    if (WaitUnlessStopped(connection, connection.goEvent.get())) {
        Serve(connection);
    }
    ClosePort(Port);
    return 0;
}

bool SamePort(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

bool Ended(const scoped::Handle& thread) {
    return WaitForSingleObject(thread.get(), 0) == WAIT_OBJECT_0;
}

}  // namespace

ConnectionOwner::ConnectionOwner() : claim_(std::make_shared<PortClaim>()) {}

bool ConnectionOwner::Open(HWND notify, const std::string& name, const std::string& baudText) {
    if (current_) {
        return false;
    }
    auto connection = std::make_shared<Connection>();
    connection->claim = claim_;
    if (!connection->Made()) {
        return false;
    }
    connection->number = nextNumber_;
    connection->name = name;
    connection->baudText = baudText;
    connection->notify = notify;
    threads_.erase(std::remove_if(threads_.begin(), threads_.end(),
                                  [](const Started& started) { return Ended(started.thread); }),
                   threads_.end());
    for (const Started& started : threads_) {
        if (!SamePort(started.name, name)) {
            continue;
        }
        const HANDLE self = GetCurrentProcess();
        HANDLE earlier = nullptr;
        if (!DuplicateHandle(self, started.thread.get(), self, &earlier, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
            return false;  // without it the new connection could not wait for the old open
        }
        connection->samePortThreads.emplace_back(earlier);
    }
    auto* held = new (std::nothrow) std::shared_ptr<Connection>(connection);
    if (held == nullptr) {
        return false;
    }
    auto* thread = new TThread(1);
    HANDLE ours = nullptr;
    if (!thread->Start(&RunConnection, held, false, nullptr, 0, &ours)) {
        delete thread;  // no thread runs it, so nothing deletes it for us
        delete held;
        return false;
    }
    Thread = thread;  // for reference only: it deletes itself
    threads_.push_back({name, scoped::Handle(ours)});
    current_ = std::move(connection);
    going_ = false;
    ++nextNumber_;
    return true;
}

void ConnectionOwner::Go() {
    if (current_ && !going_) {
        going_ = true;
        SetEvent(current_->goEvent.get());
    }
}

void ConnectionOwner::Stop() {
    if (current_) {
        current_->Stop();
        current_.reset();
    }
}

void ConnectionOwner::Submit(std::vector<std::string> strings) {
    if (!current_) {
        return;  // not connected: nothing goes out
    }
    // While the open waits, commands wait for it: they go out once the
    // port runs, or not at all when it does not open or is closed.
    {
        const std::lock_guard<std::mutex> hold(current_->queueLock);
        current_->queue.push_back({std::move(strings), GetTickCount64()});
    }
    SetEvent(current_->queueEvent.get());
}

std::optional<ConnectionOwner::Outcome> ConnectionOwner::TakeOutcome(WPARAM wParam, LPARAM lParam) {
    if (!current_ || current_->number != static_cast<uint32_t>(lParam) || going_) {
        return std::nullopt;  // an open that nobody wants any more
    }
    const auto event = static_cast<ConnectionEvent>(wParam);
    Outcome outcome{event, current_->name, current_->error};
    if (event != ConnectionEvent::kOpened) {
        current_.reset();  // its thread has ended, or is ending, by itself
    }
    return outcome;
}

bool ConnectionOwner::ThreadsEnded() const {
    return std::all_of(threads_.begin(), threads_.end(),
                       [](const Started& started) { return Ended(started.thread); });
}

ConnectionOwner& Connections() {
    static ConnectionOwner& owner = *new ConnectionOwner();
    return owner;
}

}  // namespace zeltan
