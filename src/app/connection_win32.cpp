#include "app/connection_win32.h"

#include <atomic>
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

struct Connection {
    uint32_t number = 0;
    std::string name;
    std::string baudText;
    HWND notify = nullptr;
    scoped::Handle previousThread;  // ours to wait on and close, connection thread only

    scoped::Handle stopEvent{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    scoped::Handle goEvent{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    scoped::Handle queueEvent{CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<bool> stopped{false};
    std::atomic<uint32_t> error{0};

    std::mutex queueLock;
    std::deque<QueuedCommand> queue;

    bool Made() const { return stopEvent && goEvent && queueEvent; }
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
            if (SendQueuedCommand(*command, line) == CommandFate::kGivenUp) {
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

unsigned __stdcall RunConnection(void* held) {
    const std::unique_ptr<std::shared_ptr<Connection>> owned(
        static_cast<std::shared_ptr<Connection>*>(held));
    Connection& connection = **owned;
    if (connection.previousThread) {
        WaitForSingleObject(connection.previousThread.get(), INFINITE);
        connection.previousThread.reset();
    }
    if (connection.stopped) {
        return 0;
    }
    DWORD error = 0;
    // After the program's own probe of this port, if one holds it now.
    if (!OpenBesideProbe(connection.name, connection.stopEvent.get(),
                         [&] { return OpenPort(Port, connection.name, &error); })) {
        connection.error = error;
        connection.Post(ConnectionEvent::kOpenFailed);
        return 0;
    }
    if (connection.stopped) {
        ClosePort(Port);  // nobody wants it any more: not even configured
        return 0;
    }
    if (!ConfigurePort(Port, connection.baudText)) {
        connection.Post(ConnectionEvent::kConfigureFailed);
        return 0;
    }
    connection.Post(ConnectionEvent::kOpened);
    const HANDLE woken[] = {connection.goEvent.get(), connection.stopEvent.get()};
    if (WaitForMultipleObjects(2, woken, FALSE, INFINITE) == WAIT_OBJECT_0 && !connection.stopped) {
        Serve(connection);
    }
    ClosePort(Port);
    return 0;
}

}  // namespace

bool ConnectionOwner::Open(HWND notify, const std::string& name, const std::string& baudText) {
    if (current_) {
        return false;
    }
    auto connection = std::make_shared<Connection>();
    if (!connection->Made()) {
        return false;
    }
    connection->number = nextNumber_;
    connection->name = name;
    connection->baudText = baudText;
    connection->notify = notify;
    if (lastThread_) {
        const HANDLE self = GetCurrentProcess();
        HANDLE previous = nullptr;
        if (!DuplicateHandle(self, lastThread_.get(), self, &previous, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
            return false;  // without it the new connection could not wait for the old one
        }
        connection->previousThread.reset(previous);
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
    lastThread_.reset(ours);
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
    return !lastThread_ || WaitForSingleObject(lastThread_.get(), 0) == WAIT_OBJECT_0;
}

ConnectionOwner& Connections() {
    static ConnectionOwner& owner = *new ConnectionOwner();
    return owner;
}

}  // namespace zeltan
