/*
 * Session stands between a front end and the controller. Bytes read from the line pass through
 * Received to the controller, and each reply goes through Reply, which may cut it, drop it or
 * queue it with a due time, before it is appended to outgoing_. The front end writes a prefix of
 * outgoing_ and confirms it with Sent. Tick runs the --at and control-file commands, releases
 * queued answers and adds position reports on a fixed interval or by byte credit. NextWakeup says
 * when Tick is next needed, and commands about the line itself come back as LineAction values.
 */
#include "session.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace zeltan::standin {

const char kProtocolHelp[] = R"(It answers as the controller does:
  "3+"            -> "3+" and the 13 working parameter bytes
  "4+" + 13 bytes -> replace the working block (no reply)
  "5+"            -> store the working block (no reply)
  "7+"            -> reload the stored block (no reply)
  "6+"            -> "6+" and 22 bytes: the version text padded with zero bytes
  "9+"            -> state character and "V": "9" spinning right, "A" spinning
                     left, "B" stopped, "C" stopped by "8+"
  "n" / "x"       -> start spinning left / right, answered "n" / "x"
  "8+"            -> stop the rotor
  another digit and "+" -> "?"; other bytes are ignored
Factory block: angles 120, 100, 60, 30 degrees, speeds 80, 40, 60, 100 %,
angle option on, sound on, bytes 4-5 = 12 34 (hex). While the rotor spins it
sends a position report (hex text of v = 0...1023, then "#") every --report-ms,
v moving by --step.
)";

const char kOptionsHelp[] = R"(  --log FILE           transcript, one line per chunk, written at once:
                         "rx <hex bytes>"  bytes received
                         "tx <hex bytes>"  bytes sent
                         "ev <text>"       an event (a command, unplug, cut, ...)
                       hex bytes are two lowercase digits each, space separated
  --control FILE       poll FILE every 20 ms for appended lines, each a command
                       (below); lines present at start are skipped
  --at MS:COMMAND      run COMMAND MS milliseconds after start (repeatable)
  --report-ms MS       interval of position reports while spinning (default 50)
  --step N             position step per report (default 8)
  --line-rate BPS      while spinning, send reports back to back at BPS bytes
                       a second (11520 is a 115200-baud line kept full),
                       written every millisecond, in what the replies leave
                       of it; replaces --report-ms
  --version-text TEXT  version text (default "STANDIN 1.0", at most 22 bytes)
  --answer-ms MS       each reply goes to the line MS milliseconds after the
                       command that asked for it (default 0: at once)
  --poll-answer-ms MS  each answer to "9+" goes to the line MS milliseconds
                       after its "9+", in order; other replies and reports do
                       not wait for it
)";

const char kCommandsHelp[] = R"(  turn left|right start spinning, as "n" / "x" do
  stop            stop spinning
  burst N         send N position reports at once, as fast as the line takes them
  garbage N       send N pseudo-random bytes
  say TEXT        send TEXT; \xHH, \n, \r, \t, \0, \\ are escapes
  cut             send only the first half of the next reply
  drop            send no answer to the next "9+" (a reply lost on the line)
  late MS         answer the next "9+" MS milliseconds late; the replies
                  after it wait behind it, in order
  hold MS         hold every reply for MS milliseconds from now (those
                  already waiting too), then send them all at once, in
                  order (a link that stalls and then delivers)
  unplug          take the line down (the program sees a pulled adapter)
  plug            bring the line up again
  stall           the program's side of the line stops taking bytes: its
                  writes never complete (a device that stopped reading)
  flow            the program's side takes bytes again
  quit            end the stand-in
)";

// The parts are printed in a fixed order, alternating between the front end's own texts and the
// shared ones, so every front end's usage reads alike.
void PrintUsage(std::FILE* to, const UsageTexts& texts) {
    for (const char* part : {texts.head, kProtocolHelp, texts.options, kOptionsHelp, texts.tail,
                             kCommandsHelp, texts.end}) {
        std::fputs(part, to);
    }
}

