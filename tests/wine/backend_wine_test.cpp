// The Windows side's own tests (win32_tests.exe: the port-layer rules every platform
// shares, and the file locations) under Wine, with COM1 and COM2 mapped to two bridged
// pseudo-terminals.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/wine/wine_prefix.h"

namespace teldo::test {
namespace {

TEST(WineBackend, PortRulesAndFileLocationsHoldOnWindows) {
    WinePrefix prefix;
    ASSERT_TRUE(prefix.ok()) << prefix.error();
    PtyBridge wire;
    ASSERT_TRUE(wire.ok());
    ASSERT_TRUE(prefix.mapCom(1, wire.path(0))) << prefix.error();
    ASSERT_TRUE(prefix.mapCom(2, wire.path(1))) << prefix.error();
    const ProcessResult r = prefix.run(std::string(TELDO_WINDOWS_BIN) + "/win32_tests.exe", {}, 300000);
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ]"), std::string::npos) << r.out;
    std::fputs(r.out.c_str(), stdout);  // the Windows side's own report
}

}  // namespace
}  // namespace teldo::test
