/*
 * Implements the commands of a line-based driver that tests a Windows program from outside. Each
 * command is looked up by its first word in a name-to-handler table and checked for a minimum
 * argument count. It then runs against the program's main window, found through the Session's
 * window class, which wait-window sets for later commands. Handlers find controls, send or post
 * window messages and capture pixels, and print their results as one-line key=value records on
 * stdout. A Failure thrown in a handler becomes one "error" line; otherwise "ok" follows. Blocking
 * sends go through a timed send that fails if the window does not answer, waits poll a condition
 * at a fixed interval, and expect reruns another handler with its output diverted through a shared
 * pointer.
 */
#include "commands_win32.h"

#include <windows.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

#include "base/controls.h"
#include "image_win32.h"
#include "text_win32.h"
#include "windows_win32.h"

namespace uidriver {

namespace {

// Limit for every synchronous send, and for the message box waits (its icon showing, its closing).
// A window slower than this fails the command instead of blocking the driver.
constexpr UINT kReplyTimeoutMs = 5000;
// Interval between checks in WaitFor, so a wait ends at most about this long after its condition
// comes true.
constexpr DWORD kPollMs = 50;

// A failed command: the message goes into the "error" line.
struct Failure {
    // Text that RunCommand places after "error COMMAND: ", or that expect keeps as the last
    // failure of its attempts.
    std::string message;
};

using Args = std::vector<std::string>;

// Where Line() goes while `expect` runs a command: its lines are held back
// until the command's last attempt.
std::vector<std::string>* held_lines = nullptr;

void Line(const std::string& text) {
    // While expect runs a command, its output is collected here instead of printed, so only the
    // final attempt's lines appear.
    if (held_lines != nullptr) {
        held_lines->push_back(text);
        return;
    }
    // Written without a flush; RunCommand flushes once the whole command has finished.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

std::string HexNumber(unsigned long long value, int digits) {
    char text[32];
    // Zero-padded to at least DIGITS hex digits after the prefix. Value 0x50 with 8 gives
    // "0x00000050", and with 1 gives "0x50"; a larger value simply takes more digits.
    std::snprintf(text, sizeof text, "0x%0*llx", digits, value);
    return text;
}

std::string Handle(HWND window) { return HexNumber(reinterpret_cast<UINT_PTR>(window), 1); }

long Number(const std::string& text) {
    char* end = nullptr;
    // Base 10 only, unlike the message numbers of post and send. The check below rejects empty
    // text and anything left after the digits, so "12ms" fails while "-5" passes.
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end) throw Failure{"not a number: " + text};
    return value;
}

LRESULT Send(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    DWORD_PTR result = 0;
    // SMTO_ABORTIFHUNG returns at once for a window the system considers hung. A zero return, for
    // that or for the timeout, becomes a Failure, so callers never see a result from an unanswered
    // message.
    if (!SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG, kReplyTimeoutMs,
                             &result)) {
        throw Failure{"window " + Handle(window) + " did not answer"};
    }
    return LRESULT(result);
}

// Polls CONDITION until it holds or TIMEOUT_MS pass.
bool WaitFor(const std::function<bool()>& condition, long timeout_ms) {
    DWORD start = GetTickCount();
    for (;;) {
        // The condition is checked before the clock, so even a timeout of 0 gives exactly one
        // check.
        if (condition()) return true;
        // Unsigned subtraction of tick counts stays right across the counter's wraparound. With a
        // timeout of 120, checks come at about 0, 50, 100 and 150 ms, and the wait gives up only
        // after the one at 150, so the last check can fall past the timeout.
        if (long(GetTickCount() - start) >= timeout_ms) return false;
        Sleep(kPollMs);
    }
}

HWND Main(const Session& session) {
    // Looked up afresh by every command, so a window that was recreated is found again. The
    // failure names the class currently in use.
    HWND main = FindMainWindow(session.window_class);
    if (!main) throw Failure{"no visible window of class " + session.window_class};
    return main;
}

HWND Child(const Session& session, const std::string& name) {
    std::string error;
    // ResolveChild fills ERROR with its own reason when the name (one of the forms listed in
    // CommandReference) does not resolve, and that reason becomes the command's message.
    HWND child = ResolveChild(Main(session), name, error);
    if (!child) throw Failure{error};
    return child;
}

HWND Target(const Session& session, const std::string& name) {
    // Only the literal word "window" selects the main window itself; any other name is resolved as
    // one of its children.
    return name == "window" ? Main(session) : Child(session, name);
}

void PrintText(HWND window) { Line("text " + TextFields("text", WindowText(window))); }

std::string WindowPid(HWND window) {
    DWORD pid = 0;
    // The returned thread id is ignored. If the call fills nothing, pid stays 0 and "0" is
    // printed.
    GetWindowThreadProcessId(window, &pid);
    return std::to_string(pid);
}

// Class names compare without case, so every window of the system button class counts, whatever
// its style: push buttons, radio buttons and group boxes as well as check boxes.
bool IsButton(HWND window) { return lstrcmpiA(ClassOf(window).c_str(), "button") == 0; }
bool IsCombo(HWND window) { return lstrcmpiA(ClassOf(window).c_str(), "combobox") == 0; }

void WaitWindow(Session& session, const Args& a) {
    // Set before the wait, so even when the wait fails, later commands use this class.
    session.window_class = a.at(0);
    HWND main = nullptr;
    // The lambda keeps the last window it found so that it can be printed below; the timeout is
    // the second argument in ms.
    if (!WaitFor([&] { return (main = FindMainWindow(session.window_class)) != nullptr; },
                 Number(a.at(1)))) {
        throw Failure{"no visible window of class " + session.window_class + " within " +
                      a.at(1) + " ms"};
    }
    Line("window hwnd=" + Handle(main) + " pid=" + WindowPid(main));
}

void Window(Session& session, const Args&) {
    HWND main = Main(session);
    RECT rect{}, client{}, desktop{};
    GetWindowRect(main, &rect);
    GetClientRect(main, &client);
    GetWindowRect(GetDesktopWindow(), &desktop);
    Line("window hwnd=" + Handle(main) + " class=" + ClassOf(main) + " " +
         TextFields("title", WindowText(main)) +
         " style=" + HexNumber(GetWindowLongA(main, GWL_STYLE) & 0xFFFFFFFFu, 8) +
         " exstyle=" + HexNumber(GetWindowLongA(main, GWL_EXSTYLE) & 0xFFFFFFFFu, 8) +
         " rect=" + RectText(rect) + " client=" + RectText(client) +
         " desktop=" + RectText(desktop) + " pid=" + WindowPid(main));
}

// The program's control table, one line per control.
void Layout(Session&, const Args&) {
    // Reads the table compiled into the driver, not live windows, so this command works without
    // any program window.
    for (const zeltan::ControlRow& row : zeltan::kControlTable) {
        // Rows hold x, y, width and height, while RECT wants right and bottom. A row at 10,20
        // sized 80x24 becomes {10,20,90,44}.
        const RECT rect = {row.x, row.y, row.x + row.w, row.y + row.h};
        // The index is the row's key plus one. A null caption prints as empty text, and a null
        // icon as "-".
        Line("control index=" + std::to_string(1 + static_cast<int>(row.key)) + " key=" +
             row.name + " class=" + row.className + " " +
             TextFields("text", row.caption != nullptr ? row.caption : "") +
             " id=" + std::to_string(row.id) + " style=" + HexNumber(row.style, 8) +
             " rect=" + RectText(rect) + " icon=" + (row.icon != nullptr ? row.icon : "-"));
    }
    Line("layout count=" + std::to_string(zeltan::kControlCount));
}

std::string ChildLine(HWND main, HWND child, size_t index) {
    // The rectangle is given relative to the main window through RectIn, so children can be
    // compared with the layout table.
    std::string line = "child index=" + std::to_string(index) + " hwnd=" + Handle(child) +
                       " class=" + ClassOf(child) + " " + TextFields("text", WindowText(child)) +
                       " id=" + std::to_string(GetDlgCtrlID(child)) +
                       " style=" + HexNumber(GetWindowLongA(child, GWL_STYLE) & 0xFFFFFFFFu, 8) +
                       " exstyle=" +
                       HexNumber(GetWindowLongA(child, GWL_EXSTYLE) & 0xFFFFFFFFu, 8) +
                       " rect=" + RectText(RectIn(child, main)) +
                       " enabled=" + std::to_string(IsWindowEnabled(child) ? 1 : 0) +
                       " visible=" + std::to_string(IsWindowVisible(child) ? 1 : 0);
    if (IsButton(child)) {
        // BM_GETCHECK gives 0, 1 or 2. icon is 1 when BM_GETIMAGE returns an icon handle for the
        // button.
        line += " check=" + std::to_string(Send(child, BM_GETCHECK));
        line += " icon=" + std::to_string(Send(child, BM_GETIMAGE, IMAGE_ICON) ? 1 : 0);
    }
    if (IsCombo(child)) {
        RECT dropped{};
        // The dropped list's rectangle arrives in screen coordinates. MapWindowPoints maps its two
        // corners from the screen (null) into the main window, so dropped uses the same frame as
        // rect.
        Send(child, CB_GETDROPPEDCONTROLRECT, 0, LPARAM(&dropped));
        MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&dropped), 2);
        line += " dropped=" + RectText(dropped);
    }
    return line;
}

