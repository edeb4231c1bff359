// Fuzz target for the receive loop's framing: any bytes from the line, with
// silent reads and a close at any point, must neither crash the loop nor let
// its buffer grow past the bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "protocol/data.h"
#include "protocol/receive_loop.h"
#include "protocol/rotor.h"

namespace {

using namespace zeltan;

class NullUi : public UiActions {
public:
    void SetText(Control, const std::string&) override {}
    void SetIcon(Control, const char*) override {}
    void SetCheck(Control, bool) override {}
    void RefreshDial(bool) override {}
};

// Byte 0xFF followed by 0xFE is a silent read (100 ms), 0xFF 0xFD a command's
// "9+" (Читать), 0xFF 0xFC a send that does not go out; every other byte
// costs 1 ms. The input's end closes the port.
class FuzzLine : public LineIo {
public:
    FuzzLine(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    const ReplyLoop* loop = nullptr;

    bool Running() override { return running_; }
    bool ReceiveByte(uint8_t* byte) override {
        if (loop != nullptr && loop->BufferSize() > ReplyLoop::kBufferLimit) {
            abort();
        }
        if (pos_ >= size_) {
            running_ = false;
            return false;
        }
        while (data_[pos_] == 0xFF && pos_ + 1 < size_ && (data_[pos_ + 1] == 0xFD || data_[pos_ + 1] == 0xFC)) {
            ++(data_[pos_ + 1] == 0xFD ? commandPolls_ : failingSends_);
            pos_ += 2;
            if (pos_ >= size_) {
                running_ = false;
                return false;
            }
        }
        if (data_[pos_] == 0xFF && pos_ + 1 < size_ && data_[pos_ + 1] == 0xFE) {
            pos_ += 2;
            nowMs_ += 100;
            return false;
        }
        ++nowMs_;
        *byte = data_[pos_++];
        return true;
    }
    bool Send(std::string_view) override {
        if (failingSends_ > 0) {
            --failingSends_;
            nowMs_ += 250;
            return false;
        }
        return true;
    }
    uint64_t NowMs() override { return nowMs_; }
    void AwaitAnswer(bool) override {}
    uint32_t TakeCommandPolls() override { return std::exchange(commandPolls_, 0); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool running_ = true;
    uint64_t nowMs_ = 0;
    uint32_t commandPolls_ = 0;
    uint32_t failingSends_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TData records;
    TMarker marker;
    TCounter counter;
    std::mutex lock;
    NullUi ui;
    FuzzLine line(data, size);
    ReplyLoop loop(line, ui, Records{&records, &marker, &counter, &lock});
    line.loop = &loop;
    loop.Run();
    return 0;
}
