#include "serial/port_win32.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "base/clock_win32.h"
#include "base/scoped_win32.h"
#include "serial/port_names.h"
#include "serial/read_pace.h"
#include "serial/write_watch.h"

namespace zeltan {
namespace {

constexpr DWORD kQueueSize = 512;
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
constexpr DWORD kReadTimeoutMs = 100;  // per requested byte
// A read ends by the line's read time-out; past it by this much, the driver
// is taken to have lost it.
constexpr DWORD kReadWatchdogSlackMs = 500;

// Writes have no time-out of their own: a line that stops taking bytes (a
// device that stopped reading or lost power, the far end of a virtual pair
// closed) would keep a write pending for ever, and the thread that sent it
// with it. So every write has a bound (serial/write_watch.h): cancelled when
// the line showed no progress for its quiet bound, and in any case at its
// cap, whatever the driver's queue count does. The wait for the cancel has a
// bound too (kCancelWaitMs): a driver that never completes it keeps the
// transfer's record, event and buffer (abandoned, never freed or reused, so
// it cannot write into memory that is something else by then), and the
// connection sends nothing more.
//
// None of this runs on the thread that serves the window. Opening a port
// may take seconds (a radio port pages its device inside CreateFile), and a
// write as long as the line takes; so a connection has a thread of its own
// that opens, configures, receives and closes, and a sender thread that
// writes the operator's commands in click order (app/connection_win32.h).
// The window only hands them over, and never waits for either.
//
// The numbers come from the lines a PC has. A healthy line completes the
// longest string, 15 bytes, in 16 ms at 9600 baud, and a USB adapter adds
// up to 16 ms; a slow but living link (a congested radio link) completes
// each write up to 200 ms late, and must lose nothing, also on a PC busy
// with other work: so a command's string gets 500 ms without progress. The
// receive loop's poll gets kPollBound (250 ms) and never waits for the line:
// while a command waits or sends, the poll is owed and tried again
// (ReplyLoop), so the reading never stops for a command's strings. A command
// waits for the line at most for one poll write.
//
// A line may also pause and come back (a radio link that retries, an adapter
// that stalls for a second). What is sent once it is back must arrive, so
// the port keeps no memory of a cancelled write that moved nothing: the next
// string is tried at once, and goes out as soon as the line takes bytes. A
// cancelled write may have left bytes in the driver's queue that it reports
// as unsent; the queue is emptied after every write that did not go out, so
// that a string reported lost never reaches the line late, ahead of the next
// click's. Only a write that moved some of its bytes but not all ends
// sending for the connection (lineCut): the controller would read the next
// strings as the rest of the cut one.

// How one overlapped ReadFile or WriteFile ended.
struct TransferEnd {
    enum Kind {
        kAtOnce,     // the call itself completed it
        kCompleted,  // it was pending and completed
        kFailed,     // refused at once, or completed with an error
        kCancelled,  // given up while pending: cancelled, nothing more moves
        kAbandoned,  // given up, and the driver never completed the cancel
    } kind;
    DWORD count;  // bytes moved (of a failed or cancelled one: as far as the driver says)
};

}  // namespace

// One transfer's record, event and bytes. From the call that starts a
// transfer until its end is seen, the driver may write into all three; so
// a port keeps one per direction and reuses it, and one whose cancel never
// completed is given up to the driver for good.
struct TPort::Transfer {
    OVERLAPPED overlapped{};
    scoped::Handle event{CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    uint8_t bytes[TPort::kReceiveBufferSize]{};
};

void TPort::TransferDeleter::operator()(Transfer* transfer) const { delete transfer; }

namespace {

TPort::Transfer* TransferOf(TPort::KeptTransfer& kept) {
    if (!kept) {
        kept.reset(new (std::nothrow) TPort::Transfer);
    }
    return kept && kept->event ? kept.get() : nullptr;
}

// Runs one overlapped ReadFile or WriteFile in the port's kept transfer.
// `start` issues the call with the record and the bytes; while it is
// pending, `nextWait` says how long to wait for it before asking again, and
// 0 gives it up. A transfer given up is cancelled, and the cancellation
// itself is waited for, at most kCancelWaitMs: when it never comes, the
// transfer is abandoned to the driver (kAbandoned). In every other case no
// transfer is left in progress when this returns.
template <class StartTransfer, class NextWait>
TransferEnd RunTransfer(HANDLE port, TPort::KeptTransfer& kept,
                        StartTransfer start, NextWait nextWait) {
    TPort::Transfer* const transfer = TransferOf(kept);
    if (transfer == nullptr) {
        return {TransferEnd::kFailed, 0};  // nothing could signal the end: start nothing
    }
    transfer->overlapped = OVERLAPPED{};
    transfer->overlapped.hEvent = transfer->event.get();
    ResetEvent(transfer->event.get());
    OVERLAPPED* const record = &transfer->overlapped;
    DWORD count = 0;
    if (start(record, transfer->bytes)) {
        GetOverlappedResult(port, record, &count, FALSE);
        return {TransferEnd::kAtOnce, count};
    }
    // The one place that reads the refusal: ERROR_IO_PENDING means the
    // transfer runs and must be waited for; anything else means it never
    // started, and nothing would ever signal its event.
    if (GetLastError() != ERROR_IO_PENDING) {
        return {TransferEnd::kFailed, 0};
    }
    for (DWORD waitMs = nextWait(); waitMs > 0; waitMs = nextWait()) {
        if (WaitForSingleObject(record->hEvent, waitMs) == WAIT_OBJECT_0) {
            // Under Wine a read that timed out ends with ERROR_TIMEOUT, on
            // Windows with success and 0 bytes: both come out as "no bytes".
            if (!GetOverlappedResult(port, record, &count, FALSE)) {
                if (GetLastError() == ERROR_IO_INCOMPLETE) {
                    continue;  // a signal without an end: wait on
                }
                return {TransferEnd::kFailed, count};
            }
            return {TransferEnd::kCompleted, count};
        }
    }
    CancelIoEx(port, record);
    if (WaitForSingleObject(record->hEvent, kCancelWaitMs) != WAIT_OBJECT_0 &&
        HasOverlappedIoCompleted(record) == FALSE) {
        (void)kept.release();  // the driver still has it: never freed, never reused
        return {TransferEnd::kAbandoned, 0};
    }
    // It may have completed between the wait and the cancel: then it counts.
    if (GetOverlappedResult(port, record, &count, FALSE)) {
        return {TransferEnd::kCompleted, count};
    }
    return {TransferEnd::kCancelled, count};
}

// The bytes one read brought; nothing when it failed. A read ends by the
// line's own read time-out; the bound only guards against a driver that
// never completes it.
std::optional<DWORD> ReadBytes(TPort* port, HANDLE h, DWORD size) {
    size = std::min(size, TPort::kReceiveBufferSize);
    const DWORD boundMs = kReadTimeoutMs * size + kReadWatchdogSlackMs;
    bool waited = false;
    const TransferEnd end = RunTransfer(
        h, port->readTransfer,
        [&](OVERLAPPED* record, uint8_t* bytes) { return ReadFile(h, bytes, size, nullptr, record); },
        [&]() -> DWORD { return std::exchange(waited, true) ? 0 : boundMs; });
    if (end.kind != TransferEnd::kAtOnce && end.kind != TransferEnd::kCompleted) {
        return std::nullopt;
    }
    const DWORD count = std::min(end.count, size);
    std::memcpy(port->receiveBuffer, port->readTransfer->bytes, count);
    return count;
}

// The driver's queues: cbInQue, the bytes received and waiting; cbOutQue,
// the bytes of writes not sent yet. Nothing when the driver would not say.
std::optional<COMSTAT> QueueStatus(HANDLE port) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!driverCalls.clearCommError(port, &errors, &status)) {
        return std::nullopt;
    }
    return status;
}

std::optional<uint32_t> OutQueue(HANDLE port) {
    const std::optional<COMSTAT> status = QueueStatus(port);
    return status ? std::optional<uint32_t>(status->cbOutQue) : std::nullopt;
}

// Lets the rest of one read time-out pass since `startedMs`: a read that
// fails at once (a pulled adapter fails every read so) must not turn the
// receive loop into a busy loop.
void PaceFailedRead(ULONGLONG startedMs) {
    const ULONGLONG elapsed = GetTickCount64() - startedMs;
    if (elapsed < kReadTimeoutMs) {
        clock::Pause(static_cast<DWORD>(kReadTimeoutMs - elapsed));
    }
}

DCB FreshLineSettings(uint32_t baudRate) {
    DCB settings;
    std::memset(&settings, 0, sizeof settings);  // every flag, limit and character 0; fBinary 0
    settings.DCBlength = sizeof settings;
    settings.BaudRate = baudRate;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    return settings;
}

// Steps of ConfigurePort that talk to the open port; false at the first
// failure.
bool ApplyLineSettings(TPort* port, const std::string& baudText) {
    const HANDLE h = port->hPort;
    if (!SetupComm(h, kQueueSize, kQueueSize) || !PurgeComm(h, kPurgeAll) ||
        !ClearCommBreak(h) || !GetCommState(h, &port->dcb)) {
        return false;
    }
    const std::optional<uint32_t> baudRate = ParseBaudRate(baudText);
    if (!baudRate) {
        return false;
    }
    DCB settings = FreshLineSettings(*baudRate);
    if (!SetCommState(h, &settings) || !GetCommTimeouts(h, &port->timeouts)) {
        return false;
    }
    port->timeouts.ReadIntervalTimeout = MAXDWORD;
    port->timeouts.ReadTotalTimeoutMultiplier = kReadTimeoutMs;
    port->timeouts.ReadTotalTimeoutConstant = 0;
    port->timeouts.WriteTotalTimeoutMultiplier = 0;
    port->timeouts.WriteTotalTimeoutConstant = 0;
    return SetCommTimeouts(h, &port->timeouts) != FALSE;
}

}  // namespace

