// The probe and the failures of OpenPort, under Wine, with stand-ins mapped
// as COM3 and COM12.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/scoped_win32.h"
#include "serial/port_names.h"
#include "serial/port_win32.h"
#include "standin_win32.h"

namespace zeltan {
namespace {

const test::StandinLink kCom3(3), kCom12(12);

// Holds a port open from another process (within one process Wine lets a
// second open of a port succeed), until the holder is released.
constexpr char kHoldReady[] = "zeltan-serial-test-held";
constexpr char kHoldRelease[] = "zeltan-serial-test-release";

int HoldPort(const char* name) {
    const HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, kHoldReady);
    const HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, kHoldRelease);
    const HANDLE port = CreateFileA(DevicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (ready == nullptr || release == nullptr || port == INVALID_HANDLE_VALUE) return 1;
    SetEvent(ready);
    WaitForSingleObject(release, 30000);
    CloseHandle(port);
    return 0;
}

class PortHolder {
public:
    explicit PortHolder(const std::string& name)
        : ready_(CreateEventA(nullptr, TRUE, FALSE, kHoldReady)),
          release_(CreateEventA(nullptr, TRUE, FALSE, kHoldRelease)) {
        char self[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        std::string command = "\"" + std::string(self) + "\" --hold " + name;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &process)) {
            CloseHandle(process.hThread);
            process_.reset(process.hProcess);
            held_ = WaitForSingleObject(ready_.get(), 10000) == WAIT_OBJECT_0;
        }
    }
    ~PortHolder() {
        SetEvent(release_.get());
        if (process_) {
            WaitForSingleObject(process_.get(), 10000);
        }
    }
    bool held() const { return held_; }

private:
    scoped::Handle ready_;
    scoped::Handle release_;
    scoped::Handle process_;
    bool held_ = false;
};

// The probe and the open's failures, with the stand-ins mapped.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kCom3.mapped() && kCom12.mapped()) << "run through tools/with-standin --com 3 --com 12";
    }
    HWND owner = nullptr;
};

std::vector<std::string> ProbedUpTo(int last) {
    std::vector<std::string> listed;
    for (int n = 1; n <= last; ++n) {
        if (ProbeComPort(n)) listed.push_back(PortName(n));
    }
    return listed;
}

TEST_F(DisplayTest, ProbeListsWhatOpensInAscendingOrder) {
    const std::vector<std::string> listed = ProbedUpTo(300);
    std::vector<std::string> opening;
    for (int n = kFirstComPort; n <= kLastComPort; ++n) {
        const HANDLE h = CreateFileA(DevicePath(PortName(n)).c_str(), GENERIC_READ | GENERIC_WRITE,
                                     0, nullptr, OPEN_EXISTING, 0, nullptr);
        const bool opened = h != INVALID_HANDLE_VALUE;
        if (opened) CloseHandle(h);
        if (IsProbeListed(opened, opened ? 0 : GetLastError())) opening.push_back(PortName(n));
    }
    EXPECT_EQ(listed, opening);  // ascending by number: COM3 before COM12
    std::string all;
    for (const std::string& name : listed) all += name + " ";
    std::printf("probe listed: %s\n", all.c_str());
    EXPECT_NE(all.find("COM3 "), std::string::npos);
    EXPECT_NE(all.find("COM12 "), std::string::npos);
    EXPECT_LT(all.find("COM3 "), all.find("COM12 "));
}

TEST_F(DisplayTest, ProbeListsAPortHeldOpen) {
    PortHolder holder(kCom12.name());
    ASSERT_TRUE(holder.held());
    EXPECT_TRUE(ProbeComPort(12));
}

// A failed open leaves the port Closed and says why; the window's thread
// shows the warning for that code (OpenWarningText).
TEST_F(DisplayTest, FailedOpensGiveTheirErrorCode) {
    const struct {
        const char* name;
        DWORD error;
    } cases[] = {
        {"COM250", kErrorFileNotFound},  // nothing behind it
        // A name that is no device path: any other failure. (A port held by
        // another program would do on Windows, but Wine lets a pty-backed
        // port be opened twice.)
        {"COM3\\x", 0},
    };
    for (const auto& c : cases) {
        TPort port(owner);
        DWORD error = 0;
        EXPECT_FALSE(OpenPort(&port, c.name, &error));
        if (c.error != 0) {
            EXPECT_EQ(error, c.error) << c.name;
        } else {
            EXPECT_NE(error, kErrorFileNotFound) << c.name;
        }
        EXPECT_EQ(port.hPort.load(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(port.running, 0);
    }
}

}  // namespace
}  // namespace zeltan

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--hold") {
        return zeltan::HoldPort(argv[2]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
