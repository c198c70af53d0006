// teldo-flash's command line: numbers, values and ports as a user writes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/flash/options.h"

namespace teldo::flash {
namespace {

// Feeds argument lists to parseOptions and checks what comes back. Each test hands parse() the
// words after the program name and looks at done before anything else: empty means the options can
// be used, set means it holds an exit status and err gives the reason. Where a command line should
// be accepted, a failure prints err.
struct Parsed {
    std::optional<int> done;
    Options options;
    std::string err;
};

// The program name must go in before the pointers are taken: argv points into the strings of args,
// so a later insertion could leave it dangling. Text written to out is dropped.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "teldo-flash");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    Parsed p;
    std::string out;
    p.done = parseOptions(static_cast<int>(argv.size()), argv.data(), p.options, out, p.err);
    return p;
}

TEST(FlashOptions, NumbersAreDecimalWithLeadingZerosAndAnIdMayBeHex) {
    struct Case {
        std::vector<std::string> args;
        int baud;
        int timeout;
        int id;  // -1: none
    };
    // Columns that a row's arguments don't touch hold the defaults, 38400 baud and 60 seconds. A
    // leading zero doesn't mean octal, so 010 is 10 and not 8, and a long run of zeros before 12
    // is no overflow.
    const Case cases[] = {
        {{"--write-id", "010"}, 38400, 60, 10},
        {{"--write-id", "0x1F"}, 38400, 60, 31},
        {{"--write-id", "0XfF"}, 38400, 60, 255},
        {{"-b", "0115200", "f.s19"}, 115200, 60, -1},
        {{"--connect-timeout", "010", "f.s19"}, 38400, 10, -1},
        {{"--connect-timeout", "0", "f.s19"}, 38400, 0, -1},
        {{"--write-id", "000000000000000000012"}, 38400, 60, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const Parsed p = parse(c.args);
        ASSERT_FALSE(p.done) << p.err;
        EXPECT_EQ(p.options.baud, c.baud);
        EXPECT_EQ(p.options.connectTimeoutSeconds, c.timeout);
        // -1 can stand for "none" because ids run from 0 to 255.
        EXPECT_EQ(p.options.writeId.value_or(-1), c.id);
    }
}

TEST(FlashOptions, ValuesInAnyCaseAct) {
    const Parsed dtr = parse({"--reset", "DTR", "--progress", "BAR", "f.s19"});
    ASSERT_FALSE(dtr.done) << dtr.err;
    EXPECT_EQ(dtr.options.reset, ResetLine::Dtr);
    EXPECT_EQ(dtr.options.progress, Progress::Bar);
    const Parsed rts = parse({"--reset", "Rts", "--progress", "None", "f.s19"});
    ASSERT_FALSE(rts.done) << rts.err;
    EXPECT_EQ(rts.options.reset, ResetLine::Rts);
    EXPECT_EQ(rts.options.progress, Progress::None);
}

TEST(FlashOptions, AvrdudesCapitalPIsAPortAndADashIsStandardInput) {
    const Parsed p = parse({"-P", "/dev/ttyUSB0", "-p", "/dev/ttyUSB1", "-"});
    ASSERT_FALSE(p.done) << p.err;
    EXPECT_EQ(p.options.ports, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_EQ(p.options.file, "-");
}

TEST(FlashOptions, UsageErrorsNameTheOptionAndTheReason) {
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    // Messages use the long option name even when -b or -p was typed. -5 is taken as the value of
    // -b, not as another option. Twenty nines exceed 64 bits but still count as out of range, not
    // as a malformed number. /dev/../dev/null and /dev/null are one port despite the spelling.
    const Case cases[] = {
        {{"-b", "abc", "f.s19"}, "--baud abc: not a number"},
        {{"-b", "", "f.s19"}, "--baud : not a number"},
        {{"-b", "-5", "f.s19"}, "--baud -5: not a number"},
        {{"-b", "0", "f.s19"}, "--baud 0: not in 1 to 4000000"},
        {{"-b", "99999999999999999999", "f.s19"}, "not in 1 to 4000000"},
        {{"--write-id", "256"}, "--write-id 256: not in 0 to 255"},
        {{"--write-id", "0x100"}, "not in 0 to 255"},
        {{"--write-id", "0x"}, "not a number"},
        {{"--connect-timeout", "1.5", "f.s19"}, "not a number"},
        {{"--reset", "dsr", "f.s19"}, "--reset dsr: not one of none, dtr, rts"},
        {{"-p", "", "f.s19"}, "--port: the name is empty"},
        {{"-p", "/dev/ttyUSB0", "-p", "/dev/ttyUSB0", "f.s19"}, "the same port as --port /dev/ttyUSB0"},
        {{"-p", "/dev/../dev/null", "-P", "/dev/null", "f.s19"}, "the same port"},
        {{"-p", "COM17", "f.s19"}, "COM1 to COM16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const Parsed p = parse(c.args);
        ASSERT_TRUE(p.done);
        EXPECT_EQ(*p.done, kExitUsage);
        EXPECT_NE(p.err.find(c.err), std::string::npos) << p.err;
    }
}

}  // namespace
}  // namespace teldo::flash
