// The receive loop, driven byte by byte from a scripted line.
#include "protocol/receive_loop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "line_script.h"
#include "protocol/data.h"
#include "protocol/rotor.h"

namespace zeltan {
namespace {

using testing::RecordingUi;
using testing::ScriptedLine;
using Actions = std::vector<std::string>;

struct Fixture {
    TData data;
    TMarker marker;
    TCounter counter;
    std::mutex lock;
    RecordingUi ui;

    void Run(ScriptedLine& line) {
        ReplyLoop loop(line, ui, Records{&data, &marker, &counter, &lock});
        EXPECT_EQ(loop.Run(), 0u);
    }
};

// A block whose decoded values are easy to tell apart, with "#", "+" and "V"
// among its bytes.
std::string SampleBlock() {
    return std::string("\x10\x01#\x00+V\x1E\x5A\x05\x32\x1E\x46V", 13);
}

TEST(ReplyLoop, VersionReplyShowsAtMostTwentyBytesUpToAZero) {
    const struct {
        const char* what;
        std::string bytes;
        int silentReads;
        std::string shown;
    } cases[] = {
        {"22 bytes show the first 20", "ABCDEFGHIJKLMNOPQRSTUV", 0, "ABCDEFGHIJKLMNOPQRST"},
        {"a zero as fifth byte ends the text", std::string("ABCD\0FGHIJKLMNOPQRSTUV", 22), 0,
         "ABCD"},
        {"10 bytes and silence show the 10", "v1.2 #+V k", 12, "v1.2 #+V k"},
    };
    for (const auto& c : cases) {
        Fixture f;
        ScriptedLine line;
        line.Bytes("6+").Bytes(c.bytes).Silence(c.silentReads).Bytes("k");
        f.Run(line);
        EXPECT_EQ(f.ui.actions, Actions{"text VersionEdit " + c.shown}) << c.what;
        EXPECT_TRUE(line.sent.empty()) << c.what << ": bytes of the reply are never dispatched";
    }
}

TEST(ReplyLoop, ParameterReplyStoresTheBlockAndShowsEveryField) {
    Fixture f;
    ScriptedLine line;
    line.Bytes("3+").Bytes(SampleBlock());
    f.Run(line);

    TData expected;
    for (int i = 0; i < 13; ++i) {
        expected.SetByte(i, static_cast<uint8_t>(SampleBlock()[i]));
    }
    expected.Decode();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f.data.raw), 13), SampleBlock());
    const auto t = [](int32_t v) { return std::to_string(v); };
    const Actions shown = {
        "text ParamEdit0 " + t(expected.angle[0]),
        "text ParamEdit1 " + t(expected.angle[1]),
        "text ParamEdit2 " + t(expected.angle[2]),
        "text ParamEdit3 " + t(expected.angle[3]),
        expected.soundOff ? "icon SoundBtn SND_OFF" : "icon SoundBtn SND_ON",
        expected.soundOff ? "check SoundBtn 0" : "check SoundBtn 1",
        expected.angleOn ? "icon AngleBtn DGR_ON" : "icon AngleBtn DGR_OFF",
        expected.angleOn ? "check AngleBtn 1" : "check AngleBtn 0",
        "text ParamEdit4 " + t(expected.speed[0]),
        "text ParamEdit5 " + t(expected.speed[1]),
        "text ParamEdit6 " + t(expected.speed[2]),
        "text ParamEdit7 " + t(expected.speed[3]),
        "refresh erase",
    };
    EXPECT_EQ(f.ui.actions, shown);
    EXPECT_TRUE(line.sent.empty()) << "the V inside the block is a block byte, not a state";
}

TEST(ReplyLoop, SwitchesFollowTheOptionBits) {
    const struct {
        uint8_t bits;
        Actions switches;
    } cases[] = {
        {0x00, {"icon SoundBtn SND_ON", "check SoundBtn 1", "icon AngleBtn DGR_OFF", "check AngleBtn 0"}},
        {0x01, {"icon SoundBtn SND_OFF", "check SoundBtn 0", "icon AngleBtn DGR_OFF", "check AngleBtn 0"}},
        {0x04, {"icon SoundBtn SND_ON", "check SoundBtn 1", "icon AngleBtn DGR_ON", "check AngleBtn 1"}},
        {0x05, {"icon SoundBtn SND_OFF", "check SoundBtn 0", "icon AngleBtn DGR_ON", "check AngleBtn 1"}},
    };
    for (const auto& c : cases) {
        Fixture f;
        std::string block = SampleBlock();
        block[8] = static_cast<char>(c.bits);
        ScriptedLine line;
        line.Bytes("3+").Bytes(block);
        f.Run(line);
        ASSERT_EQ(f.ui.actions.size(), 13u);
        EXPECT_EQ(Actions(f.ui.actions.begin() + 4, f.ui.actions.begin() + 8), c.switches)
            << "option bits " << int(c.bits);
    }
}

