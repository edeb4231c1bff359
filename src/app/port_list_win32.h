#pragma once
// The port list: filled at start by a probe that runs off the window's
// thread, and kept up to date from the system's list of serial ports.
//
// The probe at start opens COM1 ... COM256, the only way to find every port
// that answers. Why it runs off the window's thread: a radio port takes
// seconds to open (it pages its device inside CreateFile), and a PC with a
// few of them would keep the window from appearing for as long. So the run
// has a thread of its own that goes through the numbers in order, each
// probe on a runner thread: a probe not back within kProbeWaitMs counts as a
// port that exists (only a device takes its time to answer), and its runner
// is left to finish alone (it closes what it opened and ends) while a new
// runner takes the next number. The run then posts the names it lists to the
// main window (kPortsProbed), which adds them to the list.
//
// The re-probe, each time the operator drops the list down and whenever
// Windows announces that a device came or went (WM_DEVICECHANGE), opens no
// port: opening every port again would page every radio device again and
// reset a device that resets when its port opens. It reads the system's
// list (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, what Windows' own tools list),
// adds the ports not listed, and removes those that the system named once
// and names no more (serial/port_names.h says why no others), but never the
// port the program is connected or connecting to, and never while the list
// is dropped down: those go once it is closed. The text in the list's field
// stays as it is.
//
// An open by a connection never meets the probe's open of the same port
// (Windows opens a port for one caller only, and the connection would then
// warn of a port used by another program): it waits until the probe has
// closed that port (OpenBesideProbe), and the probe leaves alone a port that
// a connection is opening.
//
// Main thread only, but for the run's own threads, which share nothing with
// it but the posted names, and OpenBesideProbe, called by a connection's.
#include <windows.h>

#include <functional>
#include <string>

namespace zeltan {

// Posted to the main window when a run ends: lParam a std::vector<std::string>*
// of the names listed, in ascending order, which the window deletes.
inline constexpr UINT kPortsProbed = WM_APP + 3;
// How long one probe may take before its port counts as one that exists.
inline constexpr DWORD kProbeWaitMs = 300;

// The probe at start, which reports to `notify`; also the first look at
// the system's list, against which later looks tell the ports that went.
void StartPortProbe(HWND notify);
// The names the run posted, into hPortCombo, each in its place. The first
// run's list, with nothing typed, selects its first entry.
void TakeProbedPorts(LPARAM names);
// The operator drops the list down: the re-probe, before the list shows.
void PortListDropping();
// The list was closed: the removals owed since it dropped down are made.
void PortListClosed();
// WM_DEVICECHANGE: a port's arrival or removal, or devices changed, makes a
// re-probe.
void PortsChanged(WPARAM event, LPARAM data);

// Off the window's thread: waits until no probe of the program holds the
// port `name` (or until `stop` is set: then false, and `open` is not
// called), then calls `open` while no probe opens that port, and returns
// its result.
bool OpenBesideProbe(const std::string& name, HANDLE stop, const std::function<bool()>& open);

}  // namespace zeltan
