// The operator's commands, over a recording platform.
#include "app/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../protocol/line_script.h"
#include "protocol/data.h"
#include "protocol/rotor.h"
#include "serial/port_names.h"
#include "serial/write_watch.h"

namespace zeltan {
namespace {

using Events = std::vector<std::string>;

// Records every platform call in one list, window actions included.
class RecordingPlatform : public testing::RecordingUi, public CommandPlatform {
public:
    // Text that GetText reports for each control; a control never set reads as empty, since
    // operator[] inserts an empty string.
    std::map<Control, std::string> texts;
    std::map<Control, int> checks;
    // What StartOpen answers; false plays an open that cannot start, after which the command must
    // change nothing in the window.
    bool startResult = true;
    // Submit fills both: submitted keeps each command's strings as one group, so a test can tell
    // one command of three strings from three commands, while sent joins them all for checks on
    // order.
    std::vector<std::vector<std::string>> submitted;  // one entry a command
    std::vector<std::string> sent;                    // their strings, in order

    // A reference to the actions list of RecordingUi, so the window actions the base records and
    // the platform calls below land in one list in the order they happened; the tests compare that
    // whole order.
    Events& events = actions;

    // Hands back at most count - 1 bytes, as a window text buffer of count bytes with its
    // terminator would; the 31-byte cut of the combos tested below comes from this.
    std::string GetText(Control control, int count) override {
        return texts[control].substr(0, count - 1);
    }
    void Enable(Control control, bool enabled) override {
        events.push_back("enable " + Name(control) + (enabled ? " 1" : " 0"));
    }
    int GetCheck(Control button) override { return checks[button]; }
    void ShowAbout(const std::string& caption, const std::string& text) override {
        events.push_back("about " + caption + "|" + text);
    }
    void ShowWarning(const std::string& caption, const std::string& text) override {
        events.push_back("warning " + caption + "|" + text);
    }
    bool StartOpen(const std::string& name, const std::string& baudText) override {
        events.push_back("start open " + name + " " + baudText);
        return startResult;
    }
    void Go() override { events.push_back("go"); }
    void StopConnection() override { events.push_back("stop"); }
    void Submit(std::vector<std::string> strings) override {
        sent.insert(sent.end(), strings.begin(), strings.end());
        submitted.push_back(std::move(strings));
    }
};

// One command's world: the three records, their lock and the recording platform, with COM3 at
// 19200 in the combos.
struct Fixture {
    TData data;
    TMarker marker;
    TCounter counter;
    std::mutex lock;
    RecordingPlatform platform;

