#include "serial/port_win32.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include "base/clock_win32.h"
#include "base/globals_win32.h"
#include "base/scoped_win32.h"
#include "serial/port_names.h"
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
// the line showed no progress for kStringBound.quietMs (250 ms), and in any
// case at its cap, whatever the driver's queue count does.
//
// The numbers come from the lines a PC has. A healthy line completes the
// longest string, 15 bytes, in 16 ms at 9600 baud, and a USB adapter adds
// up to 16 ms; a slow but living link (a congested radio link) completes
// each write up to 200 ms late, and must lose nothing: so the quiet bound is
// 250 ms, and it starts when the write does, after its sender has the line.
// The window must answer within a second of any click on any line: so one
// click's strings share kCommandBudgetMs (900 ms) from the moment it asks for
// the line, which covers the worker's poll finishing its write (at most
// kPollBound, 250 ms) and then a Записать's three strings on the slow link
// (3 x 200 ms); on a dead line the first string is cancelled and the command
// ends there (a command is never sent from the middle on). The worker's poll
// gets kPollBound without waiting for the line: while a command sends, the
// poll is owed and tried again (ReplyLoop), so the reading never stops for
// a command's strings, and a try costs the reading at most 250 ms.
//
// A line may also pause and come back (a radio link that retries, an adapter
// that stalls for a second). What is sent once it is back must arrive, so
// the port keeps no memory of a cancelled write that moved nothing: the next
// string is tried at once, and goes out as soon as the line takes bytes. A
// cancelled write may have left bytes in the driver's queue that it reports
// as unsent; the queue is emptied after every cancel, so that a string
// reported lost never reaches the line late, ahead of the next click's. Only
// a write that moved some of its bytes but not all ends sending for the
// connection (lineCut): the controller would read the next strings as the
// rest of the cut one.
//
// Sends are synchronous, under one lock, each string in one write. The other
// way, one writer thread per connection draining an ordered queue, would
// keep the window from ever waiting on the line; but it needs a third thread
// per connection, a queue that Close and teardown drain and cancel, and a
// rule for how late a queued click may still go out (a "turn left" sent
// seconds after the click moves a rotor nobody expects to move). The window
// waits at most the budget on any line, and commands that another program
// queued while the window waited run one per turn of the message loop
// (app/command_queue.h), so bounded synchronous sends meet every number with
// the threads the program has.

// How one overlapped ReadFile or WriteFile ended.
struct TransferEnd {
    enum Kind {
        kAtOnce,     // the call itself completed it
        kCompleted,  // it was pending and completed
        kFailed,     // refused at once, or completed with an error
        kCancelled,  // given up while pending: cancelled, nothing more moves
    } kind;
    DWORD count;  // bytes moved (of a failed or cancelled one: as far as the driver says)
};

// Runs one overlapped ReadFile or WriteFile. `start` issues the call with the
// transfer record; while it is pending, `nextWait` says how long to wait for
// it before asking again, and 0 gives it up. A transfer given up is
// cancelled, and the cancellation itself is waited for: no transfer is ever
// left in progress when this returns, so the buffer, the record and the
// event may all live on the caller's stack. (A driver completes a cancelled
// request at once; a closed port handle ends it as well.)
template <class StartTransfer, class NextWait>
TransferEnd RunTransfer(HANDLE port, StartTransfer start, NextWait nextWait) {
    // An unnamed auto-reset event of this transfer alone, closed on every path.
    const scoped::Handle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!event) {
        return {TransferEnd::kFailed, 0};  // nothing could signal the end: start nothing
    }
    OVERLAPPED transfer{};
    transfer.hEvent = event.get();
    DWORD count = 0;
    if (start(&transfer)) {
        GetOverlappedResult(port, &transfer, &count, FALSE);
        return {TransferEnd::kAtOnce, count};
    }
    // The one place that reads the refusal: ERROR_IO_PENDING means the
    // transfer runs and must be waited for; anything else means it never
    // started, and nothing would ever signal its event.
    if (GetLastError() != ERROR_IO_PENDING) {
        return {TransferEnd::kFailed, 0};
    }
    for (DWORD waitMs = nextWait(); waitMs > 0; waitMs = nextWait()) {
        if (WaitForSingleObject(event.get(), waitMs) == WAIT_OBJECT_0) {
            // Under Wine a read that timed out ends with ERROR_TIMEOUT, on
            // Windows with success and 0 bytes: both come out as "no bytes".
            if (!GetOverlappedResult(port, &transfer, &count, FALSE)) {
                return {TransferEnd::kFailed, count};
            }
            return {TransferEnd::kCompleted, count};
        }
    }
    CancelIoEx(port, &transfer);
    // It may have completed between the wait and the cancel: then it counts.
    if (GetOverlappedResult(port, &transfer, &count, TRUE)) {
        return {TransferEnd::kCompleted, count};
    }
    return {TransferEnd::kCancelled, count};
}

