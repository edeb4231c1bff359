#pragma once
// The status poll's bookkeeping: which "9+" on the line still await their
// answers, which answer is the one that sends the next poll, and when a poll
// with no answer is replaced. Portable, on a clock the caller passes in
// (milliseconds of a steady clock); the receive loop drives it.
//
// The controller answers every "9+" with a direction state, in order, and
// its answers carry nothing that says which "9+" they answer. The rule:
// - The loop keeps one poll of its own going: the next goes out when the
//   answer comes that leaves no "9+" awaited, or when the awaited ones have
//   gone unanswered for the time-out. The commands' "9+" (Читать,
//   Восстановить) are awaited too, and the first of them starts the poll
//   when none runs, but they start nothing beside it.
// - An answer that may be a late one never sends a poll: one that comes
//   while nothing is awaited (stray, or left in flight by a closed
//   connection), one that leaves earlier "9+" awaited, and one that comes
//   sooner after the poll than half the shortest round trip seen, by more
//   than the clock's grain G.
// - After an answer that left "9+" awaited, the rest may come as late as
//   it did: when they have not come by then (the newest one's send, plus
//   that lateness, plus the margin), they never will, and the poll goes on.
// - The time-out learns the link as TCP's retransmission timer does:
//   a smoothed round trip and its variation, RTO = SRTT + max(G, K·RTTVAR),
//   at least kMinRtoMs; no sample from a replaced poll or an answer that
//   was in doubt; doubled after each replacement up to kMaxRtoMs, and kept
//   so until an answer gives a sample.
#include <cstdint>
#include <deque>

namespace zeltan {

class StatusPoll {
public:
    // The time-out before any round trip was measured, and its floor: a
    // line that answers at once still gets a second before a poll is taken
    // as lost.
    static constexpr uint64_t kInitialRtoMs = 1000;
    static constexpr uint64_t kMinRtoMs = 1000;
    // The cap of the doubled time-out: a dead line is polled once every 8 s
    // at the least, and a line that answers again has its poll back within
    // that. Also how late an answer may come at most: a "9+" awaited longer
    // is taken as never answered.
    static constexpr uint64_t kMaxRtoMs = 8000;
    // G: the clock's grain as the loop reads it (one read time-out).
    static constexpr uint64_t kGranularityMs = 100;
    // SRTT gains 1/8 of each sample's difference, RTTVAR 1/4 (alpha, beta);
    // the variation counts 4 times (K); each replacement doubles the RTO.
    static constexpr double kAlpha = 1.0 / 8;
    static constexpr double kBeta = 1.0 / 4;
    static constexpr double kK = 4;
    static constexpr uint64_t kBackoff = 2;

    // A new connection: nothing awaited, nothing learnt.
    void Reset() { *this = StatusPoll(); }
    // A command's "9+" went out (or is about to).
    void CommandPollSent(uint64_t nowMs);
    // The loop's own poll went out.
    void PollSent(uint64_t nowMs);
    // A direction state came: true when it owes the next poll.
    bool Answer(uint64_t nowMs);
    // At each look while no poll is owed: true when the awaited "9+" went
    // unanswered for the time-out (a replacement, the RTO doubled) or the
    // answers in doubt got no more within their grace (the poll goes on).
    bool Due(uint64_t nowMs);
    // Whether some "9+" still awaits its answer.
    bool Awaited() const { return !awaiting_.empty(); }
    uint64_t RtoMs() const { return rtoMs_; }

private:
    struct Sent {
        uint64_t ms;
        bool timed;  // its answer may give a round-trip sample
    };
    void DropNeverAnswered(uint64_t nowMs);
    void Sample(uint64_t rttMs);
    uint64_t MarginMs() const;

    std::deque<Sent> awaiting_;  // oldest first
    bool inDoubt_ = false;       // an answer left earlier "9+" awaited
    uint64_t graceUntilMs_ = 0;
    bool nextUntimed_ = false;   // the next poll replaces one, or follows a doubt
    bool measured_ = false;
    double srttMs_ = 0;
    double rttvarMs_ = 0;
    uint64_t minRttMs_ = 0;
    uint64_t rtoMs_ = kInitialRtoMs;
};

}  // namespace zeltan
