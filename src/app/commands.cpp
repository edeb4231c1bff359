#include "app/commands.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <mutex>
#include <optional>

#include "app/description.h"
#include "protocol/data.h"
#include "protocol/rotor.h"
#include "protocol/rounding.h"
#include "protocol/wire.h"
#include "serial/port_names.h"
#include "serial/write_watch.h"

namespace zeltan {

// "О программе"; "Версия " and the version the build gives (the project's,
// as the version resource shows it), a blank, two line feeds and the
// program's description as the authorship line (Windows-1251).
const char* const kAboutCaption = "\xCE \xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE5";
const char* const kAboutText = "\xC2\xE5\xF0\xF1\xE8\xFF " ZELTAN_VERSION " \n\n" ZELTAN_DESCRIPTION;

const char* const kConnectingCaption = "\xCF\xEE\xE4\xEA\xEB\xFE\xF7\xE5\xED\xE8\xE5\x85";

namespace {

constexpr int kComboTextCount = 32;  // port and baud texts: at most 31 bytes
constexpr int kEditTextCount = 250;  // field texts: at most 249 bytes
constexpr int32_t kAngleBound = 120;
constexpr int32_t kSpeedBound = 100;

const Control kConnectGroup[] = {Control::kPortCombo, Control::kBaudCombo, Control::kOpenBtn};

void EnableConnectGroup(CommandPlatform& platform, bool enabled) {
    for (Control control : kConnectGroup) {
        platform.Enable(control, enabled);
    }
}

void ResetForNewConnection(CommandPlatform& platform, const Records& records) {
    platform.SetText(Control::kVersionEdit, "");
    for (int i = 0; i < 8; ++i) {
        platform.SetText(ParamEdit(i), "0");
    }
    {
        std::lock_guard<std::mutex> hold(*records.lock);
        records.data->Reset();
        *records.marker = TMarker{};
        records.counter->Clear();
    }
    platform.SetIcon(Control::kSoundBtn, icon::SND_OFF);
    platform.SetCheck(Control::kSoundBtn, false);
    platform.SetIcon(Control::kAngleBtn, icon::DGR_OFF);
    platform.SetCheck(Control::kAngleBtn, false);
    platform.RefreshDial(true);
}

// The connect group as it is while nothing is connected or connecting.
void ShowDisconnected(CommandPlatform& platform) {
    EnableConnectGroup(platform, true);
    platform.SetText(Control::kOpenBtn, RowOf(Control::kOpenBtn).caption);
}

// The group is disabled from the click on, so that a second click cannot
// start a second open; Открыть says what the program does meanwhile.
void Open(CommandPlatform& platform) {
    const std::string portText = platform.GetText(Control::kPortCombo, kComboTextCount);
    const std::string baudText = platform.GetText(Control::kBaudCombo, kComboTextCount);
    if (!platform.StartOpen(portText, baudText)) {
        return;
    }
    EnableConnectGroup(platform, false);
    platform.SetText(Control::kOpenBtn, kConnectingCaption);
}

void Close(CommandPlatform& platform) {
    platform.StopConnection();
    ShowDisconnected(platform);
}

// A command's strings go to the connection together and go out in order,
// none after one that did not: the controller must never see the rest of a
// command without its start.
void SendAll(CommandPlatform& platform, std::initializer_list<std::string_view> texts) {
    platform.Submit(std::vector<std::string>(texts.begin(), texts.end()));
}

void Write(CommandPlatform& platform, const Records& records) {
    int32_t values[8];
    for (int i = 0; i < 8; ++i) {
        values[i] = ReadEditInt(platform.GetText(ParamEdit(i), kEditTextCount));
    }
    std::string block;
    {
        std::lock_guard<std::mutex> hold(*records.lock);
        TData& data = *records.data;
        for (int i = 0; i < 4; ++i) {
            data.angle[i] = values[i] > kAngleBound ? kAngleBound : values[i];
            data.speed[i] = values[4 + i] > kSpeedBound ? kSpeedBound : values[4 + i];
        }
        block = data.Block();
    }
    const std::string write = std::string(wire::kWriteParams) + block;
    SendAll(platform, {write, wire::kStoreParams, wire::kReadParams});
}

// A switch's new state (the platform has flipped it already) decides its
// icon and flag; a state other than 0 or 1 leaves both alone.
template <typename SetFlag>
void Switch(CommandPlatform& platform, const Records& records, Control button,
            const char* checkedIcon, const char* uncheckedIcon, SetFlag setFlag) {
    const int state = platform.GetCheck(button);
    if (state != 0 && state != 1) {
        return;
    }
    platform.SetIcon(button, state == 1 ? checkedIcon : uncheckedIcon);
    std::lock_guard<std::mutex> hold(*records.lock);
    setFlag(*records.data, state == 1);
}

void SoundSwitch(CommandPlatform& platform, const Records& records) {
    // The flag runs against the box: a set box means sound on.
    Switch(platform, records, Control::kSoundBtn, icon::SND_ON, icon::SND_OFF,
           [](TData& data, bool checked) { data.soundOff = checked ? 0 : 1; });
}

void AngleSwitch(CommandPlatform& platform, const Records& records) {
    Switch(platform, records, Control::kAngleBtn, icon::DGR_ON, icon::DGR_OFF,
           [](TData& data, bool checked) { data.angleOn = checked ? 1 : 0; });
}

}  // namespace

void HandleCommand(int id, CommandPlatform& platform, const Records& records) {
    switch (id) {
        case IdOf(Control::kOpenBtn):
            Open(platform);
            break;
        case IdOf(Control::kCloseBtn):
            Close(platform);
            break;
        case IdOf(Control::kReadBtn):
            SendAll(platform, {wire::kReadVersion, wire::kReadParams, wire::kStatusPoll});
            break;
        case IdOf(Control::kWriteBtn):
            Write(platform, records);
            break;
        case IdOf(Control::kRestoreBtn):
            SendAll(platform, {wire::kRestoreParams, wire::kReadParams, wire::kStatusPoll});
            break;
        case IdOf(Control::kLeftBtn):
            SendAll(platform, {wire::kTurnLeft});
            break;
        case IdOf(Control::kRightBtn):
            SendAll(platform, {wire::kTurnRight});
            break;
        case IdOf(Control::kResetBtn):
            SendAll(platform, {wire::kResetCommand});
            break;
        case IdOf(Control::kSoundBtn):
            SoundSwitch(platform, records);
            break;
        case IdOf(Control::kAngleBtn):
            AngleSwitch(platform, records);
            break;
        case IdOf(Control::kAboutBtn):
            platform.ShowAbout(kAboutCaption, kAboutText);
            break;
        default:
            break;
    }
}

CommandFate SendQueuedCommand(const QueuedCommand& command, CommandLine& line, uint64_t runningMs) {
    const uint64_t now = line.NowMs();
    const uint64_t from = std::max(command.clickMs, runningMs);
    if (!CommandInTime(now >= from ? now - from : 0)) {
        return CommandFate::kTooLate;
    }
    for (const std::string& text : command.strings) {
        if (!line.Send(text)) {
            return CommandFate::kGivenUp;
        }
    }
    return CommandFate::kSent;
}

void HandleConnectionEvent(ConnectionEvent event, const std::string& portName, uint32_t error,
                           CommandPlatform& platform, const Records& records) {
    switch (event) {
        case ConnectionEvent::kOpened:
            platform.SetText(Control::kOpenBtn, RowOf(Control::kOpenBtn).caption);
            ResetForNewConnection(platform, records);
            platform.Go();  // after the resets: the first reply is never overwritten
            break;
        case ConnectionEvent::kOpenFailed:
            ShowDisconnected(platform);
            platform.ShowWarning(std::string(kOpenWarningCaption), OpenWarningText(portName, error));
            break;
        case ConnectionEvent::kConfigureFailed:
            ShowDisconnected(platform);  // silently, as a failed configuration always was
            break;
    }
}

int32_t ReadEditInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate as a negative magnitude so that INT32_MIN itself fits.
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 - (text[i] - '0');
        if (value < kMin) {
            value = kMin - 1;  // saturated; stays below the range
        }
    }
    if (!negative) {
        value = -value;
    }
    return static_cast<int32_t>(Clamp(value, kMin, std::numeric_limits<int32_t>::max()));
}

}  // namespace zeltan