void ListChildren(Session& session, const Args&) {
    HWND main = Main(session);
    std::vector<HWND> children = Children(main);
    // Indices follow the order Children returns, counted from 0, which is the order #INDEX names
    // refer to.
    for (size_t i = 0; i < children.size(); ++i) Line(ChildLine(main, children[i], i));
    Line("children count=" + std::to_string(children.size()));
}

// A check box that flips itself on a click (BS_AUTOCHECKBOX, BS_AUTO3STATE).
bool FlipsOnClick(HWND button) {
    if (!IsButton(button)) return false;
    // BS_TYPEMASK isolates the button-type bits, so other style flags do not hide the type.
    const LONG type = GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK;
    return type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE;
}

// BM_CLICK, handled within the call: the button's mouse-down and mouse-up,
// its own flip and the parent's BN_CLICKED all happen before it returns.
// Under a loaded machine Wine now and then drops the whole click on a check
// box (its state and the program's switch both stay as they were, seen in
// e2e.session): a check box whose state is the same after the call was
// clicked by nobody, so the click is given once more, and said. A program
// that flipped the state back itself would be clicked again and flip it
// back again, so no fault of its own is hidden.
void Click(Session& session, const Args& a) {
    HWND button = Child(session, a.at(0));
    const bool flips = FlipsOnClick(button);
    // The state is read only for self-flipping boxes; any other button gets exactly one click and
    // no check.
    const LRESULT before = flips ? Send(button, BM_GETCHECK) : 0;
    Send(button, BM_CLICK);
    // For example, an unchecked box reads 0 before; if it still reads 0 after, it gets a second
    // click. That second click's outcome is not checked again.
    if (flips && Send(button, BM_GETCHECK) == before) {
        Line("click-again reason=\"the first BM_CLICK changed nothing\"");
        Send(button, BM_CLICK);
    }
}

