#pragma once
// The parts of the serial port's operations that need no platform: the names
// and device paths of the ports, which probe results put a port in the list,
// how the list takes in the system's list of ports, the texts of the warning
// shown when a port does not open, and reading the baud rate from the baud
// list's text. The Win32 shells (port_win32, app/port_list_win32) call these
// with what the platform said and never decide anything themselves.
//
// The warning texts are Windows-1251 bytes, as MessageBoxA shows them.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zeltan {

// Ports probed at start: COM1 ... COM256.
inline constexpr int kFirstComPort = 1;
inline constexpr int kLastComPort = 256;

// Win32 error codes the decisions below are made on (the values of
// ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED and ERROR_GEN_FAILURE).
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorGenFailure = 31;

// "COM" and n in decimal ("COM3", "COM12").
std::string PortName(int n);

// The number of a port name as the probe forms it, "COM" (in any case) and
// the number in decimal without leading zeros, from kFirstComPort to
// kLastComPort; nothing for any other text. Windows takes "com3" for COM3.
std::optional<int> ComNumber(std::string_view name);

// "\\.\" followed by the name, unchanged: the path CreateFileA opens.
std::string DevicePath(std::string_view name);

// Whether a probed port belongs in the port list, given how its open ended:
// one that opened, or one that exists but is held by another program (access
// denied) or does not work (general failure). Any other failure means there
// is no device behind the number.
bool IsProbeListed(bool opened, uint32_t error);

// The port list after a look at the ports: `listed` (its entries now, in
// their order) with every name of `found` that it lacks, each put before
// the first entry of a higher number (the list stays in ascending order),
// and without the names of `gone`, but for `keep` (the port that the
// program is connected to, or connecting to).
std::vector<std::string> MergePortNames(const std::vector<std::string>& listed,
                                        const std::vector<std::string>& found,
                                        const std::set<std::string>& gone, std::string_view keep);

// The system's list of serial ports (on Windows, the data of the values
// under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, one per port) as the re-probe
// reads it again and again. Why a port is removed only once that list has
// named it: some drivers of virtual ports never enter their ports there, and
// the probe at start lists them anyway; they stay listed.
class SystemPortList {
public:
    // A new reading: the names as the system gives them. Those that are not
    // port names as ComNumber takes them are left out; the others are
    // written as the probe writes them ("com3": "COM3").
    void Read(const std::vector<std::string>& data);
    // The ports of the last reading, in ascending order.
    const std::vector<std::string>& Found() const { return found_; }
    // The ports that some earlier reading named and the last one does not.
    std::set<std::string> Gone() const;

private:
    std::vector<std::string> found_;
    std::set<std::string> named_;  // by any reading so far
};

// The warning text for a port that failed to open with the given error.
std::string OpenWarningText(std::string_view name, uint32_t error);

// The caption of that warning ("Предупреждение").
inline constexpr std::string_view kOpenWarningCaption =
    "\xCF\xF0\xE5\xE4\xF3\xEF\xF0\xE5\xE6\xE4\xE5\xED\xE8\xE5";

// The baud rate in text as a formatted stream reads a decimal integer
// (leading blanks skipped, an optional sign, digits up to the first other
// character), or nothing when that yields no number or one that is not a
// positive rate of at most 32 bits. The port is never set to a rate that the
// text did not give.
std::optional<uint32_t> ParseBaudRate(std::string_view text);

}  // namespace zeltan
