#pragma once
// TPort: the one serial port of the program and the operations on it.
//
// States: Closed (hPort invalid, running 0), Opened (hPort valid, running 0,
// after OpenPort), Running (hPort valid, running 1, after ConfigurePort).
// ClosePort leads from any state to Closed.
//
// Threads: every call here may wait on a driver (a radio port pages its
// device inside CreateFile for seconds; a write or a cancel waits as long as
// the driver takes), so none of them runs on the thread that serves the
// window. One connection thread at a time owns the record
// (app/connection_win32.h): it opens the device, then takes the record,
// configures, receives and closes; a sender thread of the same connection
// writes the operator's commands. The next connection's thread takes the
// record only once the previous one has closed it and let it go, so a handle
// value is never reused under a running transfer; an open still waiting
// holds only its own handle, never the record.
//
// SendString runs on both of those threads under a SendTurn: the sender's
// holds the line for all the commands it has queued, the receive loop's
// status poll for its one string and never waits for the line (while a
// command waits or sends, the poll is owed and tried again). So the bytes of
// one string never fall between the bytes of another, a poll never between
// a command's strings, and a waiting command gets the line as soon as the
// one poll write in progress ends. No transfer waits without end: a write is
// cancelled at its bound (serial/write_watch.h), the wait for a cancel has a
// bound of its own, and a transfer whose cancel never completes is abandoned
// to the driver with its buffer (never freed, never reused); lineCut then
// ends sending for the connection. lineCut is set and read under the turn,
// and reset by OpenPort, when no other thread sends.
// ReceiveByte runs on the connection thread only; the receive buffer is
// emptied by OpenPort and afterwards touched only by ReceiveByte.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "serial/write_watch.h"

namespace zeltan {

class TPort {
public:
    explicit TPort(HWND ownerWnd);
    TPort(const TPort&) = delete;
    TPort& operator=(const TPort&) = delete;

    DCB dcb;
    HWND hOwnerWnd;
    // Written by the connection thread (open, close), read at each transfer
    // by it and by the sender: an atomic, so that each sees either the old
    // handle or the new one.
    std::atomic<HANDLE> hPort;
    COMMTIMEOUTS timeouts;
    std::atomic<LONG> running;

    // Bytes that one read took from the driver's queue, handed out one per
    // ReceiveByte call (receiving thread only).
    static constexpr DWORD kReceiveBufferSize = 512;
    uint8_t receiveBuffer[kReceiveBufferSize];
    DWORD receiveCount;  // bytes held in receiveBuffer
    DWORD receiveNext;   // index of the next one to hand out
    // How ReceiveByte reads a streaming line, set by the receiving side: how
    // far apart its reads start (serial/read_pace.h; 0: each at once), and
    // whether an answer is awaited, which is read without waiting.
    uint32_t readSpacingUs;
    bool answerAwaited;
    uint64_t lastReadUs;  // when the last read started (receiving thread only)

    std::mutex sendLock;  // held by a SendTurn
    // Commands waiting for the line: the poll keeps off it meanwhile.
    std::atomic<int> commandsWaiting;
    // Status polls ("9+") that the operator's commands sent, counted before
    // each goes out; the receive loop takes them and awaits their answers as
    // it awaits its own.
    std::atomic<uint32_t> commandPolls;
    // The records, events and buffers of the transfers in progress: the
    // driver's until each ends (port_win32.cpp).
    struct Transfer;
    struct TransferDeleter {
        void operator()(Transfer* transfer) const;
    };
    using KeptTransfer = std::unique_ptr<Transfer, TransferDeleter>;
    KeptTransfer readTransfer;   // receiving thread
    KeptTransfer writeTransfer;  // under the turn
    // A write moved part of its string and no more: nothing more goes out on
    // this connection.
    bool lineCut;
    // The 1 ms timer asked for while Running (the connection thread only).
    bool fineTimer;
};

// The driver calls that the write path makes besides the transfer itself:
// what a pending write's queue count says, and the purge after a write that
// did not go out. Tests replace them to see what the path asks of a driver
// that Wine cannot imitate (a queue that drains slowly).
struct DriverCalls {
    BOOL(WINAPI* clearCommError)(HANDLE, LPDWORD, LPCOMSTAT);
    BOOL(WINAPI* purgeComm)(HANDLE, DWORD);
};
extern DriverCalls driverCalls;

// Whether "COMn" belongs in the port list: a device is behind the number
// (1 ... 256). It may wait as long as the device takes to open.
bool ProbeComPort(int n);
// Opens "\\.\" + name for overlapped I/O. On failure the port stays Closed
// and *error (when given) holds the reason; the caller shows the warning
// (OpenWarningText) on the window's thread.
bool OpenPort(TPort* port, std::string name, DWORD* error = nullptr);
// OpenPort in its two steps, for a caller that opens before it may touch the
// record: the device's handle (INVALID_HANDLE_VALUE on failure, *error the
// reason), which touches no record; then the record takes it (Opened).
HANDLE OpenDevice(const std::string& name, DWORD* error = nullptr);
void TakeDevice(TPort* port, HANDLE device);
// Queues, purge, break, 8N1 at the rate in baudText without flow control,
// and the 100 ms read time-out; then Running, with the 1 ms timer asked for
// until ClosePort. On any failure the port is
// closed again, silently.
bool ConfigurePort(TPort* port, std::string baudText);
// running = 0, then the handle is closed. Harmless on a Closed port.
void ClosePort(TPort* port);

// The right to send on the port: one sender at a time. A command's turn
// waits for the line, at most for the one poll write in progress (the poll
// keeps off the line while a command waits); a poll's turn never waits, and
// is refused while a command waits or sends.
class SendTurn {
public:
    enum Kind { kCommand, kPoll };
    SendTurn(TPort* port, Kind kind);
    explicit operator bool() const { return lock_.owns_lock(); }

private:
    std::unique_lock<std::mutex> lock_;
};

// Writes all of text (zero bytes included) in one write and waits for it,
// at most `bound` from the write's start; the caller holds `turn`. A write
// cancelled with nothing of it moved gives false, and the driver's output
// queue is emptied, so that none of it reaches the line later; so does any
// send once a write had cut its string (moved some of its bytes, not all),
// until OpenPort. True when the whole string went out; true on a Closed
// port without a write.
bool SendString(TPort* port, const SendTurn& turn, std::string_view text, WriteBound bound);
// The same with a turn of its own of the given kind.
bool SendString(TPort* port, std::string_view text, WriteBound bound = kStringBound,
                SendTurn::Kind kind = SendTurn::kCommand);
// One byte into *byte: true with a byte; false when none came within about
// the 100 ms read time-out (never sooner, so a loop over it cannot spin);
// true without reading, *byte unchanged, on a Closed port.
bool ReceiveByte(TPort* port, uint8_t* byte);

}  // namespace zeltan