void ClickAsync(Session& session, const Args& a) {
    // Posted rather than sent, so the call returns at once and a click whose handler opens a modal
    // box does not hold the driver until Send times out. "ok" here means only that the click was
    // queued.
    if (!PostMessageW(Child(session, a.at(0)), BM_CLICK, 0, 0)) throw Failure{"post failed"};
}

void GetText(Session& session, const Args& a) { PrintText(Target(session, a.at(0))); }

void SetText(Session& session, const Args& a) {
    HWND child = Child(session, a.at(0));
    // Unescape turns \xHH into bytes, then the Windows-1251 text is decoded to UTF-16 for the wide
    // message.
    std::wstring text = FromCp1251(Unescape(a.at(1)));
    // Sent rather than posted, so the local buffer is used only while the call lasts. The text
    // printed afterwards is what the control holds, which need not equal what was sent.
    Send(child, WM_SETTEXT, 0, LPARAM(text.c_str()));
    PrintText(child);
}

void ComboItems(Session& session, const Args& a) {
    HWND combo = Child(session, a.at(0));
    LRESULT count = Send(combo, CB_GETCOUNT);
    // A negative count (CB_ERR) is taken to mean the window does not answer as a combo box.
    if (count < 0) throw Failure{a.at(0) + " is not a combo box"};
    for (LRESULT i = 0; i < count; ++i) {
        // The buffer is one longer than the reported length, to hold the terminator CB_GETLBTEXT
        // writes.
        std::wstring item(size_t(Send(combo, CB_GETLBTEXTLEN, i)) + 1, L'\0');
        LRESULT n = Send(combo, CB_GETLBTEXT, i, LPARAM(item.data()));
        // The returned length excludes the terminator; an error result leaves the item empty.
        item.resize(n > 0 ? size_t(n) : 0);
        Line("item index=" + std::to_string(i) + " " + TextFields("text", ToCp1251(item)));
    }
    Line("combo count=" + std::to_string(count) +
         " selected=" + std::to_string(Send(combo, CB_GETCURSEL)) + " " +
         TextFields("text", WindowText(combo)));
}

// Characters go where a keyboard would send them: to the focused edit. A
// combo box's own edit is its child; other controls take them themselves.
HWND TypingTarget(HWND control) {
    if (IsCombo(control)) {
        // Takes the first child of class "Edit". A combo without an edit (a drop-down list)
        // receives the characters itself.
        if (HWND edit = FindWindowExA(control, nullptr, "Edit", nullptr)) return edit;
    }
    return control;
}

void Type(Session& session, const Args& a) {
    HWND control = Child(session, a.at(0));
    HWND target = TypingTarget(control);
    // Sends one WM_CHAR per UTF-16 unit, each handled before the next. lParam 1 is a repeat count
    // of one.
    for (wchar_t c : FromCp1251(Unescape(a.at(1)))) Send(target, WM_CHAR, c, 1);
    // Prints the named control's text, the combo's and not its edit's, after all characters are
    // handled.
    PrintText(control);
}

void CheckState(Session& session, const Args& a) {
    // 0 means unchecked, 1 checked, 2 indeterminate.
    Line("check value=" + std::to_string(Send(Child(session, a.at(0)), BM_GETCHECK)));
}

void Enabled(Session& session, const Args& a) {
    Line("enabled value=" + std::to_string(IsWindowEnabled(Child(session, a.at(0))) ? 1 : 0));
}

Image CaptureOf(HWND window) {
    Image image = Capture(window);
    // An empty pixel list is how Capture reports that it could not read the window.
    if (image.pixels.empty()) throw Failure{"cannot read the pixels of " + Handle(window)};
    return image;
}

