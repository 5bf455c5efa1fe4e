// The run driver's sequence as a user sees it: banner, extension, summary,
// quiet line, exit statuses.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"

using Driver = E2E;

// The one version of the project, as the VERSION file at the top says it.
static std::string project_version() {
    std::ifstream f(E2E::source_dir() + "/VERSION");
    std::string version;
    std::getline(f, version);
    return version;
}

// "korvex Version TAG Mon D YYYY HH:MM:SS by MAINTAINER", the tag being the
// project's version, followed in a build from git by -COUNT-gCOMMIT.
TEST_F(Driver, BannerNamesProgramVersionAndMaintainer) {
    RunResult r = run({"--more"});
    EXPECT_EQ(r.status, 0);
    std::istringstream banner(r.out.substr(0, r.out.find('\n')));
    std::string name, word, tag, month, day, year, clock, by;
    banner >> name >> word >> tag >> month >> day >> year >> clock >> by;
    EXPECT_EQ(name + " " + word, "korvex Version") << r.out;
    const std::string version = project_version();
    ASSERT_FALSE(version.empty());
    ASSERT_EQ(tag.rfind(version, 0), 0u) << tag << " is not of version " << version;
    if (std::filesystem::exists(E2E::source_dir() + "/.git")) {
        size_t g = tag.rfind("-g"), dash = tag.rfind('-', g - 1);
        ASSERT_TRUE(g != std::string::npos && dash == version.size()) << tag;
        EXPECT_TRUE(g + 2 < tag.size() &&
                    tag.find_first_not_of("0123456789abcdef", g + 2) == std::string::npos)
            << tag;
        EXPECT_TRUE(g > dash + 1 &&
                    tag.substr(dash + 1, g - dash - 1).find_first_not_of("0123456789") ==
                        std::string::npos)
            << tag;
    } else {
        EXPECT_EQ(tag, version) << "a build from a source archive says the plain version";
    }
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const size_t at = months.find(month);
    EXPECT_TRUE(month.size() == 3 && at != std::string::npos && at % 3 == 0) << month;
    EXPECT_TRUE(!day.empty() && day.size() <= 2 && day[0] != '0') << day;
    EXPECT_EQ(year.size(), 4u);
    EXPECT_TRUE(clock.size() == 8 && clock[2] == ':' && clock[5] == ':') << clock;
    EXPECT_EQ(by, "by");
    EXPECT_NE(r.out.find("\nExtension: .sco\n"), std::string::npos) << r.out;
}