TEST(ReplyLoop, AHeaderBehindLeftoverBytesIsNoReply) {
    Fixture f;
    ScriptedLine line;
    // "4+" stays in the buffer, so "3+" is not a parameter reply and the
    // block's own "V" acts as a direction state.
    line.Bytes("4+3+").Bytes(SampleBlock());
    f.Run(line);
    EXPECT_EQ(line.sent, std::vector<std::string>({"9+", "9+"}));
    for (const auto& a : f.ui.actions) {
        EXPECT_EQ(a.rfind("text", 0), std::string::npos) << a;
    }
}

TEST(ReplyLoop, PositionReportsMoveArmsAndCountOnlyWhenTheFirstArmMoves) {
    Fixture f;
    ScriptedLine line;
    line.Bytes("200#").Bytes("280#").Bytes("300#").Bytes("300#").Bytes("1").Silence().Bytes("00#");
    f.Run(line);
    // 200# puts arm[0] at 0, where it started: nothing to refresh. The second
    // 300# does not move it. "1", silence, "00#" is one report of 100. Three
    // moving reports against two still ones, so a refresh after the wrong
    // kind shows in the count.
    EXPECT_EQ(f.ui.actions, Actions({"refresh", "refresh", "refresh"}));
    EXPECT_EQ(f.marker.arm[0], 90);
    EXPECT_EQ(f.marker.arm[1], 210);
    EXPECT_EQ(f.marker.arm[2], 330);
}

std::string HexReport(int v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X#", v);
    return text;
}

TEST(ReplyLoop, ReportsThroughTheLoopCountPasses) {
    // The loop hands the counter each first-arm angle that moved.
    std::string rising, falling, swings;
    for (int v = 0; v <= 1023; ++v) {
        rising += HexReport(v);
        falling += HexReport(1023 - v);
    }
    for (int swing = 0; swing < 3; ++swing) {
        for (int v = 125; v <= 899; v += 2) swings += HexReport(v);  // about -136 to 136
        for (int v = 899; v >= 125; v -= 2) swings += HexReport(v);
    }
    const struct {
        const char* what;
        std::string reports;
        int32_t count;
    } cases[] = {
        {"rising one step at a time counts once, at 354#", rising, 1},
        {"falling one step at a time counts once, at AC#", falling, 1},
        {"three wide swings count twice each", swings, 6},
        {"swings around 0 never count", "1C0#200#240#200#1C0#200#240#", 0},
    };
    for (const auto& c : cases) {
        Fixture f;
        ScriptedLine line;
        line.Bytes(c.reports);
        f.Run(line);
        EXPECT_EQ(f.counter.count, c.count) << c.what;
    }
}

