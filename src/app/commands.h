#pragma once
// The operator's commands: what each button of the main window does. They run
// on the main thread and never wait: the port is opened and written by the
// connection's own threads, and what became of an open comes back to
// HandleConnectionEvent. The logic is portable; everything it needs from the
// platform (the controls, the connection, the message boxes) comes through
// CommandPlatform, which the Win32 shell implements over the real window and
// connection and tests implement with recorders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/ui_actions.h"

namespace zeltan {

class CommandPlatform : public virtual UiActions {
public:
    // The control's text, cut to count - 1 bytes.
    virtual std::string GetText(Control control, int count) = 0;
    virtual void Enable(Control control, bool enabled) = 0;
    // BM_GETCHECK: 0 unchecked, 1 checked, anything else is left alone.
    virtual int GetCheck(Control button) = 0;
    virtual void ShowAbout(const std::string& caption, const std::string& text) = 0;

    virtual void ShowWarning(const std::string& caption, const std::string& text) = 0;

    // The connection. None of these waits: the port is opened, configured,
    // written and closed by threads of the connection's own.
    // StartOpen hands the port and baud texts to a new connection, whose
    // outcome comes back later to HandleConnectionEvent; false when none
    // could be started (one is already connecting or connected, or no
    // thread could be made).
    virtual bool StartOpen(const std::string& name, const std::string& baudText) = 0;
    // Starts receiving and sending on the connection that has just opened.
    virtual void Go() = 0;
    // Ends the connection, or the open still waiting, at once; a port that
    // opens after this is closed again by its own thread.
    virtual void StopConnection() = 0;
    // Hands one command's strings to the connection, to go out whole and in
    // click order once it runs (also when clicked while it connects);
    // nothing goes out when there is no connection.
    virtual void Submit(std::vector<std::string> strings) = 0;
};

// A command handed to the connection: its strings, and when it was clicked.
struct QueuedCommand {
    std::vector<std::string> strings;
    uint64_t clickMs;
};

// The line as the connection's sender writes commands on it.
class CommandLine {
public:
    virtual ~CommandLine() = default;
    // A steady clock in milliseconds.
    virtual uint64_t NowMs() = 0;
    // One string, whole, within a command string's bound; false when it did
    // not go out.
    virtual bool Send(std::string_view text) = 0;
};

// What became of a queued command.
enum class CommandFate {
    kSent,      // every string went out
    kTooLate,   // not begun: it could no longer begin in time
    kGivenUp,   // a string did not go out (the line took none of it, or was
                // cut), and none after it was tried
};

// Sends one queued command: nothing once it is no longer in time (a command
// never starts so late that it surprises the operator), else its strings in
// order and none after one that did not go out. Its start limit counts from
// its click, or from runningMs, when the port began to run, for a command
// clicked while the port opened: however long the open took, such a click
// goes out once connected.
CommandFate SendQueuedCommand(const QueuedCommand& command, CommandLine& line, uint64_t runningMs);

// Runs the command of a control id; ids that are no command do nothing.
void HandleCommand(int id, CommandPlatform& platform, const Records& records);

// What became of the open that the window started, as its connection
// reports it: error is the open's failure code.
enum class ConnectionEvent { kOpened, kOpenFailed, kConfigureFailed };
void HandleConnectionEvent(ConnectionEvent event, const std::string& portName, uint32_t error,
                           CommandPlatform& platform, const Records& records);

// Открыть's caption while the open waits: "Подключение…" (Windows-1251).
extern const char* const kConnectingCaption;

// A field's number: optional blanks, one optional sign, the digits up to
// the first other character; no digits give 0. Digit strings beyond the
// signed 32-bit range saturate at its limits.
int32_t ReadEditInt(std::string_view text);

// The text of the About box.
extern const char* const kAboutCaption;
extern const char* const kAboutText;

}  // namespace zeltan