// Negative --line-rate, --answer-ms and --poll-answer-ms become 0, and --report-ms is at least 1
// so the report interval is never zero. --step is taken as it is. A non-numeric number parses as
// 0. "--at 1500:turn left" gives ms 1500 and command "turn left", because strtol stops at the
// colon. An --at without a colon returns false like an unknown option.
bool TakeCommonOption(const std::string& arg, const std::string& value, Options* options) {
    if (arg == "--log") {
        options->log = value;
    } else if (arg == "--control") {
        options->control = value;
    } else if (arg == "--report-ms") {
        options->reportMs = std::max(1L, std::strtol(value.c_str(), nullptr, 10));
    } else if (arg == "--line-rate") {
        options->lineRate = std::max(0L, std::strtol(value.c_str(), nullptr, 10));
    } else if (arg == "--step") {
        options->step = std::atoi(value.c_str());
    } else if (arg == "--answer-ms") {
        options->answerMs = std::max(0L, std::strtol(value.c_str(), nullptr, 10));
    } else if (arg == "--poll-answer-ms") {
        options->pollAnswerMs = std::max(0L, std::strtol(value.c_str(), nullptr, 10));
    } else if (arg == "--version-text") {
        options->versionText = value;
    } else if (arg == "--at" && value.find(':') != std::string::npos) {
        const size_t colon = value.find(':');
        options->at.push_back({std::strtol(value.c_str(), nullptr, 10), value.substr(colon + 1)});
    } else {
        return false;
    }
    return true;
}

Transcript::Transcript(const std::string& path) {
    // An empty path means no transcript: file_ stays null and every write below returns at once.
    if (path.empty()) return;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        std::fprintf(stderr, "zeltan-standin: cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

Transcript::~Transcript() {
    if (file_ != nullptr) std::fclose(file_);
}

// Each byte becomes a space and two lowercase hex digits, so direction "rx" with bytes 0x33 0x2b
// gives "rx 33 2b". hex[4] holds exactly the space, two digits and the terminator. An empty chunk
// writes no line.
void Transcript::Bytes(const char* direction, const char* data, size_t size) {
    if (file_ == nullptr || size == 0) return;
    std::string line = direction;
    char hex[4];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(data[i]));
        line += hex;
    }
    Line(line);
}

void Transcript::Event(const std::string& text) {
    if (file_ != nullptr) Line("ev " + text);
}

// Callers check file_ first. The flush after each line lets another process read the transcript up
// to the last byte while the session runs.
void Transcript::Line(const std::string& line) {
    std::fputs(line.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

ControlFile::ControlFile(const std::string& path) : path_(path) {
    if (path_.empty()) return;
    // Append mode creates a missing file without truncating one that exists. The end offset taken
    // here makes every line already in the file count as read.
    std::FILE* file = std::fopen(path_.c_str(), "ab");  // made if missing
    if (file == nullptr) {
        std::fprintf(stderr, "zeltan-standin: cannot read %s\n", path_.c_str());
        std::exit(2);
    }
    std::fseek(file, 0, SEEK_END);
    offset_ = std::ftell(file);
    std::fclose(file);
}

ControlFile::~ControlFile() = default;

// Reading starts at offset_ and moves it by what was read. Text after the last newline waits in
// partial_ until its newline comes, so "stop\nbur" returns "stop" and keeps "bur". Empty lines are
// returned too, and Execute ignores them. If the file cannot be opened this time, nothing new is
// read.
std::vector<std::string> ControlFile::NewLines() {
    std::vector<std::string> lines;
    if (path_.empty()) return lines;
    // Opened anew each time: the writers append from other processes.
    if (std::FILE* file = std::fopen(path_.c_str(), "rb")) {
        if (std::fseek(file, offset_, SEEK_SET) == 0) {
            char chunk[4096];
            size_t got;
            while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
                offset_ += static_cast<long>(got);
                partial_.append(chunk, got);
            }
        }
        std::fclose(file);
    }
    size_t end;
    while ((end = partial_.find('\n')) != std::string::npos) {
        std::string line = partial_.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.pop_back();  // written by a Windows program
        lines.push_back(line);
        partial_.erase(0, end + 1);
    }
    return lines;
}

// options_ is a reference, so the Options passed in must outlive the Session. scheduledDone_ holds
// one flag per --at entry so that each runs exactly once.
Session::Session(const Options& options)
    : options_(options), controller_(options.versionText), transcript_(options.log),
      control_(options.control), start_(Clock::now()), nextReport_(start_),
      nextControlPoll_(start_), scheduledDone_(options.at.size(), false) {
    controller_.set_step(options.step);
}

// Steps run in a fixed order: due --at commands, then control-file lines (polled every 20 ms),
// then queued answers, then reports. Actions come back in the order their commands ran.
std::vector<LineAction> Session::Tick() {
    std::vector<LineAction> actions;
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < options_.at.size(); ++i) {
        if (!scheduledDone_[i] && now - start_ >= std::chrono::milliseconds(options_.at[i].ms)) {
            scheduledDone_[i] = true;
            actions.push_back(Execute(options_.at[i].command));
        }
    }
    if (now >= nextControlPoll_) {
        for (const std::string& line : control_.NewLines()) actions.push_back(Execute(line));
        nextControlPoll_ = now + std::chrono::milliseconds(20);
    }
    SendDueAnswers(now);
    // While stopped, the report clock and the line credit keep resetting. The first report
    // therefore comes one reportMs after spinning starts, and line-rate credit does not build up
    // while idle.
    if (!controller_.spinning()) {
        nextReport_ = now + std::chrono::milliseconds(options_.reportMs);
        lineCredit_ = 0;
        lineClock_ = now;
    } else if (options_.lineRate > 0) {
        SendAtLineRate(now);
        nextReport_ = now + std::chrono::milliseconds(1);
    } else if (now >= nextReport_) {
        Send(controller_.NextReport());
        nextReport_ += std::chrono::milliseconds(options_.reportMs);
        // After a late tick the next report is due now, not at every missed interval, so a stalled
        // loop sends one report rather than several.
        if (nextReport_ < now) nextReport_ = now;  // never a catch-up burst
    }
    // Commands the session handled itself return kNone; only actions for the front end are left.
    actions.erase(std::remove(actions.begin(), actions.end(), LineAction::kNone), actions.end());
    return actions;
}

