// The receive loop, driven byte by byte from a scripted line.
#include "protocol/receive_loop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "line_script.h"
#include "protocol/data.h"
#include "protocol/rotor.h"

namespace zeltan {
namespace {

using testing::LateLink;
using testing::RecordingUi;
using testing::ScriptedLine;
using Actions = std::vector<std::string>;

struct Fixture {
    TData data;
    TMarker marker;
    TCounter counter;
    std::mutex lock;
    RecordingUi ui;

    void Run(LineIo& line) {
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
    // block's own "V" acts as a direction state: it answers the awaited poll.
    line.CommandPoll().Bytes("4+3+").Bytes(SampleBlock());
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
    line.Bytes("6+").Bytes("ZELTAN 2.0 ........ 22").Bytes("3+").Bytes(SampleBlock()).CommandPoll().Bytes("9V");
    f.Run(line);
    ASSERT_FALSE(f.ui.actions.empty());
    EXPECT_EQ(f.ui.actions.front(), "text VersionEdit ZELTAN 2.0 ........ ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f.data.raw), 13), SampleBlock())
        << "the parameter reply right behind the version reply";
    EXPECT_EQ(f.ui.actions.back(), "icon RightBtn R_ON") << "the 9V right behind the block";
    EXPECT_EQ(line.sent, std::vector<std::string>{"9+"});
}

// Every direction state sets its icons; one that answers an awaited poll
// sends the next, one that nobody asked for sends nothing.
TEST(ReplyLoop, DirectionStatesSetIconsAndAnswerThePoll) {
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
        for (const bool asked : {true, false}) {
            Fixture f;
            ScriptedLine line;
            if (asked) line.CommandPoll();
            line.Bytes(c.bytes);
            f.Run(line);
            EXPECT_EQ(f.ui.actions, c.icons) << c.bytes;
            EXPECT_EQ(line.sent, std::vector<std::string>(asked ? 1 : 0, "9+")) << c.bytes << asked;
        }
    }
}

// A line that pauses: a poll that does not go out is owed, tried again
// kPollRetryMs after the try that failed, and sent once the line takes
// bytes: the answer to Читать's "9+" sends exactly one.
TEST(ReplyLoop, APollThatDidNotGoOutIsSentLateNeverLost) {
    const struct {
        const char* what;
        int sendsFailing;
        std::vector<std::string> sent;
        std::vector<int> sentAtReceive;
    } cases[] = {
        {"sent at once", 0, {"9+"}, {2}},
        {"owed, sent at the first try 250 ms after the one that failed", 1, {"9+"}, {5}},
        {"a try in between that did not go out either", 2, {"9+"}, {8}},
        {"the line never comes back: owed until the end", 100, {}, {}},
    };
    for (const auto& c : cases) {
        Fixture f;
        ScriptedLine line;
        line.SendsFail(c.sendsFailing).CommandPoll().Bytes("BV").Silence(6);
        f.Run(line);
        EXPECT_EQ(line.sent, c.sent) << c.what;
        EXPECT_EQ(line.sentAtReceive, c.sentAtReceive) << c.what;
    }
}

// The port reads without its stream gap only while a poll's answer is
// awaited: from a poll that went out (Читать's here) until the "V" that
// answers it, and again from the next poll that goes out.
TEST(ReplyLoop, AnAnswerIsAwaitedFromAPollThatWentOutToItsV) {
    const struct {
        const char* what;
        int sendsFailing;
        const char* awaited;  // at each receive: "B", "V", then five silences
    } cases[] = {
        {"Читать's poll, then the loop's", 0, "1111111"},
        {"a poll that did not go out awaits nothing, until its late try goes", 1, "1100011"},
        {"nothing goes out: nothing is awaited after Читать's answer", 100, "1100000"},
    };
    for (const auto& c : cases) {
        Fixture f;
        ScriptedLine line;
        line.SendsFail(c.sendsFailing).CommandPoll().Bytes("BV").Silence(5);
        f.Run(line);
        EXPECT_EQ(line.awaitedAtReceive.substr(0, 7), c.awaited) << c.what;
    }
    Fixture f;
    ScriptedLine line;
    line.CommandPoll().Bytes("BV").Silence().SendsFail(100).Bytes("BV").Silence(2);
    f.Run(line);
    EXPECT_EQ(line.awaitedAtReceive.substr(0, 7), "1111100")
        << "the V that answered a poll ends the wait, though its own poll did not go out";
}

// The time-out follows the link's round trip: never less than a second,
// about the round trip and a margin on a slow link, doubled after each
// replacement up to 8 s on a dead one. Each row: the gaps from each
// unanswered "9+" to its replacement, the first from Читать's or a poll
// that had answers before it.
TEST(ReplyLoop, AnUnansweredPollIsReplacedAfterATimeOutThatLearnsTheLink) {
    const struct {
        const char* what;
        uint64_t late;
        uint64_t deadFromMs;
        std::vector<uint64_t> gaps;
    } cases[] = {
        {"Читать's poll unanswered: 1, 2, 4, 8, then 8 s, the cap", 5, 0, {1000, 2000, 4000, 8000, 8000}},
        {"an answer 5 ms late taught the link: the floor of 1 s, then doubled", 5, 2000, {1000, 2000, 4000}},
        {"answers 2.5 s late for 30 s: the round trip and its margin, still 4 x 150 ms after ten "
         "answers, then doubled", 2500, 30000, {3100, 6200, 8000}},
    };
    for (const auto& c : cases) {
        Fixture f;
        LateLink line(c.late);
        line.CommandAt(0).DeadBetween(c.deadFromMs, UINT64_MAX).CloseAt(c.deadFromMs + 24000);
        f.Run(line);
        const std::vector<uint64_t>& sent = line.Polls();
        std::vector<uint64_t> gaps;
        for (std::size_t i = 1; i < sent.size(); ++i) {
            if (sent[i - 1] >= c.deadFromMs) gaps.push_back(sent[i] - sent[i - 1]);
        }
        gaps.resize(std::min(gaps.size(), c.gaps.size()));
        ASSERT_EQ(gaps.size(), c.gaps.size()) << c.what;
        for (std::size_t i = 0; i < gaps.size(); ++i) {
            EXPECT_NEAR(double(gaps[i]), double(c.gaps[i]), 110.0) << c.what << ", gap " << i;
        }
    }
}

// The status poll on links that answer late, lose, hold, repeat or make up
// answers: however the answers come, the "9+" on the line are those of one
// poll at a time (a poll answered sends the next; one unanswered is replaced
// after the time-out that the link's round trip taught). A controller behind
// a link answers each "9+" with "BV" `late` ms late, in order; Читать's "9+"
// goes out at 0 ms. Each row counts the "9+" on the line (the commands'
// included) from `from` to `to` ms.
TEST(ReplyLoop, ThePollIsOnePollAtATimeWhateverTheLink) {
    const struct {
        const char* what;
        uint64_t late;
        std::function<void(LateLink&)> link;
        uint64_t from, to;
        int least, most;
    } cases[] = {
        {"answers 0.3 s late: one poll each 0.3 s", 300, nullptr, 0, 6000, 19, 20},
        {"answers 0.6 s late: one poll each 0.6 s, never one taken as lost", 600, nullptr, 0, 6000, 10, 10},
        {"answers 1.5 s late: one poll each 1.5 s", 1500, nullptr, 0, 6000, 4, 5},
        {"answers 2.5 s late: one replacement before the first answer teaches the round trip, "
         "then one poll each 2.5 s", 2500, nullptr, 0, 6000, 3, 4},
        {"answers 2.5 s late, the next 30 s: one poll each 2.5 s, not growing", 2500, nullptr, 6000, 36000,
         12, 12},
        {"answers 5 ms late (a poll each 7 ms), five more Читать at 3 s: as many polls after as before, "
         "428 in 3 s and the five commands' own", 5,
         [](LateLink& l) { for (uint64_t t = 3000; t < 3500; t += 100) l.CommandAt(t); },
         3000, 6000, 428, 434},
        {"answers 5 ms late read on a clock with a 16 ms tick, Читать's own 40 ms late: one poll each "
         "7 ms all the same, none taken for a repeated one", 5,
         [](LateLink& l) { l.ClockGrain(16).HoldBetween(0, 40); }, 0, 3000, 423, 429},
        {"a stray answer 0.1 s after a poll went out sends nothing", 600,
         [](LateLink& l) { l.StrayAt(1300, "BV"); }, 0, 6000, 10, 10},
        {"an answer that comes twice, back to back, sends one poll", 600,
         [](LateLink& l) { l.RepeatAnswerTo(2); }, 0, 6000, 10, 10},
        {"answers held from 2 s to 4 s and then delivered together: one poll goes on, at its old pace",
         300, [](LateLink& l) { l.HoldBetween(2000, 4000); }, 5000, 11000, 19, 20},
        {"a lost answer: replaced a second later, its replacement's answer awaited as long as the lost "
         "one might be late (1.3 s), then one poll each 0.3 s", 300,
         [](LateLink& l) { l.LoseAnswerTo(5); }, 0, 6000, 14, 14},
        {"Читать's own answer lost: the same", 300, [](LateLink& l) { l.LoseAnswerTo(0); }, 0, 6000, 13, 14},
        {"a replacement owed while the line takes nothing for 3 s goes out once, its answer lost too: "
         "replaced after 2 s, not after the 8 s cap; the poll goes on when the first lost one can "
         "no longer be late (its 6 s lateness, from the replacement's send)", 300,
         [](LateLink& l) { l.LoseAnswerTo(3).LoseAnswerTo(4).PausedBetween(1500, 4500); }, 4500, 16000, 12, 13},
        {"a dead line for 30 s: fewer polls the longer it stays dead", 300,
         [](LateLink& l) { l.DeadBetween(2000, 32000); }, 2000, 32000, 5, 7},
        {"a dead line for 30 s, then back: its poll back within the 8 s cap, at its old pace", 300,
         [](LateLink& l) { l.DeadBetween(2000, 32000); }, 40000, 46000, 19, 20},
    };
    for (const auto& c : cases) {
        Fixture f;
        LateLink line(c.late);
        line.CommandAt(0).CloseAt(c.to + 1000);
        if (c.link) {
            c.link(line);
        }
        f.Run(line);
        const int polls = line.PollsBetween(c.from, c.to);
        EXPECT_GE(polls, c.least) << c.what;
        EXPECT_LE(polls, c.most) << c.what;
        std::printf("  %-100.100s %d\n", c.what, polls);
    }
}

// Answers still in flight when Закрыть ends a run are read by the next run
// after Открыть: none of them sends a poll, so Читать there starts one poll.
TEST(ReplyLoop, AnswersLeftInFlightByClosePollNothingInTheNextRun) {
    const struct {
        const char* what;
        bool read;  // Читать 0.5 s after Открыть
        int least, most;
    } cases[] = {
        {"no Читать: nothing is polled", false, 0, 0},
        {"Читать: one poll each 0.6 s", true, 9, 10},
    };
    for (const auto& c : cases) {
        Fixture f;
        LateLink line(600);
        // Six Читать, so with the old chains several answers are in flight.
        for (uint64_t t = 0; t < 600; t += 100) line.CommandAt(t);
        line.CloseAt(3050);
        f.Run(line);
        if (c.read) line.CommandAt(3600);
        line.Reopen(9100);
        f.Run(line);
        const int polls = line.PollsBetween(3100, 9100);
        EXPECT_GE(polls, c.least) << c.what;
        EXPECT_LE(polls, c.most) << c.what;
        std::printf("  %-100.100s %d\n", c.what, polls);
    }
}

// A turning rotor leaves no silence: the poll's upkeep runs before every
// receive, not only when the line is quiet.
TEST(ReplyLoop, ThePollIsKeptGoingWhileReportsStream) {
    std::string reports;
    for (int i = 0; i < 600; ++i) reports += "1#";  // 1200 ms of bytes
    {
        Fixture f;
        ScriptedLine line;
        line.SendsFail(1).CommandPoll().Bytes("BV" + reports);
        f.Run(line);
        ASSERT_EQ(line.sent.size(), 1u) << "an owed poll goes out while reports keep coming";
        EXPECT_EQ(line.sentAtReceive[0], 2 + 250) << "on the first receive past the retry pace";
    }
    {
        Fixture f;
        ScriptedLine line;
        line.CommandPoll().Bytes("BV" + reports);
        f.Run(line);
        ASSERT_EQ(line.sent.size(), 2u) << "a lost answer is replaced while reports keep coming";
        EXPECT_EQ(line.sentAtReceive[1], 2 + 1000);
    }
}

TEST(ReplyLoop, AnOwedPollIsNotTriedAgainForEveryByte) {
    // Reports keep coming while the line takes nothing: each try costs the
    // poll's bound, so tries are spaced, and the reports are all taken.
    Fixture f;
    ScriptedLine line;
    std::string reports;
    for (int i = 0; i < 100; ++i) reports += "1#";
    line.SendsFail(1000).CommandPoll().Bytes("BV" + reports + "200#");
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