void CaptureCommand(Session& session, const Args& a) {
    Image image = CaptureOf(Target(session, a.at(0)));
    if (!WriteBmp(image, a.at(1))) throw Failure{"cannot write " + a.at(1)};
    Line("capture file=" + a.at(1) + " size=" + std::to_string(image.width) + "," +
         std::to_string(image.height));
}

// The main window as the screen shows it, with what lies over it: a dropped
// list of a combo box reaches below the window, so its rectangle counts too.
void CaptureScreenCommand(Session& session, const Args& a) {
    HWND main = Main(session);
    RECT rect{};
    GetWindowRect(main, &rect);
    for (HWND child : Children(main)) {
        COMBOBOXINFO info{};
        info.cbSize = sizeof info;
        // Only combos whose list is currently dropped, and for which the list window can be found,
        // widen the area.
        if (!IsCombo(child) || !Send(child, CB_GETDROPPEDSTATE) || !GetComboBoxInfo(child, &info)) {
            continue;
        }
        RECT list{};
        GetWindowRect(info.hwndList, &list);
        // Works in screen coordinates: a window 100,100-500,400 with a list 120,380-300,600 gives
        // 100,100-500,600.
        UnionRect(&rect, &rect, &list);
    }
    Image image = CaptureScreen(rect);
    if (image.pixels.empty()) throw Failure{"cannot read the screen"};
    if (!WriteBmp(image, a.at(0))) throw Failure{"cannot write " + a.at(0)};
    Line("capture file=" + a.at(0) + " size=" + std::to_string(image.width) + "," +
         std::to_string(image.height));
}