DriverCalls driverCalls = {&ClearCommError, &PurgeComm};

TPort::TPort(HWND ownerWnd)
    : dcb{},
      hOwnerWnd(ownerWnd),
      hPort(INVALID_HANDLE_VALUE),
      timeouts{},
      running(0),
      receiveBuffer{},
      receiveCount(0),
      receiveNext(0),
      readSpacingUs(0),
      answerAwaited(false),
      lastReadUs(0),
      commandsWaiting(0),
      commandPolls(0),
      lineCut(false),
      fineTimer(false) {}

bool ProbeComPort(int n) {
    if (n < kFirstComPort || n > kLastComPort) {
        return false;
    }
    const std::string name = PortName(n);
    const HANDLE h = CreateFileA(DevicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    const bool opened = h != INVALID_HANDLE_VALUE;
    const DWORD error = opened ? 0 : GetLastError();
    if (opened) {
        CloseHandle(h);
    }
    return IsProbeListed(opened, error);
}

HANDLE OpenDevice(const std::string& name, DWORD* error) {
    const HANDLE h = CreateFileA(DevicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE && error != nullptr) {
        *error = GetLastError();
    }
    return h;
}

void TakeDevice(TPort* port, HANDLE device) {
    port->receiveCount = 0;
    port->receiveNext = 0;
    port->lineCut = false;
    port->commandPolls = 0;
    port->hPort = device;
}

bool OpenPort(TPort* port, std::string name, DWORD* error) {
    const HANDLE h = OpenDevice(name, error);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    TakeDevice(port, h);
    return true;
}

bool ConfigurePort(TPort* port, std::string baudText) {
    if (port->hPort == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (!ApplyLineSettings(port, baudText)) {
        CloseHandle(port->hPort.exchange(INVALID_HANDLE_VALUE));
        return false;
    }
    if (!port->fineTimer) {
        clock::AskFineTimer();
        port->fineTimer = true;
    }
    port->running = 1;
    return true;
}

void ClosePort(TPort* port) {
    port->running = 0;  // before the handle goes: the receiver tests it after each read
    const HANDLE h = port->hPort.exchange(INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
    }
    if (port->fineTimer) {
        clock::EndFineTimer();
        port->fineTimer = false;
    }
}

SendTurn::SendTurn(TPort* port, Kind kind) : lock_(port->sendLock, std::defer_lock) {
    if (kind == kPoll) {
        if (port->commandsWaiting == 0) {
            lock_.try_lock();
        }
        return;
    }
    ++port->commandsWaiting;
    lock_.lock();  // at most the one poll write in progress
    --port->commandsWaiting;
}

bool SendString(TPort* port, const SendTurn& turn, std::string_view text, WriteBound bound) {
    const HANDLE h = port->hPort;
    if (!turn) {
        return false;
    }
    if (h == INVALID_HANDLE_VALUE) {
        return true;
    }
    if (port->lineCut) {
        return false;  // a string was cut on this connection: the controller reads nothing whole now
    }
    if (text.size() > TPort::kReceiveBufferSize) {
        return false;  // no string of the wire is near this long
    }
    WriteWatch watch(GetTickCount64(), bound);
    const auto length = static_cast<DWORD>(text.size());
    const TransferEnd end = RunTransfer(
        h, port->writeTransfer,
        [&](OVERLAPPED* record, uint8_t* bytes) {
            std::memcpy(bytes, text.data(), length);
            return WriteFile(h, bytes, length, nullptr, record);
        },
        [&]() -> DWORD { return watch.Look(GetTickCount64(), OutQueue(h)); });
    const bool completed = end.kind == TransferEnd::kAtOnce || end.kind == TransferEnd::kCompleted;
    const WriteEnd result = end.kind == TransferEnd::kAbandoned
                                ? WriteEnd::kStringCut  // nobody knows what of it the driver will send
                                : ClassifyWrite(completed, end.count, length, watch.moved());
    if (result == WriteEnd::kSent) {
        return true;
    }
    // Whatever the driver still holds of it must never reach the line late.
    driverCalls.purgeComm(h, PURGE_TXABORT | PURGE_TXCLEAR);
    if (result == WriteEnd::kStringCut) {
        port->lineCut = true;
    }
    return false;
}

bool SendString(TPort* port, std::string_view text, WriteBound bound, SendTurn::Kind kind) {
    const SendTurn turn(port, kind);
    return SendString(port, turn, text, bound);
}

bool ReceiveByte(TPort* port, uint8_t* byte) {
    const HANDLE h = port->hPort;
    if (h == INVALID_HANDLE_VALUE) {
        return true;
    }
    if (port->receiveNext < port->receiveCount) {
        *byte = port->receiveBuffer[port->receiveNext++];
        return true;
    }
    const ULONGLONG started = GetTickCount64();
    // Bytes already queued come in one read, which ends at once (only this
    // thread takes from the queue, so the count cannot shrink before the
    // read); only on a quiet line does a one-byte read wait out the time-out.
    // While bytes keep coming (the last read brought some, but not a whole
    // buffer's worth, so none are known to wait), they are let gather for
    // one short gap and taken in one read: a read is several server calls
    // under Wine, and one per millisecond's chunk of a busy line costs more
    // than the whole rest of the loop. A line still quiet after the gap gets
    // the read that waits, so an idle line costs nothing more; a report
    // waits in the queue at most the gap.
    //
    // No gap while an answer is awaited: a controller answers its status
    // poll at once and is polled again as soon as the answer is read, so a
    // gap there would set the pace of the poll. And no gap is longer than
    // the gap asked for, whatever the platform's timer tick: the program
    // asks for a 1 ms timer while the port is open (ConfigurePort).
    const bool streaming = port->receiveCount > 0 && port->receiveCount < TPort::kReceiveBufferSize;
    if (streaming && port->readSpacingUs > 0 && !port->answerAwaited && port->running != 0) {
        // To the nearest millisecond: the reads start a spacing apart on
        // average, and none more than half a millisecond past it.
        const uint64_t waitUs = GatherUs(port->lastReadUs, clock::NowUs(), port->readSpacingUs);
        if (waitUs >= 500) {
            clock::Pause(static_cast<DWORD>((waitUs + 500) / 1000));
        }
    }
    port->lastReadUs = clock::NowUs();
    const std::optional<COMSTAT> status = QueueStatus(h);
    DWORD queued = status ? status->cbInQue : 0;
    queued = std::min(queued, TPort::kReceiveBufferSize);
    const std::optional<DWORD> count = ReadBytes(port, h, std::max<DWORD>(queued, 1));
    if (count && *count > 0) {
        port->receiveCount = *count;
        port->receiveNext = 1;
        *byte = port->receiveBuffer[0];
        return true;
    }
    port->receiveCount = 0;
    port->receiveNext = 0;
    PaceFailedRead(started);
    return false;
}

}  // namespace zeltan
