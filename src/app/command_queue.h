#pragma once
// Runs the operator's commands one at a time.
//
// No command waits on the port (the connection's threads do), but a command
// may still run a modal loop: the About box and the open's warning serve
// messages while they are up, a click sent by another program (an
// automation tool) among them. Such a command must not run inside the one
// that shows the box (an Open inside a Close would end connected with
// Открыть enabled), and it must not be lost either: it waits here and runs
// when the running one has returned, in the order the commands came.
//
// Commands that waited run one at a time with the message loop between
// them: after each, the queue asks its owner (SetScheduler) to run the next
// one later, from the message loop, so that a window that owes a sent
// message an answer gives it before the next command. Without an owner's
// scheduler they run back to back.
//
// Teardown goes through the same door: it runs as soon as the running
// command has returned, without waiting for the message loop, and the
// commands still waiting are dropped (the window they were meant for is
// gone). After teardown nothing runs any more.
//
// Main thread only; no lock.
#include <deque>
#include <functional>
#include <utility>

namespace zeltan {

class CommandQueue {
public:
    using Task = std::function<void()>;

    // Asks for RunNext to be called later, from the message loop.
    void SetScheduler(std::function<void()> schedule) { schedule_ = std::move(schedule); }

    // Runs task now, or after the running one (and those before it).
    void Submit(Task task) {
        if (closed_) {
            return;
        }
        waiting_.push_back(std::move(task));
        RunNext();
    }

    // Runs the waiting tasks, oldest first, unless one runs already: all
    // of them, or one when the owner schedules the next.
    void RunNext() {
        if (running_) {
            return;  // the running task's RunNext takes it
        }
        running_ = true;
        while (!waiting_.empty()) {
            Task task = std::move(waiting_.front());
            waiting_.pop_front();
            task();
            if (!waiting_.empty() && !closed_ && schedule_) {
                running_ = false;
                schedule_();
                return;
            }
        }
        running_ = false;
    }

    // Runs the last task now, or as soon as the running one has returned;
    // drops every task still waiting and refuses all later ones.
    void Close(Task last) {
        if (closed_) {
            return;
        }
        closed_ = true;
        waiting_.clear();
        waiting_.push_back(std::move(last));
        RunNext();
    }

    bool Running() const { return running_; }

private:
    std::function<void()> schedule_;
    std::deque<Task> waiting_;
    bool running_ = false;
    bool closed_ = false;
};

}  // namespace zeltan