TEST(ReplyLoop, FixedLengthReadsTakeExactlyTheirBytes) {
    // One byte too many would eat the first byte of the next reply.
    Fixture f;
    ScriptedLine line;
    line.Bytes("6+").Bytes("ZELTAN 2.0 ........ 22").Bytes("3+").Bytes(SampleBlock()).Bytes("9V");
    f.Run(line);
    ASSERT_FALSE(f.ui.actions.empty());
    EXPECT_EQ(f.ui.actions.front(), "text VersionEdit ZELTAN 2.0 ........ ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f.data.raw), 13), SampleBlock())
        << "the parameter reply right behind the version reply";
    EXPECT_EQ(f.ui.actions.back(), "icon RightBtn R_ON") << "the 9V right behind the block";
    EXPECT_EQ(line.sent, std::vector<std::string>{"9+"});
}

TEST(ReplyLoop, DirectionStatesSetIconsAndAlwaysPollAgain) {
    const struct {
        const char* bytes;
        Actions icons;
    } cases[] = {
        {"9V", {"icon RightBtn R_ON"}},
        {"AV", {"icon LeftBtn L_ON"}},
        {"BV", {"icon RightBtn R_OFF", "icon LeftBtn L_OFF"}},
        {"CV", {"icon RightBtn R_OFF", "icon LeftBtn L_OFF"}},
        {"DV", {}},
        {"V", {}},
    };
    for (const auto& c : cases) {
        Fixture f;
        ScriptedLine line;
        line.Bytes(c.bytes);
        f.Run(line);
        EXPECT_EQ(f.ui.actions, c.icons) << c.bytes;
        EXPECT_EQ(line.sent, std::vector<std::string>{"9+"}) << c.bytes;
    }
}

// A line that pauses: a poll that does not go out is owed, tried again
// kPollRetryMs after the try that failed, and sent once the line takes
// bytes; every "V" still sends exactly one "9+".
TEST(ReplyLoop, APollThatDidNotGoOutIsSentLateNeverLost) {
    const struct {
        const char* what;
        int sendsFailing;
        std::vector<std::string> sent;
        std::vector<int> sentAtReceive;
    } cases[] = {
        {"sent at once", 0, {"9+", "9+"}, {2, 4}},
        {"both owed, sent together at the first try 250 ms after the last", 2, {"9+", "9+"}, {7, 7}},
        {"a try in between that did not go out either", 3, {"9+", "9+"}, {10, 10}},
        {"the line never comes back: owed until the end", 100, {}, {}},
    };
    for (const auto& c : cases) {
        Fixture f;
        ScriptedLine line;
        line.SendsFail(c.sendsFailing).Bytes("BVBV").Silence(6);
        f.Run(line);
        EXPECT_EQ(line.sent, c.sent) << c.what;
        EXPECT_EQ(line.sentAtReceive, c.sentAtReceive) << c.what;
    }
}

// The port reads without its stream gap only while a poll's answer is
// awaited: from a poll that went out until the "V" that answers it.
TEST(ReplyLoop, AnAnswerIsAwaitedFromAPollThatWentOutToItsV) {
    const struct {
        const char* what;
        int sendsFailing;
        const char* awaited;  // at each receive: "B", "V", then five silences
    } cases[] = {
        {"no poll yet, then one that went out", 0, "0011111"},
        {"a poll that did not go out awaits nothing, until its late try goes", 1, "0000011"},
        {"nothing goes out: nothing is awaited", 100, "0000000"},
    };
    for (const auto& c : cases) {
        Fixture f;
        ScriptedLine line;
        line.SendsFail(c.sendsFailing).Bytes("BV").Silence(5);
        f.Run(line);
        EXPECT_EQ(line.awaitedAtReceive.substr(0, 7), c.awaited) << c.what;
    }
    Fixture f;
    ScriptedLine line;
    line.Bytes("BV").Silence().SendsFail(100).Bytes("BV").Silence(2);
    f.Run(line);
    EXPECT_EQ(line.awaitedAtReceive.substr(0, 7), "0011100")
        << "the V that answered a poll ends the wait, though its own poll did not go out";
}

// A poll whose answer never comes (lost on the line) is replaced about a
// second after it went out; a lost answer that comes late after all does
// not double the poll; a controller that answers nothing is polled once a
// second. Clock: 1 ms a byte, 100 ms a silence.
TEST(ReplyLoop, ALostAnswerRestartsThePollWithoutDoublingIt) {
    const struct {
        const char* what;
        std::string script;  // after "BV"; 's' stands for a silence
        std::vector<int> sentAtReceive;
    } cases[] = {
        {"no answer: replaced after 1 s, and again each second",
         std::string(25, 's'), {2, 12, 22}},
        {"the replacement answered, the lost one never: the poll goes on 200 ms later",
         std::string(10, 's') + "BV" + "sss", {2, 12, 16}},
        {"the lost answer came late, then the replacement's: one poll goes on, not two",
         std::string(10, 's') + "BVBV" + "sss", {2, 12, 16}},
        {"an answer just within the second: nothing replaced", std::string(9, 's') + "BV" + "sss",
         {2, 13}},
    };
    for (const auto& c : cases) {
        Fixture f;
        ScriptedLine line;
        line.Bytes("BV");
        for (char step : c.script) {
            if (step == 's') {
                line.Silence();
            } else {
                line.Bytes(std::string(1, step));
            }
        }
        f.Run(line);
        EXPECT_EQ(line.sentAtReceive, c.sentAtReceive) << c.what;
    }
}

// However many answers a link holds back and then delivers in order, the
// polls in flight afterwards are as many as before: each answer that may
// be a late one of a poll taken as lost sends nothing. Clock: 1 ms a byte,
// 100 ms a silence.
TEST(ReplyLoop, AnswersHeldAndDeliveredTogetherDoNotMultiplyThePoll) {
    const struct {
        const char* what;
        int silences;     // after the first answer's poll went out
        const char* burst;  // then delivered together
        std::vector<int> sentAtReceive;
    } cases[] = {
        {"held 1.5 s: one replacement, two answers, one poll goes on", 15, "BVBV", {2, 12, 21, 26}},
        {"held 2.6 s: two replacements, three answers, one poll goes on", 26, "BVBVBV", {2, 12, 22, 34, 39}},
        {"held 2.6 s, the lost one never came: one poll goes on 200 ms after the last", 26, "BVBV",
         {2, 12, 22, 34, 37}},
    };
    for (const auto& c : cases) {
        Fixture f;
        ScriptedLine line;
        line.Bytes("BV").Silence(c.silences).Bytes(c.burst).Silence(3).Bytes("BV").Silence(1);
        f.Run(line);
        EXPECT_EQ(line.sentAtReceive, c.sentAtReceive) << c.what;
    }
}

// The "9+" that Читать and Восстановить end with is awaited as the loop's
// own: answered, it starts the poll; lost, it is replaced a second later.
TEST(ReplyLoop, ACommandsPollIsAwaitedAndReplacedLikeTheLoopsOwn) {
    const struct {
        const char* what;
        std::string script;  // 'c': a command's poll went out; 's': a silence
        std::vector<int> sentAtReceive;
    } cases[] = {
        {"answered: the poll goes on", "cBV" + std::string(5, 's') + "BV", {2, 9}},
        {"its answer lost: replaced after a second, and the poll goes on",
         "c" + std::string(10, 's') + "BV" + "sss", {10, 14}},
    };
    for (const auto& c : cases) {
        Fixture f;
        ScriptedLine line;
        for (char step : c.script) {
            if (step == 'c') {
                line.CommandPoll();
            } else if (step == 's') {
                line.Silence();
            } else {
                line.Bytes(std::string(1, step));
            }
        }
        f.Run(line);
        EXPECT_EQ(line.sentAtReceive, c.sentAtReceive) << c.what;
    }
}

// A lost answer on a line that takes nothing: the replacement is owed, and
// no more are taken as lost meanwhile, so one poll goes out when the line
// is back, not one for every second it was gone.
TEST(ReplyLoop, ALostAnswerOnALineThatTakesNothingOwesOnePoll) {
    Fixture f;
    ScriptedLine line;
    line.Bytes("BV").SendsFail(8).Silence(40);
    f.Run(line);
    EXPECT_EQ(line.sent, std::vector<std::string>(2, "9+"));
}

// A turning rotor leaves no silence: the poll's upkeep runs before every
// receive, not only when the line is quiet.
TEST(ReplyLoop, ThePollIsKeptGoingWhileReportsStream) {
    std::string reports;
    for (int i = 0; i < 600; ++i) reports += "1#";  // 1200 ms of bytes
    {
        Fixture f;
        ScriptedLine line;
        line.SendsFail(1).Bytes("BV" + reports);
        f.Run(line);
        ASSERT_EQ(line.sent.size(), 1u) << "an owed poll goes out while reports keep coming";
        EXPECT_EQ(line.sentAtReceive[0], 2 + 250) << "on the first receive past the retry pace";
    }
    {
        Fixture f;
        ScriptedLine line;
        line.Bytes("BV" + reports);
        f.Run(line);
        ASSERT_EQ(line.sent.size(), 2u) << "a lost answer is replaced while reports keep coming";
        EXPECT_EQ(line.sentAtReceive[1], 2 + 1000);
    }
}

// The polls that Читать and Восстановить start beside the running one each
// go on, also when a pause made them owed and they went out together.
TEST(ReplyLoop, PollsOwedTogetherGoOnSideBySide) {
    Fixture f;
    ScriptedLine line;
    line.SendsFail(2).Bytes("BVBV").Silence(3).Bytes("BVBV");
    f.Run(line);
    EXPECT_EQ(line.sent.size(), 4u) << "each answer polls again";
}

TEST(ReplyLoop, AnOwedPollIsNotTriedAgainForEveryByte) {
    // Reports keep coming while the line takes nothing: each try costs the
    // poll's bound, so tries are spaced, and the reports are all taken.
    Fixture f;
    ScriptedLine line;
    std::string reports;
    for (int i = 0; i < 100; ++i) reports += "1#";
    line.SendsFail(1000).Bytes("BV" + reports + "200#");
    f.Run(line);
    EXPECT_TRUE(line.sent.empty());
    // 2 + 200 + 4 ms of bytes and 100 ms a failed try: a try at the "V" and
    // about one more every 100 ms of bytes after it.
    EXPECT_LE(line.sendTries, 4);
    EXPECT_EQ(f.marker.arm[0], 0) << "the last report was taken";
}

TEST(ReplyLoop, ClosingDuringABlockEndsTheRunWithoutDecoding) {
    Fixture f;
    f.data.SetByte(12, 0x77);
    ScriptedLine line;
    line.Bytes("3+").Bytes("\x01\x02\x03").Silence().Bytes("\x04").Close().Bytes("9V");
    f.Run(line);
    EXPECT_TRUE(f.ui.actions.empty());
    EXPECT_TRUE(line.sent.empty()) << "nothing after the close is read";
    EXPECT_EQ(f.data.raw[0], 1);
    EXPECT_EQ(f.data.raw[2], 3);
    EXPECT_EQ(f.data.raw[3], 0) << "the silent attempt stored nothing";
    EXPECT_EQ(f.data.raw[4], 4);
    EXPECT_EQ(f.data.raw[12], 0x77) << "bytes not yet read keep their old value";
}

TEST(ReplyLoop, AByteReportedByAReceiveOnAClosedPortIsNeverUsed) {
    const struct {
        const char* what;
        const char* before;
    } cases[] = {
        {"a stale state character sends no poll", "9"},
        {"a stale position end moves nothing", "300"},
        {"a stale header byte starts no reply", "6"},
    };
    const char stale[] = {'V', '#', '+'};
    for (int i = 0; i < 3; ++i) {
        Fixture f;
        ScriptedLine line;
        line.Bytes(cases[i].before).ClosedDuringReceive(stale[i]);
        f.Run(line);
        EXPECT_TRUE(f.ui.actions.empty()) << cases[i].what;
        EXPECT_TRUE(line.sent.empty()) << cases[i].what;
        EXPECT_EQ(line.receives, static_cast<int>(std::string(cases[i].before).size()) + 1);
    }
}

TEST(ReplyLoop, TextWithoutClosingCharacterIsBoundedAndParsedWithTheNextEnd) {
    {
        Fixture f;
        ScriptedLine line;
        line.Bytes("3").Bytes("00#");  // digits gather until "#"
        f.Run(line);
        EXPECT_EQ(f.marker.arm[0], 270);
    }
    {
        Fixture f;
        ScriptedLine line;
        // Exactly the bound of non-hex bytes: the buffer is emptied before
        // "3" goes in, so the report reads 300, not the letters.
        line.Bytes(std::string(ReplyLoop::kBufferLimit, 'Z')).Bytes("300#");
        f.Run(line);
        EXPECT_EQ(f.marker.arm[0], 270);
    }
    {
        Fixture f;
        ScriptedLine line;
        // One byte short of the bound, the letters stay and the text has no
        // digits: -180 degrees.
        line.Bytes(std::string(ReplyLoop::kBufferLimit - 1, 'Z')).Bytes("300#");
        f.Run(line);
        EXPECT_EQ(f.marker.arm[0], 60);
    }
}

TEST(ReplyLoop, ClosingCharactersEmptyTheBuffer) {
    for (const char* closer : {"k", "n", "x", "?"}) {
        Fixture f;
        ScriptedLine line;
        line.Bytes("77").Bytes(closer).Bytes("3+").Bytes(SampleBlock());
        f.Run(line);
        EXPECT_EQ(f.ui.actions.size(), 13u) << closer << " lets the next reply be recognised";
    }
}

}  // namespace
}  // namespace zeltan
