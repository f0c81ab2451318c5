// zudiagnose report opened in a real browser: headless Chromium (Debian's chromium) renders the
// page of an export database. Its screenshot is not blank, and the DOM it built holds the
// chart's bars and the type names. Label "browser"; without Chromium the suite skips, saying so.
//
// Not blank: a PNG of a white page compresses to a few kilobytes; the report's, of the same
// window size, must be several times larger (both are taken here, so the margin holds for
// whatever Chromium version renders them).

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>

#include "ExportCommand.h"
#include "ExportTestSupport.h"
#include "ReportCommand.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace testing {
namespace {

constexpr auto kBrowserLimit = std::chrono::seconds(60);

class ReportBrowserTest : public DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        const char* chosen = getenv("ZU_CHROMIUM");
        mChromium = findProgram({chosen != nullptr ? chosen : "", "chromium", "chromium-browser"});
        if (mChromium.empty()) {
            GTEST_SKIP() << "no chromium in PATH (scripts/install-deps.sh installs Debian's "
                            "chromium; ZU_CHROMIUM names another)";
        }
        // Whatever the browser keeps of its own stays in the test's root.
        setenv("HOME", mRoot.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (mRoot + "/.config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (mRoot + "/.cache").c_str(), 1);
    }

    // Runs headless Chromium on |page| with |what| (--screenshot=..., --dump-dom).
    ProgramRun browse(const std::string& what, const std::string& page) {
        std::string profile = mRoot + "/chromium-XXXXXX";
        EXPECT_NE(mkdtemp(profile.data()), nullptr);
        std::vector<std::string> argv = {mChromium,
                                         "--headless",
                                         "--disable-gpu",
                                         "--disable-quic",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--user-data-dir=" + profile,
                                         "--window-size=900,1400",
                                         what};
        // Chromium's sandbox refuses to start as root.
        if (geteuid() == 0) argv.push_back("--no-sandbox");
        argv.push_back("file://" + page);
        return runProgram(argv, mRoot, kBrowserLimit);
    }

    std::string mChromium;
};

TEST_F(ReportBrowserTest, ChromiumRendersTheChartsAndNames) {
    std::vector<std::string> args = {mRoot + "/fleet.db"};
    for (const std::string& image : writeFleet(mRoot)) args.push_back(image);
    std::ostringstream out, err;
    ASSERT_EQ(zudiagnose::runExport(args, out, err), 0) << err.str();
    const std::string page = mRoot + "/fleet.html";
    ASSERT_EQ(zudiagnose::runReport({"-o", page, mRoot + "/fleet.db"}, out, err), 0) << err.str();

    ProgramRun dom = browse("--dump-dom", page);
    ASSERT_EQ(dom.exitCode, 0) << dom.err;
    for (const char* type : {"1", "3", "42", "89"}) {
        for (const char* bar : {"current", "last"}) {
            EXPECT_NE(dom.out.find(std::string("<rect class=\"bar ") + bar + "\" data-type=\"" +
                                   type + "\""),
                      std::string::npos)
                << type << " " << bar;
        }
    }
    for (const char* name :
         {"ISSUE_TOTAL_RESTART", "ISSUE_CRASH_MODEM", "ISSUE_BMS_BATTERY_HEALTH"}) {
        EXPECT_NE(dom.out.find(name), std::string::npos) << name;
    }
    EXPECT_NE(dom.out.find("<svg id=\"counts-chart\""), std::string::npos);
    EXPECT_NE(dom.out.find("<svg id=\"timeline-chart\""), std::string::npos);
    // The description that looks like a script stayed text.
    EXPECT_NE(dom.out.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);

    const std::string blank = mRoot + "/blank.html";
    writeFile(blank, "<!DOCTYPE html><html><head><title>blank</title></head><body></body></html>");
    const std::string shot = mRoot + "/fleet.png", blankShot = mRoot + "/blank.png";
    ProgramRun taken = browse("--screenshot=" + shot, page);
    ASSERT_EQ(taken.exitCode, 0) << taken.err;
    ProgramRun blankTaken = browse("--screenshot=" + blankShot, blank);
    ASSERT_EQ(blankTaken.exitCode, 0) << blankTaken.err;
    const std::string png = readFile(shot), blankPng = readFile(blankShot);
    ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    ASSERT_EQ(blankPng.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_GT(png.size(), 4 * blankPng.size())
        << "report " << png.size() << " bytes, blank page " << blankPng.size() << " bytes";
}

}  // namespace
}  // namespace testing
}  // namespace android
