#pragma once
// One connection to the controller, from the click on Открыть to its end,
// and the threads that own the port meanwhile.
//
// Why it is built so: every call on a port may wait on its driver. A radio
// port pages its device inside CreateFile for seconds, a write waits as long
// as the line takes its bytes, a cancel as long as the driver takes to end
// the write. A window that made any of these calls would stop answering for
// as long; so the window's thread makes none of them, and waits for none of
// the threads that do.
//
// Threads, and what each owns:
// - The window's thread (ConnectionOwner, main thread only) makes a
//   Connection for each Открыть, stops it at Закрыть or at teardown, hands
//   it the operator's commands, and learns what became of the open from a
//   message posted to the main window (kConnectionOutcome). An outcome of a
//   connection it no longer holds is dropped.
// - The connection thread (a self-deleting TThread, kept in `Thread` for
//   reference) waits until the program's own probe of the same port, if
//   one holds it, has closed it (OpenBesideProbe, app/port_list_win32.h),
//   opens its device into a handle of its own, and only then
//   claims the port record `Port` (PortClaim: one connection at a time,
//   from taking the handle until it has closed the port). So an open that
//   waits for seconds holds nothing the next connection uses: after
//   Закрыть it finishes on its own thread, closes what it opened and posts
//   nothing, and an Открыть of another port opens at once beside it. An
//   Открыть of the same port first waits for the earlier connections to
//   that port to end (a port opens once; the window says «Подключение…»
//   meanwhile). Claimed, the thread configures the port, notes when it
//   began to run, posts the outcome and waits for Go or Stop. After Go it
//   starts the sender and runs the receive loop until Stop, ends the
//   sender, closes the port and lets the claim go. A failed configure
//   closes the port, lets the claim go and ends the connection.
// - The sender thread writes the queued commands in click order, under one
//   SendTurn for all that are queued, and ends at Stop; the connection
//   thread waits for it before it closes the port. A command that did not
//   go out takes the commands queued behind it along: on a line that takes
//   nothing no backlog builds up to go out seconds late.
// Shared, in the Connection that each of them holds: the stop flag and
// event (set by the window, once), the go event, the open's error code
// (written before the outcome is posted), when the port began to run
// (written before the outcome; the sender counts a command's start limit
// from it for a click while the port opened), and the command queue under
// its own lock, which nobody holds across a call that may wait.
//
// Nothing waits without end for the port: the claim's holder lets it go
// within its read and write bounds once stopped, and every transfer, cancel
// included, has a bound (serial/port_win32.cpp). An Открыть of the same port
// waits as long as the earlier open takes (the driver would hold or refuse a
// second open meanwhile); a connection stopped while it waits, for that or
// for the claim, ends at once. At teardown the window stops the connection
// and goes on; the records the receive loop writes are released only if no
// connection thread is left, an open left waiting included (otherwise they
// end with the process).
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "base/scoped_win32.h"

namespace zeltan {

struct Connection;
struct PortClaim;

// Posted to the main window by a connection thread: wParam the
// ConnectionEvent, lParam the connection's number.
inline constexpr UINT kConnectionOutcome = WM_APP + 2;

class ConnectionOwner {
public:
    ConnectionOwner();
    // A new connection that opens name and configures it at baudText,
    // reporting to `notify`. False while one is connecting or connected,
    // and when no thread could be started.
    bool Open(HWND notify, const std::string& name, const std::string& baudText);
    // Receiving and sending start on the connection that has opened.
    void Go();
    // The connection, or its open, ends; returns at once.
    void Stop();
    // One command's strings, to go out whole and in click order once the
    // connection runs (also when clicked while it connects); dropped when
    // there is no connection.
    void Submit(std::vector<std::string> strings);

    struct Outcome {
        ConnectionEvent event;
        std::string portName;
        uint32_t error;
    };
    // The outcome a kConnectionOutcome message carries, when it is the
    // current connection's (a failed open ends it).
    std::optional<Outcome> TakeOutcome(WPARAM wParam, LPARAM lParam);

    // True once every connection thread has ended, an open left waiting
    // included (never waits).
    bool ThreadsEnded() const;

private:
    std::shared_ptr<Connection> current_;
    bool going_ = false;
    // Every connection thread not known to have ended, with its port's name.
    struct Started {
        std::string name;
        scoped::Handle thread;
    };
    std::vector<Started> threads_;
    std::shared_ptr<PortClaim> claim_;  // the record's claim, which every connection shares
    uint32_t nextNumber_ = 1;
};

// The one owner of the program's connections. It is never destroyed: a
// connection thread may outlive teardown while the process ends.
ConnectionOwner& Connections();

}  // namespace zeltan
