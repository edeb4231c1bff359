#pragma once
// TPort: the one serial port of the program and the operations on it.
//
// States: Closed (hPort invalid, running 0), Opened (hPort valid, running 0,
// after OpenPort), Running (hPort valid, running 1, after ConfigurePort).
// ClosePort leads from any state to Closed.
//
// Threads: OpenPort, ConfigurePort and ClosePort run on the main thread.
// While Running, the worker thread reads `running` before each receive and
// reads `hPort` once per transfer; ClosePort clears `running` before it
// closes the handle, and closing the handle ends a pending read at once. The
// owner of the worker (the app) lets the old worker end before it opens the
// port again or deletes the record, so a handle value is never reused under
// a running transfer.
//
// SendString runs on both threads under a SendTurn (sendLock), which an
// operator's command holds for all of its strings and the worker's status
// poll for its one: the bytes of one string never fall between the bytes of
// another, and a poll never between a command's strings. No transfer waits
// without end: a write is cancelled at its bound (serial/write_watch.h), so
// a sending thread comes back within it (why the bounds are what they are:
// port_win32.cpp). lineCut is set and read under sendLock, and reset by
// OpenPort, when no other thread sends.
// ReceiveByte runs on the receiving thread only; the receive buffer is
// emptied by OpenPort (no receiver exists then) and afterwards touched only
// by ReceiveByte.
#include <windows.h>

#include <atomic>
#include <cstdint>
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
    // Written by the main thread, read by the worker at each transfer: an
    // atomic, so that the worker sees either the old handle or the new one.
    std::atomic<HANDLE> hPort;
    COMMTIMEOUTS timeouts;
    std::atomic<LONG> running;

    // Bytes that one read took from the driver's queue, handed out one per
    // ReceiveByte call (receiving thread only).
    static constexpr DWORD kReceiveBufferSize = 512;
    uint8_t receiveBuffer[kReceiveBufferSize];
    DWORD receiveCount;  // bytes held in receiveBuffer
    DWORD receiveNext;   // index of the next one to hand out
    // How ReceiveByte reads a streaming line, set by the receiving side: the
    // pause that lets its bytes gather between reads (0: none), and whether
    // an answer is awaited, which is read without the pause.
    DWORD streamGapMs;
    bool answerAwaited;

    std::timed_mutex sendLock;  // held by a SendTurn
    // A write moved part of its string and no more: nothing more goes out on
    // this connection.
    bool lineCut;
    // The 1 ms timer asked for while Running (main thread only).
    bool fineTimer;
};

// Appends "COMn" to hPortCombo when a device is behind the number (1 ... 256).
void ProbeComPort(int n);
// Opens "\\.\" + name for overlapped I/O; on failure shows a warning box
// owned by port->hOwnerWnd and leaves the port Closed.
bool OpenPort(TPort* port, std::string name);
// Queues, purge, break, 8N1 at the rate in baudText without flow control,
// and the 100 ms read time-out; then Running, with the 1 ms timer asked for
// until ClosePort. On any failure the port is
// closed again, silently.
bool ConfigurePort(TPort* port, std::string baudText);
// running = 0, then the handle is closed. Harmless on a Closed port.
void ClosePort(TPort* port);

// The right to send on the port, held for one string or for all the strings
// of one command: one sender at a time. It waits up to waitMs for the other
// sender; false when the other sender kept the line that long.
class SendTurn {
public:
    SendTurn(TPort* port, DWORD waitMs);
    explicit operator bool() const { return lock_.owns_lock(); }

private:
    std::unique_lock<std::timed_mutex> lock_;
};

// Writes all of text (zero bytes included) in one write and waits for it,
// at most `bound` from the write's start; the caller holds `turn`. A write
// cancelled with nothing of it moved gives false, and the driver's output
// queue is emptied, so that none of it reaches the line later; so does any
// send once a write had cut its string (moved some of its bytes, not all),
// until OpenPort. True when the whole string went out; true on a Closed
// port without a write.
bool SendString(TPort* port, const SendTurn& turn, std::string_view text, WriteBound bound);
// The same with a turn of its own, waited for up to turnWaitMs.
bool SendString(TPort* port, std::string_view text, WriteBound bound = kStringBound,
                DWORD turnWaitMs = kCommandLineWaitMs);
// One byte into *byte: true with a byte; false when none came within about
// the 100 ms read time-out (never sooner, so a loop over it cannot spin);
// true without reading, *byte unchanged, on a Closed port.
bool ReceiveByte(TPort* port, uint8_t* byte);

}  // namespace zeltan