// The reports that the line rate allows since the last call: a byte credit
// grows with time and each report spends its length, so the average rate is
// exact while each millisecond's reports go in one write.
void Session::SendAtLineRate(Clock::time_point now) {
    // Credit grows by lineRate times the elapsed seconds and is capped at a hundredth of a
    // second's worth. At 11520 B/s, 1 ms adds 11.52 bytes and the cap is 115.2. Reports are sent
    // while credit is positive, so the last one can overspend: with 4-byte reports, 11.52 allows
    // three and leaves -0.48, which the next call pays back.
    const double seconds = std::chrono::duration<double>(now - lineClock_).count();
    lineClock_ = now;
    lineCredit_ = std::min(lineCredit_ + seconds * options_.lineRate,
                           options_.lineRate / 100.0);  // never a catch-up burst past 10 ms
    while (lineCredit_ > 0) {
        const std::string report = controller_.NextReport();
        Send(report);
        lineCredit_ -= static_cast<double>(report.size());
    }
}

void Session::SendDueAnswers(Clock::time_point now) {
    // When a hold ends, answers_ is emptied before pollAnswers_, so queued poll answers follow
    // every held ordinary reply, whatever their due times.
    if (holding_) {
        if (now < holdUntil_) return;
        holding_ = false;
        transcript_.Event("released " + std::to_string(answers_.size() + pollAnswers_.size()));
        // Everything held goes now, in order, whatever its own delay said.
        while (!answers_.empty()) {
            SendReply(answers_.front().second);
            answers_.pop_front();
        }
        while (!pollAnswers_.empty()) {
            SendReply(pollAnswers_.front().second);
            pollAnswers_.pop_front();
        }
    }
    // Outside a hold, each queue sends its fronts that are due. Because due times never decrease
    // within a queue, stopping at the first not-yet-due entry keeps order.
    for (auto* queue : {&answers_, &pollAnswers_}) {
        while (!queue->empty() && queue->front().first <= now) {
            SendReply(queue->front().second);
            queue->pop_front();
        }
    }
}

// The control poll is always a candidate, so the wakeup is at most 20 ms away. --at times are not
// included, so they run at the next such tick. Queue fronts are raised to holdUntil_, which lies
// in the past when no hold is active.
Clock::time_point Session::NextWakeup() const {
    Clock::time_point next =
        controller_.spinning() ? std::min(nextControlPoll_, nextReport_) : nextControlPoll_;
    if (holding_) next = std::min(next, holdUntil_);
    if (!pollAnswers_.empty()) next = std::min(next, std::max(pollAnswers_.front().first, holdUntil_));
    return answers_.empty() ? next : std::min(next, std::max(answers_.front().first, holdUntil_));
}

