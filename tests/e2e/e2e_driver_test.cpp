// The run driver's sequence as a user sees it: banner, extension, summary,
// quiet line, exit statuses.
#include "harness.h"

using Driver = E2E;

TEST_F(Driver, BannerNamesProgramVersionAndMaintainer) {
    RunResult r = run({"--more"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("korvex Version ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" by "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nExtension: .sco\n"), std::string::npos) << r.out;
}
