#include "serial/port_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zeltan {
namespace {

TEST(PortNames, NamesAndPathsOfEveryProbedNumber) {
    // The name is "COM" and the number without leading zeros; the path puts
    // "\\.\" before the name, unchanged.
    EXPECT_EQ(PortName(1), "COM1");
    EXPECT_EQ(PortName(10), "COM10");
    EXPECT_EQ(PortName(256), "COM256");
    EXPECT_EQ(DevicePath("COM3"), "\\\\.\\COM3");
    EXPECT_EQ(DevicePath("com12 "), "\\\\.\\com12 ");
    for (int n = kFirstComPort; n <= kLastComPort; ++n) {
        EXPECT_EQ(DevicePath(PortName(n)), "\\\\.\\COM" + std::to_string(n));
    }
}

TEST(PortNames, ProbeListsOpenedHeldAndBrokenPortsOnly) {
    struct Case {
        bool opened;
        uint32_t error;
        bool listed;
    };
    const std::vector<Case> cases = {
        {true, 0, true},                        // a free port
        {false, kErrorAccessDenied, true},      // held by another program (Windows)
        {false, 32, false},                     // ERROR_SHARING_VIOLATION
        {false, kErrorGenFailure, true},        // a device that does not work
        {false, kErrorFileNotFound, false},     // nothing behind the number
        {false, 3, false},                      // ERROR_PATH_NOT_FOUND
        {false, 87, false},                     // ERROR_INVALID_PARAMETER
        {false, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsProbeListed(c.opened, c.error), c.listed) << "error " << c.error;
    }
}

TEST(PortNames, WarningTextsAreExactWindows1251Bytes) {
    // "COM99 — неверный идентификатор COM-порта."
    EXPECT_EQ(OpenWarningText("COM99", kErrorFileNotFound),
              "COM99 \x97 \xED\xE5\xE2\xE5\xF0\xED\xFB\xE9 "
              "\xE8\xE4\xE5\xED\xF2\xE8\xF4\xE8\xEA\xE0\xF2\xEE\xF0 COM-\xEF\xEE\xF0\xF2\xE0.");
    // "Порт COM3 недоступен.\n\nВозможно, порт используется другой программой."
    // for every other code, line feeds without carriage returns.
    const std::string busy =
        "\xCF\xEE\xF0\xF2 COM3 \xED\xE5\xE4\xEE\xF1\xF2\xF3\xEF\xE5\xED.\n\n"
        "\xC2\xEE\xE7\xEC\xEE\xE6\xED\xEE, \xEF\xEE\xF0\xF2 "
        "\xE8\xF1\xEF\xEE\xEB\xFC\xE7\xF3\xE5\xF2\xF1\xFF \xE4\xF0\xF3\xE3\xEE\xE9 "
        "\xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xEE\xE9.";
    for (uint32_t error : {kErrorAccessDenied, 32u, kErrorGenFailure, 0u, 3u}) {
        EXPECT_EQ(OpenWarningText("COM3", error), busy) << "error " << error;
    }
    // "Предупреждение"
    EXPECT_EQ(kOpenWarningCaption, "\xCF\xF0\xE5\xE4\xF3\xEF\xF0\xE5\xE6\xE4\xE5\xED\xE8\xE5");
}

TEST(PortNames, BaudTextReadsLikeAStreamAndRejectsNonRates) {
    struct Case {
        const char* text;
        std::optional<uint32_t> rate;
    };
    const std::vector<Case> cases = {
        {"19200", 19200u},
        {" 9600x", 9600u},        // blanks skipped, reading stops at the first non-digit
        {"115200", 115200u},
        {"+4800", 4800u},         // an optional sign
        {"4294967295", 4294967295u},
        {"abc", std::nullopt},    // no number
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-9600", std::nullopt},  // not a positive rate
        {"0", std::nullopt},
        {"4294967296", std::nullopt},   // does not fit 32 bits
        {"99999999999", std::nullopt},
        {"999999999999999999999999", std::nullopt},  // beyond any integer the stream holds
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseBaudRate(c.text), c.rate) << '"' << c.text << '"';
    }
}

TEST(PortNames, ComNumberTakesOnlyNamesTheProbeCouldList) {
    struct Case {
        const char* name;
        std::optional<int> number;
    };
    const std::vector<Case> cases = {
        {"COM1", 1},         {"COM256", 256},       {"com12", 12},  // Windows ignores the case
        {"CoM7", 7},         {"COM0", std::nullopt}, {"COM257", std::nullopt},
        {"COM03", std::nullopt},  // another name than COM3's
        {"COM", std::nullopt},    {"COM3 ", std::nullopt}, {" COM3", std::nullopt},
        {"COM-3", std::nullopt},  {"COM1000", std::nullopt},
        {"CNCA0", std::nullopt},  // a virtual port's own name: not a COM number
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComNumber(c.name), c.number) << '"' << c.name << '"';
    }
}

TEST(PortNames, MergeAddsInNumberOrderAndRemovesGoneButTheKeptOne) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* what;
        Names listed;
        Names found;
        std::set<std::string> gone;
        const char* keep;
        Names merged;
    };
    const std::vector<Case> cases = {
        {"new names go before the first higher number, not after COM1's text order",
         {"COM1", "COM3", "COM10"}, {"COM2", "COM20", "COM4"}, {}, "",
         {"COM1", "COM2", "COM3", "COM4", "COM10", "COM20"}},
        {"a listed name is not added twice", {"COM3"}, {"COM3"}, {}, "", {"COM3"}},
        {"into an empty list", {}, {"COM5", "COM2"}, {}, "", {"COM2", "COM5"}},
        {"a gone name goes, the others keep their places",
         {"COM1", "COM3", "COM10"}, {"COM1", "COM10"}, {"COM3"}, "", {"COM1", "COM10"}},
        {"listed only by the probe, never gone: stays", {"COM1", "COM9"}, {"COM1"}, {}, "",
         {"COM1", "COM9"}},
        {"the connected port stays though gone, however it was typed",
         {"COM3", "COM4"}, {}, {"COM3", "COM4"}, "com3", {"COM3"}},
        {"a gone name that comes back in the same look is listed", {"COM1"}, {"COM4"},
         {"COM4"}, "", {"COM1", "COM4"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MergePortNames(c.listed, c.found, c.gone, c.keep), c.merged) << c.what;
    }
}

TEST(PortNames, SystemListRemembersWhatItNamedToTellWhatWentAway) {
    // Each reading in turn: the data of the system's values, and what it
    // then finds and counts as gone.
    struct Step {
        std::vector<std::string> data;
        std::vector<std::string> found;
        std::set<std::string> gone;
    };
    const std::vector<Step> steps = {
        {{"COM10", "COM1", "CNCA0", "com3", "COM3"}, {"COM1", "COM3", "COM10"}, {}},
        {{"COM1", "COM10"}, {"COM1", "COM10"}, {"COM3"}},  // COM3 unplugged
        {{"COM1"}, {"COM1"}, {"COM3", "COM10"}},
        {{"COM1", "COM3"}, {"COM1", "COM3"}, {"COM10"}},  // COM3 plugged in again
        {{}, {}, {"COM1", "COM3", "COM10"}},
    };
    SystemPortList system;
    for (size_t i = 0; i < steps.size(); ++i) {
        system.Read(steps[i].data);
        EXPECT_EQ(system.Found(), steps[i].found) << "reading " << i;
        EXPECT_EQ(system.Gone(), steps[i].gone) << "reading " << i;
    }
}

}  // namespace
}  // namespace zeltan