std::string Rgb(COLORREF c) {
    char text[8];
    // Six lowercase hex digits, red first. The buffer of 8 holds them with the terminator.
    std::snprintf(text, sizeof text, "%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

void Pixel(Session& session, const Args& a) {
    Image image = CaptureOf(Target(session, a.at(0)));
    long x = Number(a.at(1)), y = Number(a.at(2));
    // Coordinates count from the captured image's top-left; an image 200 wide accepts x from 0 to
    // 199.
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) throw Failure{"outside"};
    // The coordinates are echoed as typed, so "007" prints as 007.
    Line("pixel x=" + a.at(1) + " y=" + a.at(2) + " rgb=" + Rgb(image.At(x, y)));
}

void IconMatch(Session& session, const Args& a) {
    if (a.size() < 3) throw Failure{"usage: icon-match NAME EXE ICON..."};
    Image image = CaptureOf(Target(session, a[0]));
    // Loaded only for its resources.
    const zeltan::scoped::Module module(LoadLibraryExA(a[1].c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    // A file that cannot be loaded fails before any icon is looked at.
    if (!module) throw Failure{"cannot load " + a[1]};
    std::string best_name;
    Match best;
    // Starts high so that the first candidate not found becomes the nearest one.
    best.mismatches = 1 << 30;
    for (size_t i = 2; i < a.size(); ++i) {
        const zeltan::scoped::Icon icon(static_cast<HICON>(
            LoadImageA(module.get(), a[i].c_str(), IMAGE_ICON, 16, 16, 0)));
        if (!icon.get()) throw Failure{"no icon " + a[i] + " in " + a[1]};
        Match match = FindIcon(image, icon.get(), 16);
        // An icon drawn over another can look like it in part (L_ON within
        // L_OFF): of the exact matches the one with most opaque pixels counts.
        bool better = match.found ? !best.found || match.opaque > best.opaque
                                  : !best.found && match.mismatches < best.mismatches;
        // A found icon beats any icon not found. Among found icons, more opaque pixels win; among
        // those not found, fewer mismatches win; ties keep the earlier name. For example, A found
        // with 120 opaque pixels beats B found with 80, and C not found replaces neither.
        if (better) {
            best = match;
            best_name = a[i];
        }
    }
    // When none is found, the error names the nearest candidate so a failing test shows how close
    // it came.
    if (!best.found) {
        throw Failure{"none of the icons shows; nearest " + best_name + " with " +
                      std::to_string(best.mismatches) + " wrong pixels"};
    }
    Line("icon-match name=" + best_name + " x=" + std::to_string(best.x) +
         " y=" + std::to_string(best.y));
}

bool Uniform(const Image& image) {
    // Every pixel is compared with the first, so an empty image counts as uniform.
    for (COLORREF pixel : image.pixels) {
        if (pixel != image.pixels.front()) return false;
    }
    return true;
}

// The standard icon that the box's icon picture is nearest to, or "unknown".
// The box may draw its icon from another image size than LoadIcon gives, so
// the nearest one counts when it is clearly nearer than every other. A
// picture of one colour is no icon yet: the box has not painted it.
std::string MessageBoxIconOf(const Image& shown) {
    if (Uniform(shown)) return "unknown";
    struct Candidate {
        const char* name;
        LPCSTR id;
    };
    const Candidate candidates[] = {{"error", IDI_HAND},
                                    {"question", IDI_QUESTION},
                                    {"warning", IDI_EXCLAMATION},
                                    {"information", IDI_ASTERISK}};
    // Candidates are compared at the system's large-icon width.
    int size = GetSystemMetrics(SM_CXICON);
    const char* nearest = "unknown";
    int best = 1 << 30, second = 1 << 30;
    for (const Candidate& c : candidates) {
        Match match = FindIcon(shown, LoadIconA(nullptr, c.id), size, 40);
        // Candidates are tried in the table's order, and the first found returns at once.
        if (match.found) return c.name;
        // Tracks the smallest and second smallest mismatch counts.
        if (match.mismatches < best) {
            second = best;
            best = match.mismatches;
            nearest = c.name;
        } else if (match.mismatches < second) {
            second = match.mismatches;
        }
    }
    // The nearest icon counts only if its mismatches are under four fifths of the runner-up's.
    // Best 60 against second 100 gives 300 < 400, so it is accepted; best 90 gives 450, not under
    // 400, so the result is "unknown".
    return best * 5 < second * 4 ? nearest : "unknown";
}

// A box exists, and is visible, before it has painted its icon: the icon is
// read once it shows, within kReplyTimeoutMs.
std::string MessageBoxIcon(HWND icon_static) {
    std::string icon = "unknown";
    // Each attempt captures anew. A failed capture throws out of the wait at once instead of being
    // retried.
    if (!WaitFor([&] { return (icon = MessageBoxIconOf(CaptureOf(icon_static))) != "unknown"; },
                 kReplyTimeoutMs)) {
        throw Failure{"the message box's icon shows none of error, question, warning and "
                      "information within " + std::to_string(kReplyTimeoutMs) + " ms"};
    }
    return icon;
}

HWND WaitMessageBox(Session& session, long timeout_ms) {
    HWND main = FindMainWindow(session.window_class);
    DWORD pid = 0;
    // pid stays 0 when the main window is not found, and FindMessageBox is then given 0.
    if (main) GetWindowThreadProcessId(main, &pid);
    HWND box = nullptr;
    // A timeout of 0 gives a single look.
    if (!WaitFor([&] { return (box = FindMessageBox(pid)) != nullptr; }, timeout_ms)) {
        throw Failure{"no message box within " + std::to_string(timeout_ms) + " ms"};
    }
    return box;
}

void MessageBoxCommand(Session& session, const Args& a) {
    HWND box = WaitMessageBox(session, Number(a.at(0)));
    std::string text, icon = "none";
    int buttons = 0;
    for (HWND child : Children(box)) {
        std::string cls = ClassOf(child);
        if (IsButton(child)) {
            ++buttons;
            // Buttons are printed in child order as they are met, each before the final msgbox
            // line.
            Line("button id=" + std::to_string(GetDlgCtrlID(child)) + " " +
                 TextFields("text", WindowText(child)));
        } else if (lstrcmpiA(cls.c_str(), "static") == 0) {
            // The icon static waits until its picture is painted. Among the other statics, only
            // the first one's text is kept.
            if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
                icon = MessageBoxIcon(child);
            } else if (text.empty()) {
                text = WindowText(child);
            }
        }
    }
    // Captured once its icon shows, so that the picture is the painted box.
    if (a.size() > 1 && !WriteBmp(CaptureOf(box), a[1])) throw Failure{"cannot write " + a[1]};
    // icon stays "none" when the box has no icon static.
    Line("msgbox hwnd=" + Handle(box) + " " + TextFields("caption", WindowText(box)) + " " +
         TextFields("text", text) + " icon=" + icon + " buttons=" + std::to_string(buttons));
}

void PressInMessageBox(Session& session, int id) {
    // A timeout of 0 means the box must already be open.
    HWND box = WaitMessageBox(session, 0);
    HWND button = GetDlgItem(box, id);
    if (!button) throw Failure{"the message box has no button " + std::to_string(id)};
    // Posted so the driver is not blocked while the box closes. Success is judged by the box
    // window disappearing.
    PostMessageW(button, BM_CLICK, 0, 0);
    if (!WaitFor([&] { return !IsWindow(box); }, kReplyTimeoutMs)) {
        throw Failure{"the message box stayed open"};
    }
}

void MessageBoxOk(Session& session, const Args&) { PressInMessageBox(session, IDOK); }
void MessageBoxPress(Session& session, const Args& a) {
    PressInMessageBox(session, int(Number(a.at(0))));
}

// Posted and not awaited; wait-gone does the waiting.
void Close(Session& session, const Args&) { PostMessageW(Main(session), WM_CLOSE, 0, 0); }

void WaitGone(Session& session, const Args& a) {
    // Any window of the class, visible or not, is looked up once at the start. If none exists, the
    // wait succeeds at once, and a window created after this lookup is not watched.
    HWND main = FindWindowA(session.window_class.c_str(), nullptr);
    if (!WaitFor([&] { return !main || !IsWindow(main); }, Number(a.at(0)))) {
        throw Failure{"the window of class " + session.window_class + " is still there"};
    }
}

void SleepCommand(Session&, const Args& a) { Sleep(DWORD(Number(a.at(0)))); }

// How long a message sent to the main window waits until the main thread has
// handled it, as a click would: WM_NULL, COUNT times, one every MS.
void ProbeWait(Session& session, const Args& a) {
    HWND main = Main(session);
    const long count = Number(a.at(0));
    const long every = Number(a.at(1));
    // A count of at least 1 keeps the indexing below within the vector.
    if (count < 1 || every < 0) throw Failure{"usage: probe-wait COUNT MS"};
    LARGE_INTEGER frequency, before, after;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> waits;
    for (long i = 0; i < count; ++i) {
        QueryPerformanceCounter(&before);
        // WM_NULL does nothing itself, so the time measured is the wait until the main thread
        // handles a message. A send beyond kReplyTimeoutMs fails the whole probe.
        Send(main, WM_NULL);
        QueryPerformanceCounter(&after);
        // Counter ticks are converted to microseconds.
        waits.push_back(double(after.QuadPart - before.QuadPart) * 1e6 / double(frequency.QuadPart));
        // The pause follows every send, the last one included.
        if (every > 0) Sleep(DWORD(every));
    }
    // The worst wait's position in send order is taken before sorting; among equal waits, the
    // first counts.
    const long worstAt = long(std::max_element(waits.begin(), waits.end()) - waits.begin());
    std::sort(waits.begin(), waits.end());
    char line[200];
    // With count 10, median is waits[5] and p99 is waits[9], the worst; with count 1, all three
    // values are the single wait.
    std::snprintf(line, sizeof line,
                  "probe-wait count=%ld median_us=%.0f p99_us=%.0f worst_us=%.0f worst_at=%ld",
                  count, waits[waits.size() / 2], waits[waits.size() * 99 / 100], waits.back(),
                  worstAt);
    Line(line);
}

// The same WM_NULL, one every EVERY ms for MS ms: the worst wait over a
// stretch of time, such as an open that takes seconds.
void ProbeFor(Session& session, const Args& a) {
    HWND main = Main(session);
    const long span = Number(a.at(0));
    const long every = Number(a.at(1));
    // Even a span of 0 gives one probe, because the loop tests at its end.
    if (span < 0 || every < 0) throw Failure{"usage: probe-for MS EVERY_MS"};
    LARGE_INTEGER frequency, start, before, after;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    auto ms = [&](const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
        return double(to.QuadPart - from.QuadPart) * 1e3 / double(frequency.QuadPart);
    };
    std::vector<double> waits;
    double worstAtMs = 0;
    do {
        QueryPerformanceCounter(&before);
        Send(main, WM_NULL);
        QueryPerformanceCounter(&after);
        const double wait = ms(before, after);
        // Strictly greater, so a later equal wait keeps the earlier time. worst_at_ms runs from
        // the start to the beginning of that send.
        if (waits.empty() || wait > *std::max_element(waits.begin(), waits.end())) {
            worstAtMs = ms(start, before);
        }
        waits.push_back(wait);
        if (every > 0) Sleep(DWORD(every));
        // Re-read after the pause so the loop test counts sleeping time. MS 1000 with EVERY_MS 200
        // gives about five probes.
        QueryPerformanceCounter(&after);
    } while (ms(start, after) < double(span));
    std::sort(waits.begin(), waits.end());
    char line[200];
    std::snprintf(line, sizeof line,
                  "probe-for count=%zu median_us=%.0f worst_us=%.0f worst_at_ms=%.0f", waits.size(),
                  waits[waits.size() / 2] * 1e3, waits.back() * 1e3, worstAtMs);
    Line(line);
}

// Drops a combo box's list down (or, with 0, folds it up) as a click on its
// arrow does: the box tells its parent (CBN_DROPDOWN, CBN_CLOSEUP).
void Dropdown(Session& session, const Args& a) {
    HWND combo = Child(session, a.at(0));
    if (!IsCombo(combo)) throw Failure{a.at(0) + " is not a combo box"};
    // A missing second argument means 1, and any nonzero number shows the list.
    const long show = a.size() > 1 ? Number(a[1]) : 1;
    Send(combo, CB_SHOWDROPDOWN, show ? TRUE : FALSE);
    // Reports the state read back after the send, not the one asked for.
    Line("dropdown shown=" + std::to_string(Send(combo, CB_GETDROPPEDSTATE) ? 1 : 0));
}

// A message to the program's window as the system gives it: a device
// message, which Wine never sends for a port a test links. MSG a number in
// decimal or 0x hex, or WM_DEVICECHANGE; lParam can carry no pointer into
// the program.
struct Message {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

Message MessageOf(const Args& a) {
    const auto number = [](const std::string& text) {
        char* end = nullptr;
        // Base 0 accepts decimal, 0x hex and leading-zero octal: "16", "0x10" and "020" all give
        // 16.
        const unsigned long value = std::strtoul(text.c_str(), &end, 0);
        if (text.empty() || *end) throw Failure{"not a number: " + text};
        return value;
    };
    // Only this exact name is recognised; any other MSG must be a number.
    return {a.at(0) == "WM_DEVICECHANGE" ? UINT(WM_DEVICECHANGE) : UINT(number(a.at(0))),
            WPARAM(number(a.at(1))), LPARAM(number(a.at(2)))};
}

void Post(Session& session, const Args& a) {
    const Message m = MessageOf(a);
    // Returns before the window has handled the message, so no result exists to print.
    if (!PostMessageW(Main(session), m.message, m.wparam, m.lparam)) throw Failure{"post failed"};
}

void SendCommand(Session& session, const Args& a) {
    const Message m = MessageOf(a);
    // Send's reply limit applies, and the result prints as a signed number.
    Line("send result=" + std::to_string(Send(Main(session), m.message, m.wparam, m.lparam)));
}

struct Command {
    // Counts the words after the command name. Extra words are passed on, and most handlers ignore
    // them.
    size_t min_args;
    void (*run)(Session&, const Args&);
};

// Declared ahead because Expect looks commands up, while the table itself holds Expect.
const std::map<std::string, Command>& Commands();

// True when one of LINES has the field KEY=VALUE (as " KEY=VALUE" followed
// by a blank or the line's end).
bool HasField(const std::vector<std::string>& lines, const std::string& field) {
    for (const std::string& line : lines) {
        // Searches with a leading blank, so the line's first word is never matched. The loop
        // resumes just past each hit to find later occurrences.
        for (size_t at = line.find(" " + field); at != std::string::npos;
             at = line.find(" " + field, at + 1)) {
            const size_t end = at + 1 + field.size();
            // For field "check=1", " check=1" at the line's end matches, while " check=12" does
            // not, because '2' follows.
            if (end == line.size() || line[end] == ' ') return true;
        }
    }
    return false;
}

// Runs a command again until it answers with the field asked for: what the
// screen shows comes some time after the action that changes it.
void Expect(Session& session, const Args& a) {
    const long timeout_ms = Number(a.at(0));
    const std::string& field = a.at(1);
    if (field.find('=') == std::string::npos) throw Failure{"usage: expect MS KEY=VALUE COMMAND..."};
    auto found = Commands().find(a.at(2));
    // expect cannot run itself, since the one held_lines pointer would be taken over by the inner
    // run.
    if (found == Commands().end() || a[2] == "expect") throw Failure{"unknown command " + a[2]};
    const Args args(a.begin() + 3, a.end());
    // The same argument rule RunCommand applies.
    if (args.size() < found->second.min_args) throw Failure{"too few arguments"};
    std::vector<std::string> lines;
    std::string failed;
    const bool shown = WaitFor(
        [&] {
            // Each attempt starts empty, so only the last attempt's lines and failure survive.
            lines.clear();
            failed.clear();
            held_lines = &lines;
            try {
                // A Failure counts as "not yet", and the command is tried again until the time is
                // up.
                found->second.run(session, args);
            } catch (const Failure& failure) {
                failed = failure.message;
            }
            // Cleared before returning, so the lines printed below reach stdout.
            held_lines = nullptr;
            return failed.empty() && HasField(lines, field);
        },
        timeout_ms);
    // The last attempt's lines are printed whether or not the field appeared.
    for (const std::string& line : lines) Line(line);
    if (!shown) {
        throw Failure{a[2] + " did not answer " + field + " within " + a[0] + " ms" +
                      (failed.empty() ? "" : " (last: " + failed + ")")};
    }
}

const std::map<std::string, Command>& Commands() {
    // Built on the first call and shared afterwards; each name maps to its minimum argument count
    // and handler.
    static const std::map<std::string, Command> commands = {
        {"wait-window", {2, WaitWindow}},     {"window", {0, Window}},
        {"children", {0, ListChildren}},      {"click", {1, Click}},
        {"click-async", {1, ClickAsync}},     {"get-text", {1, GetText}},
        {"set-text", {2, SetText}},           {"combo-items", {1, ComboItems}},
        {"type", {2, Type}},                  {"check-state", {1, CheckState}},
        {"enabled", {1, Enabled}},            {"capture", {2, CaptureCommand}},
        {"pixel", {3, Pixel}},                {"icon-match", {3, IconMatch}},
        {"msgbox", {1, MessageBoxCommand}},   {"msgbox-ok", {0, MessageBoxOk}},
        {"msgbox-press", {1, MessageBoxPress}}, {"close", {0, Close}},
        {"wait-gone", {1, WaitGone}},         {"sleep", {1, SleepCommand}},
        {"layout", {0, Layout}},              {"probe-wait", {2, ProbeWait}},
        {"expect", {3, Expect}},              {"probe-for", {2, ProbeFor}},
        {"dropdown", {1, Dropdown}},          {"capture-screen", {1, CaptureScreenCommand}},
        {"post", {3, Post}},                  {"send", {3, SendCommand}},
    };
    return commands;
}

}  // namespace

bool RunCommand(Session& session, const std::vector<std::string>& words) {
    bool ok = false;
    try {
        auto found = Commands().find(words.at(0));
        if (found == Commands().end()) throw Failure{"unknown command " + words[0]};
        Args args(words.begin() + 1, words.end());
        if (args.size() < found->second.min_args) throw Failure{"too few arguments"};
        found->second.run(session, args);
        ok = true;
    } catch (const Failure& failure) {
        // Lines the handler printed before failing stay ahead of this error line.
        Line("error " + words.at(0) + ": " + failure.message);
    }
    if (ok) Line("ok");
    // Flushed after every command, so a reader of stdout gets each reply as soon as it is
    // complete.
    std::fflush(stdout);
    return ok;
}

const char* CommandReference() {
    // The help text, which must match the names, argument counts and output lines of the commands
    // above.
    return R"(Commands (CHILD is ID, CLASS:ID, #INDEX, the z-order index from 0, or
@KEY, a control's key in the program's table such as @OpenBtn;
TARGET is CHILD or the word window; TEXT may hold \xHH for a Windows-1251 byte):
  wait-window CLASS TIMEOUT_MS  wait until a window of CLASS is visible; later
                                commands use it (CLASS is ZELTAN until then)
                                -> window hwnd=H pid=N
  window                        -> window hwnd=H class=C title="T" title_hex=X
                                   style=0xS exstyle=0xS rect=R client=R desktop=R pid=N
  layout                        the program's control table, in creation order
                                -> control index=N key=K class=C text="T" text_hex=X id=N
                                   style=0xS rect=R icon=NAME|-   ... then: layout count=N
  children                      -> child index=N hwnd=H class=C text="T" text_hex=X id=N
                                   style=0xS exstyle=0xS rect=R enabled=0|1 visible=0|1
                                   [check=0|1|2 icon=0|1  (buttons)] [dropped=R  (combos)]
                                   ... then: children count=N
  click CHILD                   BM_CLICK, waits until the click is handled (a check box
                                whose state it left as it was is clicked once more:
                                -> click-again reason="...")
  click-async CHILD             BM_CLICK posted (for clicks that open a modal box)
  get-text TARGET               -> text text="T" text_hex=X
  set-text CHILD TEXT           WM_SETTEXT, then -> text ...
  type CHILD CHARS              one WM_CHAR per character, then -> text ...
  combo-items CHILD             -> item index=N text="T" text_hex=X  (each entry)
                                   combo count=N selected=N text="T" text_hex=X
  check-state CHILD             -> check value=0|1|2
  enabled CHILD                 -> enabled value=0|1
  capture TARGET FILE.bmp       24-bit BMP of the window as shown -> capture file=F size=W,H
  capture-screen FILE.bmp       the main window's rectangle as the screen shows it,
                                widened to a dropped list -> capture file=F size=W,H
  pixel TARGET X Y              X, Y from the window's top-left -> pixel x=X y=Y rgb=rrggbb
  icon-match TARGET EXE ICON... which of the named icons of EXE the window shows
                                -> icon-match name=ICON x=X y=Y
  msgbox TIMEOUT_MS [FILE.bmp]  wait for a message box of the window's process
                                (and capture it)
                                -> button id=N text="T" text_hex=X  (each button)
                                   msgbox hwnd=H caption="T" caption_hex=X text="T" text_hex=X
                                   icon=error|question|warning|information|none buttons=N
                                (fails if the icon shows none of these within 5000 ms)
  expect MS KEY=VALUE COMMAND ARGS...
                                run COMMAND again until one of its lines holds
                                KEY=VALUE (icon-match name=L_ON, pixel rgb=ff0000,
                                check value=1), at most MS; its last lines, then
                                ok or an error that names what was awaited
  msgbox-ok                     press OK in the message box and wait until it is gone
  msgbox-press ID               press the button ID in the message box
  close                         post WM_CLOSE to the window
  wait-gone TIMEOUT_MS          wait until the window no longer exists
  sleep MS
  probe-wait COUNT MS           send WM_NULL to the window COUNT times, one every MS,
                                timing each wait -> probe-wait count=N median_us=U
                                   p99_us=U worst_us=U
  probe-for MS EVERY_MS         the same, one every EVERY_MS until MS have passed
                                -> probe-for count=N median_us=U worst_us=U worst_at_ms=T
  dropdown CHILD [0|1]          CB_SHOWDROPDOWN: drop the combo box's list down (1,
                                the default) or fold it up (0), as its arrow does
                                -> dropdown shown=0|1
  post MSG WPARAM LPARAM        post MSG (a number, or WM_DEVICECHANGE) to the window,
                                as the system does: post WM_DEVICECHANGE 0x0007 0
                                is DBT_DEVNODES_CHANGED
  send MSG WPARAM LPARAM        the same sent: waits until the window has handled it
                                -> send result=N
R is x,y,w,h (children: in the window's client coordinates). Printable texts are
UTF-8 with '"', '\' and control bytes as \xHH. Every command ends with a line
"ok" or "error COMMAND: MESSAGE".
)";
}

}  // namespace uidriver
