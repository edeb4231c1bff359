#pragma once
// The port list, filled by probes that run off the window's thread.
//
// Why: a probe opens the port, and a radio port takes seconds to open (it
// pages its device inside CreateFile); a PC with a few of them would keep the
// window from appearing for as long. So a probe run has a thread of its own
// that goes through COM1 ... COM256 in order, each probe on a runner thread:
// a probe not back within kProbeWaitMs counts as a port that exists (only a
// device takes its time to answer), and its runner is left to finish alone
// (it closes what it opened and ends) while a new runner takes the next
// number. The run then posts the names it lists to the main window
// (kPortsProbed), which takes them over and merges them into the list.
//
// A run starts when the main window is created and again each time the
// operator drops the list down, so that an adapter plugged in after start
// is listed. The list never loses an entry while it is dropped down: names
// that a run no longer lists go only while it is closed.
//
// Main thread only, but for the run's own threads, which share nothing with
// it but the posted names.
#include <windows.h>

namespace zeltan {

// Posted to the main window when a run ends: lParam a std::vector<std::string>*
// of the names listed, in ascending order, which the window deletes.
inline constexpr UINT kPortsProbed = WM_APP + 3;
// How long one probe may take before its port counts as one that exists.
inline constexpr DWORD kProbeWaitMs = 300;

// Starts a run that reports to `notify`, unless one runs already.
void StartPortProbe(HWND notify);
// The names a run posted, into hPortCombo: new ones in their place, gone
// ones removed unless the list is dropped down. The first run's list, with
// nothing typed, selects its first entry.
void TakeProbedPorts(LPARAM names);
// The list was closed: names that the last run no longer listed go now.
void PortListClosed();

}  // namespace zeltan