// The verb is the text before the first space. count is the rest parsed as a number, 0 when it is
// not numeric. "turn" with anything but "left" spins right. An empty line is neither logged nor
// run.
LineAction Session::Execute(const std::string& line) {
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    const long count = std::strtol(rest.c_str(), nullptr, 10);
    if (verb.empty()) return LineAction::kNone;
    transcript_.Event(line);
    if (verb == "turn") {
        controller_.Spin(rest == "left" ? Rotation::kLeft : Rotation::kRight);
    } else if (verb == "stop") {
        controller_.Spin(Rotation::kStopped);
    } else if (verb == "burst") {
        for (long i = 0; i < count; ++i) Send(controller_.NextReport());
    } else if (verb == "garbage") {
        std::string noise;
        for (long i = 0; i < count; ++i) {
            // A linear congruential step with 32-bit wraparound. Each byte is the state's top 8
            // bits, and the state carries over between "garbage" commands, so repeated runs
            // continue one sequence.
            noiseState_ = noiseState_ * 1103515245u + 12345u;
            noise += static_cast<char>(noiseState_ >> 24);
        }
        Send(noise);
    } else if (verb == "say") {
        Send(Unescape(rest));
    } else if (verb == "cut") {
        cutNext_ = true;
    } else if (verb == "drop") {
        dropNextState_ = true;
    } else if (verb == "late") {
        lateNextStateMs_ = count;
    } else if (verb == "hold") {
        // A negative hold time counts as 0. A hold that is already active is replaced, not
        // extended.
        holdUntil_ = Clock::now() + std::chrono::milliseconds(std::max(0L, count));
        holding_ = true;
    } else if (verb == "unplug") {
        return LineAction::kUnplug;
    } else if (verb == "plug") {
        return LineAction::kPlug;
    } else if (verb == "stall") {
        return LineAction::kStall;
    } else if (verb == "flow") {
        return LineAction::kFlow;
    } else if (verb == "quit") {
        return LineAction::kQuit;
    } else {
        std::fprintf(stderr, "zeltan-standin: unknown command: %s\n", line.c_str());
        return LineAction::kUnknown;
    }
    return LineAction::kNone;
}

void Session::Received(const char* data, size_t size) {
    transcript_.Bytes("rx", data, size);
    // Bytes are fed to the controller one at a time, so a command split across reads still gets
    // its reply. Bytes that produce no reply give an empty string, which Reply ignores.
    for (size_t i = 0; i < size; ++i) Reply(controller_.Feed(static_cast<uint8_t>(data[i])));
}

void Session::Sent(size_t size) {
    // Size is clamped to what is queued. The transcript shows only the bytes the front end
    // reported as written.
    size = std::min(size, outgoing_.size());
    transcript_.Bytes("tx", outgoing_.data(), size);
    outgoing_.erase(0, size);
}

void Session::SetLineUp(bool up) {
    lineUp_ = up;
    // Going down clears everything queued. Coming back up restores nothing, so replies owed before
    // the unplug are lost.
    if (!up) {
        outgoing_.clear();
        answers_.clear();
        pollAnswers_.clear();
    }
}

void Session::Reply(std::string reply) {
    if (reply.empty()) return;
    // The cut comes before the state-answer check, so a state answer that was cut (for example
    // "9V" becomes "9") no longer ends in 'V' and is not treated as one by drop, late or the poll
    // queue.
    if (cutNext_) {
        cutNext_ = false;
        reply.resize(reply.size() / 2);
        transcript_.Event("cut");
    }
    const bool stateAnswer = reply.back() == 'V';
    if (stateAnswer && dropNextState_) {
        dropNextState_ = false;
        transcript_.Event("dropped");
        return;
    }
    // A pending "late" takes precedence over --poll-answer-ms, so that answer goes through the
    // ordinary queue with the late delay.
    if (stateAnswer && options_.pollAnswerMs > 0 && lateNextStateMs_ == 0) {
        // Its own queue: in order with the other answers to "9+" alone.
        Clock::time_point due = Clock::now() + std::chrono::milliseconds(options_.pollAnswerMs);
        // The due time is never earlier than the last queued poll answer's, so poll answers keep
        // their order.
        if (!pollAnswers_.empty()) due = std::max(due, pollAnswers_.back().first);
        pollAnswers_.emplace_back(due, reply);
        return;
    }
    long delayMs = options_.answerMs;
    if (stateAnswer && lateNextStateMs_ > 0) {
        // std::exchange uses the "late" delay once and clears it, so only the next state answer is
        // late.
        delayMs = std::exchange(lateNextStateMs_, 0);
        transcript_.Event("late");
    }
    // A reply is queued whenever anything is already queued or a hold is active, even with no
    // delay of its own. This keeps it behind earlier replies.
    if (delayMs > 0 || !answers_.empty() || holding_) {
        // In order: never before a reply that is still held back.
        Clock::time_point due = Clock::now() + std::chrono::milliseconds(delayMs);
        if (!answers_.empty()) due = std::max(due, answers_.back().first);
        answers_.emplace_back(due, reply);
        return;
    }
    SendReply(reply);
}

// With --line-rate, a reply sent while the rotor turns takes its share of
// the line: the reports that follow fill only what it leaves.
void Session::SendReply(const std::string& bytes) {
    Send(bytes);
    if (options_.lineRate > 0 && controller_.spinning()) lineCredit_ -= static_cast<double>(bytes.size());
}

void Session::Send(const std::string& bytes) {
    // While the line is down, bytes are discarded rather than queued.
    if (lineUp_) outgoing_ += bytes;
}

}  // namespace zeltan::standin