// The bytes one read brought; nothing when it failed. A read ends by the
// line's own read time-out; the bound only guards against a driver that
// never completes it.
std::optional<DWORD> ReadBytes(HANDLE port, uint8_t* into, DWORD size) {
    const DWORD boundMs = kReadTimeoutMs * size + kReadWatchdogSlackMs;
    bool waited = false;
    const TransferEnd end = RunTransfer(
        port, [&](OVERLAPPED* transfer) { return ReadFile(port, into, size, nullptr, transfer); },
        [&]() -> DWORD { return std::exchange(waited, true) ? 0 : boundMs; });
    if (end.kind == TransferEnd::kAtOnce || end.kind == TransferEnd::kCompleted) {
        return end.count;
    }
    return std::nullopt;
}

// The driver's queues: cbInQue, the bytes received and waiting; cbOutQue,
// the bytes of writes not sent yet. Nothing when the driver would not say.
std::optional<COMSTAT> QueueStatus(HANDLE port) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(port, &errors, &status)) {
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

TPort::TPort(HWND ownerWnd)
    : dcb{},
      hOwnerWnd(ownerWnd),
      hPort(INVALID_HANDLE_VALUE),
      timeouts{},
      running(0),
      receiveBuffer{},
      receiveCount(0),
      receiveNext(0),
      streamGapMs(0),
      answerAwaited(false),
      lineCut(false),
      fineTimer(false) {}

void ProbeComPort(int n) {
    if (n < kFirstComPort || n > kLastComPort) {
        return;
    }
    const std::string name = PortName(n);
    const HANDLE h = CreateFileA(DevicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    const bool opened = h != INVALID_HANDLE_VALUE;
    const DWORD error = opened ? 0 : GetLastError();
    if (opened) {
        CloseHandle(h);
    }
    if (IsProbeListed(opened, error)) {
        SendMessageA(hPortCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
}

bool OpenPort(TPort* port, std::string name) {
    const HANDLE h = CreateFileA(DevicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const std::string text = OpenWarningText(name, GetLastError());
        const std::string caption(kOpenWarningCaption);
        MessageBoxA(port->hOwnerWnd, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
        return false;
    }
    port->receiveCount = 0;
    port->receiveNext = 0;
    port->lineCut = false;
    port->hPort = h;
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

SendTurn::SendTurn(TPort* port, DWORD waitMs)
    : lock_(port->sendLock, std::chrono::milliseconds(waitMs)) {}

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
    WriteWatch watch(GetTickCount64(), bound);
    const auto length = static_cast<DWORD>(text.size());
    const TransferEnd end = RunTransfer(
        h, [&](OVERLAPPED* transfer) { return WriteFile(h, text.data(), length, nullptr, transfer); },
        [&]() -> DWORD { return watch.Look(GetTickCount64(), OutQueue(h)); });
    const bool completed = end.kind == TransferEnd::kAtOnce || end.kind == TransferEnd::kCompleted;
    const WriteEnd result = ClassifyWrite(completed, end.count, length, watch.moved());
    if (result == WriteEnd::kSent) {
        return true;
    }
    // Whatever the driver still holds of it must never reach the line late.
    PurgeComm(h, PURGE_TXABORT | PURGE_TXCLEAR);
    if (result == WriteEnd::kStringCut) {
        port->lineCut = true;
    }
    return false;
}

bool SendString(TPort* port, std::string_view text, WriteBound bound, DWORD turnWaitMs) {
    const SendTurn turn(port, turnWaitMs);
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
    if (streaming && port->streamGapMs > 0 && !port->answerAwaited && port->running != 0) {
        clock::Pause(port->streamGapMs);
    }
    const std::optional<COMSTAT> status = QueueStatus(h);
    DWORD queued = status ? status->cbInQue : 0;
    queued = std::min(queued, TPort::kReceiveBufferSize);
    const std::optional<DWORD> count = ReadBytes(h, port->receiveBuffer, std::max<DWORD>(queued, 1));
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
