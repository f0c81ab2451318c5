// zudiagnose report opened in a real browser: headless Chromium (Debian's chromium) renders the
// page of an export database. Its screenshot is not blank, and the DOM it built holds the
// chart's bars per build, the builds' names and the type names. In a frame 390 px wide nothing
// reaches past the frame's edge (no sideways scroll, the time line whole); at 1280 px the bar
// chart takes the page's width. Label "browser"; without Chromium the suite skips, saying so.
//
// The frame is measured by a probe page of the test's own beside the report (the report itself
// runs no script): it loads the report in an iframe of the given width and writes, into its
// own DOM, the report's scroll and client widths, the right edge of the element that reaches
// furthest, and the bar chart's width against the body's.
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
    ProgramRun browse(const std::string& what, const std::string& page,
                      const std::string& window = "900,1400") {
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
                                         "--allow-file-access-from-files",
                                         "--virtual-time-budget=5000",
                                         "--window-size=" + window,
                                         what};
        // Chromium's sandbox refuses to start as root.
        if (geteuid() == 0) argv.push_back("--no-sandbox");
        argv.push_back("file://" + page);
        return runProgram(argv, mRoot, kBrowserLimit);
    }

    // Exports the fleet and reports the database; the page's path, "" when that failed.
    std::string fleetPage() {
        std::vector<std::string> args = {mRoot + "/fleet.db"};
        for (const std::string& image : writeFleet(mRoot)) args.push_back(image);
        std::ostringstream out, err;
        const std::string page = mRoot + "/fleet.html";
        if (zudiagnose::runExport(args, out, err) != 0 ||
            zudiagnose::runReport({"-o", page, mRoot + "/fleet.db"}, out, err) != 0) {
            ADD_FAILURE() << err.str();
            return "";
        }
        return page;
    }

    // The probe's four numbers for |page| in a frame |width| px wide.
    std::vector<int> measure(const std::string& page, int width) {
        const std::string probe = mRoot + "/probe-" + std::to_string(width) + ".html";
        writeFile(probe, "<!DOCTYPE html><html><body style=\"margin:0\"><iframe id=\"f\" src=\"" +
                             page +
                             "\" style=\"border:0;height:900px;width:" + std::to_string(width) +
                             "px\"></iframe><script>\n" + kProbe + "</script></body></html>");
        ProgramRun dom = browse("--dump-dom", probe, "1400,1000");
        EXPECT_EQ(dom.exitCode, 0) << dom.err;
        size_t at = dom.out.find("data-probe=\"");
        if (at == std::string::npos) {
            ADD_FAILURE() << "the probe wrote nothing: " << dom.out.substr(0, 400);
            return {};
        }
        std::istringstream numbers(dom.out.substr(at + 12));
        std::vector<int> values(4);
        for (int& value : values) numbers >> value;
        return values;
    }

    static constexpr const char* kProbe = R"js(
document.getElementById("f").addEventListener("load", function () {
  var d = this.contentDocument, right = 0;
  d.querySelectorAll("body *").forEach(function (e) {
    right = Math.max(right, e.getBoundingClientRect().right);
  });
  var chart = d.getElementById("counts-chart").getBoundingClientRect().width;
  var body = d.body.clientWidth - parseFloat(getComputedStyle(d.body).paddingLeft) -
             parseFloat(getComputedStyle(d.body).paddingRight);
  document.body.setAttribute("data-probe", [d.documentElement.scrollWidth,
      d.documentElement.clientWidth, Math.ceil(right), Math.round(100 * chart / body)].join(" "));
});
)js";

    std::string mChromium;
};

TEST_F(ReportBrowserTest, ChromiumRendersTheChartsAndNames) {
    const std::string page = fleetPage();
    ASSERT_FALSE(page.empty());

    ProgramRun dom = browse("--dump-dom", page);
    ASSERT_EQ(dom.exitCode, 0) << dom.err;
    for (const char* bar :
         {"b1\" data-type=\"1\" data-build=\"V1.0\"", "b2\" data-type=\"1\" data-build=\"V2.0\"",
          "b1\" data-type=\"3\" data-build=\"V1.0\"", "b2\" data-type=\"3\" data-build=\"V2.0\"",
          "b1\" data-type=\"42\" data-build=\"V1.0\"",
          "b2\" data-type=\"89\" data-build=\"V2.0\""}) {
        EXPECT_NE(dom.out.find(std::string("<rect class=\"bar ") + bar), std::string::npos) << bar;
    }
    for (const char* build : {">V0.9 (1 device)<", ">V1.0 (3 devices)<", ">V2.0 (2 devices)<"}) {
        EXPECT_NE(dom.out.find(build), std::string::npos) << build;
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
    ProgramRun taken = browse("--screenshot=" + shot, page, "1280,1400");
    ASSERT_EQ(taken.exitCode, 0) << taken.err;
    ProgramRun blankTaken = browse("--screenshot=" + blankShot, blank, "1280,1400");
    ASSERT_EQ(blankTaken.exitCode, 0) << blankTaken.err;
    const std::string png = readFile(shot), blankPng = readFile(blankShot);
    ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    ASSERT_EQ(blankPng.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_GT(png.size(), 4 * blankPng.size())
        << "report " << png.size() << " bytes, blank page " << blankPng.size() << " bytes";
}

// A 390 px phone: the page scrolls only downwards, and nothing (the right end of the time line,
// a table's last column) reaches past the frame. At 1280 px the chart fills the page's width.
TEST_F(ReportBrowserTest, ThePageFitsAPhoneAndFillsADesktop) {
    const std::string page = fleetPage();
    ASSERT_FALSE(page.empty());

    std::vector<int> phone = measure(page, 390);
    ASSERT_EQ(phone.size(), 4u);
    EXPECT_EQ(phone[0], phone[1]) << "scroll width against client width at 390 px";
    EXPECT_LE(phone[2], phone[1]) << "the furthest right edge at 390 px";
    EXPECT_GT(phone[1], 300);
    std::vector<int> desktop = measure(page, 1280);
    ASSERT_EQ(desktop.size(), 4u);
    EXPECT_EQ(desktop[0], desktop[1]) << "scroll width against client width at 1280 px";
    EXPECT_GE(desktop[3], 95) << "per cent of the body's width the bar chart takes";
}

}  // namespace
}  // namespace testing
}  // namespace android