    Fixture() {
        platform.texts[Control::kPortCombo] = "COM3";
        platform.texts[Control::kBaudCombo] = "19200";
        // Leftovers of an earlier connection, which a successful Open resets.
        data.angle[0] = 7;
        data.soundOff = 0;
        marker.arm[0] = 33;
        counter.count = 5;
    }
    // Records holds pointers to this fixture's data, marker, counter and lock, so it is valid only
    // while the fixture lives, and every change a command makes shows in the fixture's fields.
    Records records() { return Records{&data, &marker, &counter, &lock}; }
    void Command(int id) { HandleCommand(id, platform, records()); }
    // Delivers what became of an open of COM3; the error code is 0 unless a case gives one.
    void Outcome(ConnectionEvent event, uint32_t error = 0) {
        HandleConnectionEvent(event, "COM3", error, platform, records());
    }
    // True while all four leftovers from the constructor still hold; a reset by a successful open
    // changes each of them (7 to 0, 0 to 1, 33 to 0, 5 to 0).
    bool RecordsUntouched() const {
        return data.angle[0] == 7 && data.soundOff == 0 && marker.arm[0] == 33 &&
               counter.count == 5;
    }
};

const std::string kOpenCaption = "\xCE\xF2\xEA\xF0\xFB\xF2\xFC";  // Открыть
const std::string kConnecting = "\xCF\xEE\xE4\xEA\xEB\xFE\xF7\xE5\xED\xE8\xE5\x85";  // Подключение…

// The click only starts the open: the group is disabled at once, so that a
// second click cannot start a second open, and Открыть says it connects;
// nothing is reset until the port has opened.
TEST(Commands, OpenStartsTheConnectionAndShowsThatItConnects) {
    Fixture f;
    f.Command(IdOf(Control::kOpenBtn));
    EXPECT_EQ(f.platform.events,
              Events({"start open COM3 19200", "enable PortCombo 0", "enable BaudCombo 0",
                      "enable OpenBtn 0", "text OpenBtn " + kConnecting}));
    EXPECT_TRUE(f.RecordsUntouched());

    // A second fixture, so the refused open starts from an empty event list.
    Fixture refused;
    refused.platform.startResult = false;
    refused.Command(IdOf(Control::kOpenBtn));
    EXPECT_EQ(refused.platform.events, Events({"start open COM3 19200"}))
        << "an open that cannot start (one connects already) changes nothing";
}

TEST(Commands, OpenTakesAtMost31BytesOfEachCombo) {
    Fixture f;
    // A 40-byte port name and an empty baud text: the name arrives cut to 31 bytes and the empty
    // baud leaves a trailing space; startResult false keeps the events to the one call.
    f.platform.texts[Control::kPortCombo] = std::string(40, 'P');
    f.platform.texts[Control::kBaudCombo] = "";
    f.platform.startResult = false;
    f.Command(IdOf(Control::kOpenBtn));
    EXPECT_EQ(f.platform.events, Events({"start open " + std::string(31, 'P') + " "}));
}

// When the port has opened, everything is reset before receiving starts, so
// the first reply is never overwritten; a failed open brings the group back,
// with the warning for its code, or silently when configuring failed.
TEST(Commands, WhatBecameOfTheOpenDecidesWhatTheOperatorSees) {
    // What a failed open shows: the group enabled again and the open caption back on its button.
    const Events group = {"enable PortCombo 1", "enable BaudCombo 1", "enable OpenBtn 1",
                          "text OpenBtn " + kOpenCaption};
    const std::string caption = "\xCF\xF0\xE5\xE4\xF3\xEF\xF0\xE5\xE6\xE4\xE5\xED\xE8\xE5";
    const struct {
        const char* what;
        ConnectionEvent event;
        uint32_t error;
        Events events;
    } cases[] = {
        {"opened", ConnectionEvent::kOpened, 0,
         {"text OpenBtn " + kOpenCaption, "text VersionEdit ", "text ParamEdit0 0", "text ParamEdit1 0",
          "text ParamEdit2 0", "text ParamEdit3 0", "text ParamEdit4 0", "text ParamEdit5 0",
          "text ParamEdit6 0", "text ParamEdit7 0", "icon SoundBtn SND_OFF", "check SoundBtn 0",
          "icon AngleBtn DGR_OFF", "check AngleBtn 0", "refresh erase", "go"}},
        {"no such port", ConnectionEvent::kOpenFailed, 2, group},
        {"a port in use", ConnectionEvent::kOpenFailed, 5, group},
        {"the port did not configure", ConnectionEvent::kConfigureFailed, 0, group},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.Outcome(c.event, c.error);
        Events expected = c.events;
        // Only a refused open adds the warning, built by OpenWarningText from the port and the
        // error code (2 and 5 here), after the group comes back; a port that opened but did not
        // configure brings the group back without one.
        if (c.event == ConnectionEvent::kOpenFailed) {
            expected.push_back("warning " + caption + "|" + OpenWarningText("COM3", c.error));
        }
        EXPECT_EQ(f.platform.events, expected) << c.what;
        // The leftovers survive exactly when the port did not open.
        EXPECT_EQ(f.RecordsUntouched(), c.event != ConnectionEvent::kOpened) << c.what;
    }
    // After a successful open: angles 0, soundOff 1, marker arms 0, 120 and 240, counter 0, and no
    // string yet sent to the controller.
    Fixture f;
    f.Outcome(ConnectionEvent::kOpened);
    EXPECT_EQ(f.data.angle[0], 0);
    EXPECT_EQ(f.data.soundOff, 1);
    EXPECT_EQ(f.marker.arm[0], 0);
    EXPECT_EQ(f.marker.arm[1], 120);
    EXPECT_EQ(f.marker.arm[2], 240);
    EXPECT_EQ(f.counter.count, 0);
    EXPECT_TRUE(f.platform.sent.empty());
}

TEST(Commands, CloseStopsTheConnectionAndBringsTheGroupBackAtOnce) {
    Fixture f;
    f.Command(IdOf(Control::kCloseBtn));
    EXPECT_EQ(f.platform.events, Events({"stop", "enable PortCombo 1", "enable BaudCombo 1",
                                         "enable OpenBtn 1", "text OpenBtn " + kOpenCaption}));
    EXPECT_TRUE(f.RecordsUntouched());
}

// Each of these sends exactly one group of strings through Submit and leaves the window alone.
TEST(Commands, ReadRestoreAndTheManualCommandsSendTheirStringsInOrder) {
    const struct {
        int id;
        std::vector<std::string> sent;
    } cases[] = {
        {IdOf(Control::kReadBtn), {"6+", "3+", "9+"}},
        {IdOf(Control::kRestoreBtn), {"7+", "3+", "9+"}},
        {IdOf(Control::kLeftBtn), {"n"}},
        {IdOf(Control::kRightBtn), {"x"}},
        {IdOf(Control::kResetBtn), {"8+"}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.Command(c.id);
        EXPECT_EQ(f.platform.submitted, std::vector<std::vector<std::string>>{c.sent})
            << "id " << c.id << ": one command, its strings together";
        EXPECT_TRUE(f.platform.events.empty()) << "id " << c.id;
    }
}

// The sender's line: a clock, and strings that go out until sendsThatGo are
// used up; each string takes stringMs.
class RecordingLine : public CommandLine {
public:
    // Every Send advances the clock by stringMs, also one that fails, so time grows with each
    // attempt.
    uint64_t nowMs = 0, stringMs = 0;
    int sendsThatGo = 1000, sends = 0;
    std::vector<std::string> sent;
    uint64_t NowMs() override { return nowMs; }
    bool Send(std::string_view text) override {
        ++sends;
        nowMs += stringMs;
        // Once sendsThatGo reaches 0 each further Send fails; sends still counts it, which lets a
        // case show that nothing after the failed string was tried.
        if (sendsThatGo == 0) {
            return false;
        }
        --sendsThatGo;
        sent.emplace_back(text);
        return true;
    }
};

// A command goes out whole and in order, however long its strings take; a
// string that does not go out ends it, so the controller never gets a
// command's later strings without the earlier; one that could not begin
// within the start limit is given up whole. The limit counts from the click,
// or from the moment the port ran for a click while it opened.
TEST(Commands, AQueuedCommandGoesOutWholeInOrderOrNotAtAll) {
    const std::vector<std::string> write = {"4+block", "5+", "3+"};
    constexpr uint64_t kLimit = kCommandStartLimitMs;
    const struct {
        const char* what;
        uint64_t clickAgeMs, runningAgeMs, stringMs;
        int sendsThatGo;
        std::vector<std::string> sent;
        int sends;
        CommandFate fate;
    } cases[] = {
        {"at once", 0, 9000, 1, 1000, write, 3, CommandFate::kSent},
        {"on a link that takes each string 200 ms late", 0, 9000, 200, 1000, write, 3, CommandFate::kSent},
        {"begun just within the start limit, its strings take as long as they take",
         kLimit, 9000, 400, 1000, write, 3, CommandFate::kSent},
        {"past the start limit: given up whole", kLimit + 1, 9000, 1, 1000, {}, 0, CommandFate::kTooLate},
        {"clicked during a 7 s open, the port just ran: it goes out", 7000, 0, 1, 1000, write, 3,
         CommandFate::kSent},
        {"clicked during an open, begun just within the limit of the port's start", 9000, kLimit, 1, 1000,
         write, 3, CommandFate::kSent},
        {"clicked during an open, not begun within the limit of the port's start", 9000, kLimit + 1, 1, 1000,
         {}, 0, CommandFate::kTooLate},
        {"the first string does not go out: nothing after it", 0, 9000, 1, 0, {}, 1, CommandFate::kGivenUp},
        {"the second does not: the third is not tried", 0, 9000, 1, 1, {"4+block"}, 2, CommandFate::kGivenUp},
    };
    for (const auto& c : cases) {
        RecordingLine line;
        line.nowMs = 10000;
        line.stringMs = c.stringMs;
        line.sendsThatGo = c.sendsThatGo;
        // The click lies clickAgeMs and the port's start runningAgeMs before the clock's 10000.
        // The cases show the limit counting from the later of the two: a click 9000 ms ago with
        // the port started kLimit ms ago is in time, while kLimit + 1, 5001 ms, is too late, as
        // CommandInTime allows at most 5000. The limit is checked only at the start: three 400 ms
        // strings begun at the limit all go out.
        const CommandFate fate = SendQueuedCommand({write, 10000 - c.clickAgeMs}, line, 10000 - c.runningAgeMs);
        EXPECT_EQ(line.sent, c.sent) << c.what;
        EXPECT_EQ(fate, c.fate) << c.what;
        EXPECT_EQ(line.sends, c.sends) << c.what;
    }
}

TEST(Commands, WriteBoundsTheFieldsAndSendsOneBlockThenStoreAndRead) {
    const struct {
        const char* what;
        const char* angleText;
        const char* speedText;
        int32_t angle, speed;
    } cases[] = {
        {"above the bounds", "150", "101", 120, 100},
        {"the bounds themselves", "120", "100", 120, 100},
        {"a pasted negative value", "-5", "-5", -5, -5},
        {"empty fields", "", "", 0, 0},
        {"text with leading digits", "45abc", "7 8", 45, 7},
    };
    for (const auto& c : cases) {
        Fixture f;
        // ParamEdit 0 to 3 hold the four angles and 4 to 7 the four speeds; every field of a kind
        // gets the same text.
        for (int i = 0; i < 4; ++i) {
            f.platform.texts[ParamEdit(i)] = c.angleText;
            f.platform.texts[ParamEdit(4 + i)] = c.speedText;
        }
        // Set before the click, so the block sent must carry the angle switch's flag from Data.
        f.data.angleOn = 1;
        f.Command(IdOf(Control::kWriteBtn));

        for (int i = 0; i < 4; ++i) {
            // An angle above 120 or a speed above 100 comes back at that bound; text is read as
            // its leading number, so 45abc gives 45 and 7 8 gives 7.
            EXPECT_EQ(f.data.angle[i], c.angle) << c.what;
            EXPECT_EQ(f.data.speed[i], c.speed) << c.what;
        }
        // The block that the fields and switches dictate, not a copy of Data:
        // a stray write into Data would then show in both.
        TData expected;
        for (int i = 0; i < 4; ++i) {
            expected.angle[i] = c.angle;
            expected.speed[i] = c.speed;
        }
        expected.soundOff = 0;
        expected.angleOn = 1;
        ASSERT_EQ(f.platform.sent.size(), 3u) << c.what;
        EXPECT_EQ(f.platform.sent[0], "4+" + expected.Block()) << c.what;
        // 15 bytes: the 2-byte prefix 4+ and a 13-byte block.
        EXPECT_EQ(f.platform.sent[0].size(), 15u) << c.what;
        // The block is followed by 5+ and then 3+, all in the one command.
        EXPECT_EQ(f.platform.sent[1], "5+");
        EXPECT_EQ(f.platform.sent[2], "3+");
        EXPECT_TRUE(f.platform.events.empty()) << c.what << ": the fields keep what was typed";
    }
}

TEST(Commands, SwitchesSetIconAndFlagFromTheirNewState) {
    const struct {
        int id;
        int state;
        Events events;
        int soundOff, angleOn;
    } cases[] = {
        {IdOf(Control::kSoundBtn), 1, {"icon SoundBtn SND_ON"}, 0, 0},
        {IdOf(Control::kSoundBtn), 0, {"icon SoundBtn SND_OFF"}, 1, 0},
        {IdOf(Control::kSoundBtn), 2, {}, 7, 0},
        {IdOf(Control::kAngleBtn), 1, {"icon AngleBtn DGR_ON"}, 7, 1},
        {IdOf(Control::kAngleBtn), 0, {"icon AngleBtn DGR_OFF"}, 7, 0},
        {IdOf(Control::kAngleBtn), 2, {}, 7, 0},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.data.soundOff = 7;  // a value neither switch state writes
        f.data.angleOn = 0;
        // Both switches report the same state, yet in the angle cases soundOff keeps its 7, which
        // shows a click writes only its own switch's flag.
        f.platform.checks[Control::kSoundBtn] = c.state;
        f.platform.checks[Control::kAngleBtn] = c.state;
        f.Command(c.id);
        // Sound is inverted: state 1 clears soundOff and 0 sets it; angleOn follows the state; a
        // state of 2 leaves icon and flag as they were.
        EXPECT_EQ(f.platform.events, c.events) << "id " << c.id << " state " << c.state;
        EXPECT_EQ(f.data.soundOff, c.soundOff) << "id " << c.id << " state " << c.state;
        EXPECT_EQ(f.data.angleOn, c.angleOn) << "id " << c.id << " state " << c.state;
        EXPECT_TRUE(f.platform.sent.empty());
    }
}

TEST(Commands, AboutShowsTheVersionBox) {
    Fixture f;
    f.Command(IdOf(Control::kAboutBtn));
    ASSERT_EQ(f.platform.events.size(), 1u);
    const std::string& shown = f.platform.events[0];
    // rfind from position 0 returns 0 only when the event begins with the given text, so this
    // checks the caption and the start of the text as a prefix.
    EXPECT_EQ(shown.rfind(std::string("about \xCE \xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE5|") +
                              "\xC2\xE5\xF0\xF1\xE8\xFF 1.0 \n\n",
                          0),
              0u);
    // No newline after the blank line means exactly one line follows it.
    EXPECT_EQ(shown.find('\n', shown.find("\n\n") + 2), std::string::npos)
        << "one authorship line after the blank line";
}

TEST(Commands, IdsThatAreNoCommandDoNothing) {
    for (int id : {0, 10, 11, 14, 18, 100, 102, 104, 0x10001}) {
        Fixture f;
        f.Command(id);
        EXPECT_TRUE(f.platform.events.empty()) << id;
        EXPECT_TRUE(f.platform.sent.empty()) << id;
        EXPECT_TRUE(f.RecordsUntouched()) << id;
    }
}

// The number is read after leading blanks, with an optional sign that must touch the digits (- 5
// gives 0), up to the first non-digit, and clamped to the int32_t range rather than wrapping:
// 2147483648 gives 2147483647 and -2147483649 gives INT32_MIN.
TEST(ReadEditInt, ReadsTheLeadingNumberAndSaturates) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"  42x", 42},
        {"+7", 7},
        {"-5", -5},
        {"- 5", 0},
        {"12 34", 12},
        {"007", 7},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999999999999", 2147483647},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"-99999999999999999999999", INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadEditInt(c.text), c.value) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace zeltan
