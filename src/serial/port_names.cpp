/*
 * Reads and forms "COMn" names, builds the port list from probe results and the system's list, and
 * produces the texts and values used when opening a port. ComNumber is the single parser that
 * every other step relies on: MergePortNames uses it to order and match names, and SystemPortList
 * uses it to normalise what the system reports. The list's named_ set only grows across readings,
 * so Gone reports a port only after some reading has named it.
 */
#include "serial/port_names.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <locale>
#include <sstream>

namespace zeltan {
namespace {

// " — неверный идентификатор COM-порта."
constexpr std::string_view kUnknownPortSuffix =
    " \x97 \xED\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xE8\xE4\xE5\xED\xF2\xE8\xF4\xE8\xEA\xE0\xF2\xEE\xF0 "
    "COM-\xEF\xEE\xF0\xF2\xE0.";
// "Порт "
constexpr std::string_view kBusyPortPrefix = "\xCF\xEE\xF0\xF2 ";
// " недоступен.\n\nВозможно, порт используется другой программой."
constexpr std::string_view kBusyPortSuffix =
    " \xED\xE5\xE4\xEE\xF1\xF2\xF3\xEF\xE5\xED.\n\n"
    "\xC2\xEE\xE7\xEC\xEE\xE6\xED\xEE, \xEF\xEE\xF0\xF2 "
    "\xE8\xF1\xEF\xEE\xEB\xFC\xE7\xF3\xE5\xF2\xF1\xFF \xE4\xF0\xF3\xE3\xEE\xE9 "
    "\xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xEE\xE9.";

}  // namespace

std::string PortName(int n) { return "COM" + std::to_string(n); }

std::optional<int> ComNumber(std::string_view name) {
    // Four to six characters covers "COM1" to "COM256". A name like "COM999" passes this check and
    // is refused by the range check below.
    if (name.size() < 4 || name.size() > 6) {
        return std::nullopt;
    }
    for (size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) {
            return std::nullopt;
        }
    }
    // A leading zero is refused, and this also rejects "COM0".
    if (name[3] == '0') {
        return std::nullopt;  // "COM03" names no port that the probe lists
    }
    int n = 0;
    for (const char c : name.substr(3)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // There are at most three digits here, so n stays at or below 999 and cannot overflow.
        n = n * 10 + (c - '0');
    }
    if (n < kFirstComPort || n > kLastComPort) {
        return std::nullopt;
    }
    return n;
}

std::vector<std::string> MergePortNames(const std::vector<std::string>& listed,
                                        const std::vector<std::string>& found,
                                        const std::set<std::string>& gone, std::string_view keep) {
    const std::optional<int> kept = ComNumber(keep);
    const auto isKept = [&](const std::string& name) {
        // A name is kept if it matches exactly or has the same number, so keep "com3" also keeps
        // "COM3".
        return name == keep || (kept && ComNumber(name) == kept);
    };
    std::vector<std::string> merged;
    for (const std::string& name : listed) {
        if (gone.count(name) == 0 || isKept(name)) {
            merged.push_back(name);
        }
    }
    // Names ComNumber refuses count as 0. For example, with merged {COM1, COM5}, found COM3 goes
    // in before COM5.
    const auto numberOf = [](const std::string& name) { return ComNumber(name).value_or(0); };
    for (const std::string& name : found) {
        // A name already in the list is not added twice.
        if (std::find(merged.begin(), merged.end(), name) != merged.end()) {
            continue;
        }
        const auto at = std::find_if(merged.begin(), merged.end(), [&](const std::string& other) {
            return numberOf(other) > numberOf(name);
        });
        merged.insert(at, name);
    }
    return merged;
}

void SystemPortList::Read(const std::vector<std::string>& data) {
    // The set removes duplicates and sorts numerically, so "com3" and "COM3" give one entry and
    // COM10 comes after COM9.
    std::set<int> numbers;
    for (const std::string& name : data) {
        if (const std::optional<int> n = ComNumber(name)) {
            numbers.insert(*n);
        }
    }
    found_.clear();
    for (const int n : numbers) {
        found_.push_back(PortName(n));
        named_.insert(PortName(n));
    }
}

std::set<std::string> SystemPortList::Gone() const {
    std::set<std::string> gone = named_;
    for (const std::string& name : found_) {
        gone.erase(name);
    }
    return gone;
}

std::string DevicePath(std::string_view name) { return "\\\\.\\" + std::string(name); }

bool IsProbeListed(bool opened, uint32_t error) {
    return opened || error == kErrorAccessDenied || error == kErrorGenFailure;
}

std::string OpenWarningText(std::string_view name, uint32_t error) {
    std::string text;
    if (error == kErrorFileNotFound) {
        text.append(name).append(kUnknownPortSuffix);
    } else {
        text.append(kBusyPortPrefix).append(name).append(kBusyPortSuffix);
    }
    return text;
}

std::optional<uint32_t> ParseBaudRate(std::string_view text) {
    std::istringstream in{std::string(text)};
    // The classic locale means a global locale set elsewhere cannot change how the digits are
    // read.
    in.imbue(std::locale::classic());
    long long rate = 0;
    if (!(in >> rate)) {
        return std::nullopt;  // no number, or one beyond long long
    }
    // For example, "0" and "-9600" give nothing, while "9600 baud" gives 9600.
    if (rate <= 0 || rate > static_cast<long long>(std::numeric_limits<uint32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(rate);
}

}  // namespace zeltan
