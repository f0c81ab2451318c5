// zudiagnose report: the page of an image, of an export database and of several pulls holds
// the chart's bars per type and build (never added across builds), the builds by name, the
// devices that hold each count and the latest descriptions, escapes every text, and fetches and
// runs nothing.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string.h>
#include <sys/stat.h>

#include <sstream>

#include "ExportCommand.h"
#include "ExportTestSupport.h"
#include "ReportCommand.h"
#include "ReportHtml.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace testing {
namespace {

// The tests run the report in process on files under mRoot and check its exit code, its two
// streams and the page it wrote. Pages are compared as exact pieces of markup, with attribute
// order and class names included, so a change to the tags the renderer writes needs the same
// change in the strings here.
class ReportTest : public DeviceRootTest {
protected:
    // Both streams are string streams, which lets a test compare a whole message, final newline
    // included. The braces fill ProgramRun in the order exit code, output, errors.
    ProgramRun report(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        int code = zudiagnose::runReport(args, out, err);
        return {code, out.str(), err.str()};
    }
    // Exports the fleet and reports the database; the page's text.
    std::string fleetPage() {
        // The export takes the database to create as its first operand and the images after it, so
        // the path has to be in place before the loop adds the images.
        std::vector<std::string> args = {mRoot + "/fleet.db"};
        for (const std::string& image : writeFleet(mRoot)) args.push_back(image);
        std::ostringstream out, err;
        // EXPECT and not ASSERT: gtest's ASSERT macros return from a void function, and this one
        // returns the page. After a failed export the report still runs, so further failures may
        // follow from this first one.
        EXPECT_EQ(zudiagnose::runExport(args, out, err), 0) << err.str();
        ProgramRun run = report({"-o", mRoot + "/fleet.html", mRoot + "/fleet.db"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "report: '" + mRoot + "/fleet.html' shows 4 issue types of 3 devices\n");
        return readFile(mRoot + "/fleet.html");
    }
};

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa". Counting an opening tag up to its class name gives the number of such
// elements.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Nothing on the page runs or is fetched, and it is made for small screens and for paper.
void expectSelfContained(const std::string& page) {
    // The pieces are searched in the whole page, texts from the images included. A description
    // holding "<script" therefore fails here if it reaches the page unescaped, while its escaped
    // form "&lt;script" passes. For the same reason a fixture text with "http:" in it would fail
    // although nothing is fetched.
    for (const char* never : {"<script", "src=", "href=", "url(", "@import", "http:", "https:"}) {
        EXPECT_EQ(page.find(never), std::string::npos) << never;
    }
    EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
              std::string::npos);
    EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""),
              std::string::npos);
    EXPECT_NE(page.find("@media print"), std::string::npos);
    EXPECT_NE(page.find("@media (max-width: 40rem)"), std::string::npos);
}

TEST_F(ReportTest, ADatabasePageShowsTheFleetPerBuild) {
    const std::string page = fleetPage();
    expectSelfContained(page);
    // The builds in version order, each with its devices: phone-c went V0.9 to V1.0, phone-a
    // and phone-b V1.0 to V2.0.
    EXPECT_NE(page.find("<li data-build=\"V0.9\"><span class=\"swatch b0\"></span>V0.9 (1 "
                        "device)</li><li data-build=\"V1.0\"><span class=\"swatch b1\"></span>"
                        "V1.0 (3 devices)</li><li data-build=\"V2.0\"><span class=\"swatch "
                        "b2\"></span>V2.0 (2 devices)</li>"),
              std::string::npos);
    // A device counts for each build it has been on, so the devices per build (1 + 3 + 2 = 6) add
    // up to more than the 3 devices named here.
    EXPECT_NE(page.find("3 devices on 3 builds, 4 issue types with data, 7 stored occurrences."),
              std::string::npos);
    // One bar per type and build that holds a count; builds are never added together.
    struct Bar {
        // The type and build find the bar through its data attributes; the title is the text
        // expected in it. Type 42 has no name in the table, so its title starts with "type 42"
        // where the others give number and name.
        const char* type;
        const char* build;
        const char* title;
    } bars[] = {
        {"1", "V1.0", "1 ISSUE_TOTAL_RESTART, V1.0: 12 on 3 devices"},
        {"1", "V2.0", "1 ISSUE_TOTAL_RESTART, V2.0: 14 on 2 devices"},
        {"3", "V1.0", "3 ISSUE_CRASH_MODEM, V1.0: 2 on 2 devices"},
        {"3", "V2.0", "3 ISSUE_CRASH_MODEM, V2.0: 4 on 1 device"},
        {"42", "V1.0", "type 42, V1.0: 2 on 1 device"},
        {"89", "V2.0", "89 ISSUE_BMS_BATTERY_HEALTH, V2.0: 3 on 1 device"},
    };
    // The first "<title>" after the bar's attributes is taken as its own, and the 7 skips the
    // length of that tag. Only as many characters as the expected title has are compared. The
    // ASSERT stops the test before a bar that was not found is used as a starting point.
    for (const Bar& bar : bars) {
        size_t at = page.find(std::string("data-type=\"") + bar.type + "\" data-build=\"" +
                              bar.build + "\"");
        ASSERT_NE(at, std::string::npos) << bar.title;
        EXPECT_EQ(page.compare(page.find("<title>", at) + 7, strlen(bar.title), bar.title), 0)
            << bar.title;
    }
    // As many bars as rows above: a type without a count in a build gets no bar at all, so V0.9
    // has none, though the table across the builds still prints its 0.
    EXPECT_EQ(count(page, "<rect class=\"bar "), 6u);
    // 26 would be the restarts of V1.0 and V2.0 added, 12 + 14. Each number is looked for both
    // inside a title (": 26 ") and as the whole text of an element (">26<").
    for (const char* sum : {": 26 ", ": 21 ", ">26<", ">21<"}) {
        EXPECT_EQ(page.find(sum), std::string::npos) << sum;
    }
    // Each type across the builds, and the devices that hold each count.
    EXPECT_NE(page.find("<tr><td data-label=\"type\" class=\"name\">1 ISSUE_TOTAL_RESTART</td>"
                        "<td class=\"num\" data-label=\"V0.9\">0</td><td class=\"num\" "
                        "data-label=\"V1.0\">12</td><td class=\"num\" data-label=\"V2.0\">14</td>"
                        "</tr>"),
              std::string::npos);
    // The count is the sum over the devices that hold it, 7 + 3 + 2 = 12, and the holders are
    // listed from the highest count down.
    EXPECT_NE(page.find("<td class=\"text\" data-label=\"build\">V1.0</td><td class=\"num\" "
                        "data-label=\"devices\">3</td><td class=\"num\" data-label=\"count\">12"
                        "</td><td class=\"text\" data-label=\"held by\">phone-c 7, phone-a 3, "
                        "phone-b 2</td>"),
              std::string::npos);
    // Seven stored occurrences on the time line; six descriptions, escaped.
    EXPECT_EQ(count(page, "<circle class=\"occurrence\""), 7u);
    EXPECT_NE(page.find("<td class=\"text long\" data-label=\"description\">&lt;script&gt;alert(1)"
                        "&lt;/script&gt;</td>"),
              std::string::npos);
    EXPECT_NE(page.find("modem &lt;crashed&gt; &amp; &quot;died&quot;"), std::string::npos);
    EXPECT_NE(page.find("battery \\xe9 health"), std::string::npos);
    EXPECT_EQ(count(page, "<td class=\"time\""), 6u);
    // Five dates along the time line, from the oldest to the newest occurrence.
    EXPECT_EQ(count(page, "<text class=\"tick"), 10u);
    // The oldest tick sits at 0.00% and is anchored at its start, so its label runs into the chart
    // and not over the left edge.
    EXPECT_NE(page.find(">2024-04-30</text><text class=\"tick\" x=\"0.00%\" text-anchor=\"start\" "
                        "y=\""),
              std::string::npos);
    EXPECT_NE(page.find(">2024-05-05</text>"), std::string::npos);
    EXPECT_NE(page.find(">05:05:05</text>"), std::string::npos);
}

TEST_F(ReportTest, AnImagePageShowsItsOwnCounts) {
    // A row is the type, its total, the count in the current build, the count in the build before,
    // and the stored occurrences. Type 3 has 5 = 4 + 1, so it gets a bar in both builds; type 77
    // has nothing in V1 and gets only the one in the new build.
    writeImage(mRoot + "/phone",
               handMadeImage("V2 <new>", "V1",
                             {{3, 5, 4, 1, {{"2024-05-03 12:00:00", "it's <b>bold</b>"}}},
                              {77, 2, 2, 0, {{"not a time", "when?"}}}}));
    ProgramRun run = report({"--output", mRoot + "/phone.html", mRoot + "/phone"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string page = readFile(mRoot + "/phone.html");
    expectSelfContained(page);
    EXPECT_NE(page.find("1 device on 2 builds, 2 issue types with data, 2 stored occurrences."),
              std::string::npos);
    EXPECT_NE(page.find("V2 &lt;new&gt; (1 device)"), std::string::npos);
    EXPECT_NE(page.find("data-type=\"3\" data-build=\"V2 &lt;new&gt;\""), std::string::npos);
    EXPECT_NE(page.find("data-type=\"3\" data-build=\"V1\""), std::string::npos);
    EXPECT_NE(page.find("data-type=\"77\" data-build=\"V2 &lt;new&gt;\""), std::string::npos);
    EXPECT_NE(page.find(">type 77</text>"), std::string::npos);
    // With a single device there is nothing to compare between devices, so that section is left
    // out as a whole.
    EXPECT_EQ(page.find("id=\"across-devices\""), std::string::npos);
    EXPECT_NE(page.find("it&#39;s &lt;b&gt;bold&lt;/b&gt;"), std::string::npos);
    // Both occurrences count as stored, but "not a time" has no place on the time line: one point
    // is drawn, and the page says that one is missing from it.
    EXPECT_EQ(count(page, "<circle class=\"occurrence\""), 1u);
    EXPECT_NE(page.find("1 occurrences without a readable time are not on the time line."),
              std::string::npos);
}

// The bar of a count of one beside one of a thousand: log(1 + 1) / log(1 + 1000) of the 82 per
// cent the bars may take, where a linear scale would give it 0.08 per cent.
TEST_F(ReportTest, BarsAreOnALogarithmicScale) {
    writeImage(
        mRoot + "/phone",
        handMadeImage("V2", "", {{3, 1000, 1000, 0, {}}, {4, 1, 1, 0, {}}, {5, 9, 9, 0, {}}}));
    ASSERT_EQ(report({"-o", mRoot + "/phone.html", mRoot + "/phone"}).exitCode, 0);
    const std::string page = readFile(mRoot + "/phone.html");
    // The highest count takes the full 82 per cent and sets the scale for the others. A count of 9
    // gets log(10) / log(1001) = 0.3333 of it, 27.33 per cent. The 1 added to each count keeps a
    // count of one visible, since log(1) is 0.
    EXPECT_NE(page.find("data-type=\"3\" data-build=\"V2\" x=\"0\" y=\"18\" width=\"82.00%\""),
              std::string::npos);
    EXPECT_NE(page.find("data-type=\"4\" data-build=\"V2\" x=\"0\" y=\"59\" width=\"8.23%\""),
              std::string::npos);
    EXPECT_NE(page.find("data-type=\"5\" data-build=\"V2\" x=\"0\" y=\"100\" width=\"27.33%\""),
              std::string::npos);
    EXPECT_NE(page.find("logarithmic scale (log of 1 + count)"), std::string::npos);
}

// Three pulls of one device over time, as images of one name in three folders: one device,
// each count the highest its pulls hold in that build, and an occurrence that every pull
// holds shown once.
TEST_F(ReportTest, PullsOfOneDeviceShowEachCountAcrossTheBuilds) {
    // The same time and text go into all three pulls, so only merging by device can bring the four
    // stored occurrences down to the two expected.
    const HandOccurrence crash = {"2024-05-01 08:00:00", "modem crash"};
    struct Pull {
        const char* folder;
        DiagImage image;
    } pulls[] = {
        {"jan", handMadeImage("ZUI_12.5.301_ST", "", {{3, 2, 2, 0, {crash}}})},
        {"feb", handMadeImage("ZUI_12.5.400_ST", "ZUI_12.5.301_ST", {{3, 6, 1, 5, {crash}}})},
        {"mar", handMadeImage(
                    "ZUI_12.5.400_ST", "ZUI_12.5.301_ST",
                    {{3, 9, 4, 5, {{"2024-06-01 09:00:00", "again"}, crash}}, {1, 3, 3, 0, {}}})},
    };
    std::vector<std::string> args = {"-o", mRoot + "/lab-7.html"};
    for (const Pull& pull : pulls) {
        ASSERT_EQ(mkdir((mRoot + "/" + pull.folder).c_str(), 0755), 0);
        args.push_back(mRoot + "/" + pull.folder + "/lab-7");
        writeImage(args.back(), pull.image);
    }
    ProgramRun run = report(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "report: '" + mRoot + "/lab-7.html' shows 2 issue types of 1 device\n");
    const std::string page = readFile(mRoot + "/lab-7.html");
    EXPECT_NE(page.find("3 pulls of 1 device on 2 builds, 2 issue types with data, 2 stored "
                        "occurrences."),
              std::string::npos);
    // Build 301 has 2, 5 and 5 in the three pulls and build 400 has 1 and 4, so the highest are 5
    // and 4. Adding the pulls would give 12 and 5, counting the same events again with each pull.
    EXPECT_NE(page.find("<tr><td data-label=\"type\" class=\"name\">3 ISSUE_CRASH_MODEM</td>"
                        "<td class=\"num\" data-label=\"ZUI_12.5.301_ST\">5</td><td class=\"num\" "
                        "data-label=\"ZUI_12.5.400_ST\">4</td></tr>"),
              std::string::npos);
    EXPECT_NE(page.find("<td class=\"name\" data-label=\"type\">1 ISSUE_TOTAL_RESTART</td>"
                        "<td class=\"text\" data-label=\"build\">ZUI_12.5.400_ST</td>"),
              std::string::npos);
    EXPECT_EQ(count(page, "<circle class=\"occurrence\""), 2u);
    EXPECT_EQ(count(page, "<td class=\"text\" data-label=\"device\">lab-7</td>"), 5u);
}

// Occurrences of one type in one second share one point that says how many; the start-up
// counters' descriptions (only the name) stay out of the latest descriptions.
TEST_F(ReportTest, SameSecondPointsAndPlaceholders) {
    // Type 3 occurs twice on a and once on b in the same second, which makes a point of 3. The one
    // on b has the same time and text as one on a but still counts, because it comes from another
    // device. Type 4 keeps a point of its own in that second.
    writeImage(mRoot + "/a", handMadeImage("V2", "V1",
                                           {{3,
                                             2,
                                             2,
                                             0,
                                             {{"2024-05-01 08:00:00", "ISSUE_CRASH_MODEM"},
                                              {"2024-05-01 08:00:00", "a real one"}}}}));
    writeImage(mRoot + "/b",
               handMadeImage("V2", "V1",
                             {{3, 1, 1, 0, {{"2024-05-01 08:00:00", "ISSUE_CRASH_MODEM"}}},
                              {4, 1, 1, 0, {{"2024-05-01 08:00:00", "other"}}}}));
    ASSERT_EQ(report({"-o", mRoot + "/page.html", mRoot + "/a", mRoot + "/b"}).exitCode, 0);
    const std::string page = readFile(mRoot + "/page.html");
    EXPECT_EQ(count(page, "<circle class=\"occurrence\""), 2u);
    EXPECT_NE(page.find("<circle class=\"occurrence\" data-count=\"3\" r=\"6\""),
              std::string::npos);
    // The literal is split because a hex escape takes every hex digit that follows: written
    // together, the 3 would become part of \x97. The two bytes are the UTF-8 multiplication sign.
    EXPECT_NE(page.find(">\xc3\x97"
                        "3</text>"),
              std::string::npos);
    EXPECT_NE(page.find("<circle class=\"occurrence\" data-count=\"1\" r=\"4\""),
              std::string::npos);
    // Of four occurrences two are listed and two left out for holding only the name. Those two
    // still count in the point of 3 above.
    EXPECT_EQ(count(page, "<td class=\"time\""), 2u);
    EXPECT_EQ(page.find("data-label=\"description\">ISSUE_CRASH_MODEM</td>"), std::string::npos);
    EXPECT_NE(page.find("Left out: 2 occurrences whose description is only the issue's "
                        "name"),
              std::string::npos);
}

TEST_F(ReportTest, BuildsGoInVersionOrder) {
    // Runs of digits compare as numbers: 9 comes before 10, 5 before 10 in the ZUI names, and 010
    // is 10 and so not before 9. A text that is the start of another goes first, the empty one
    // included. Equal texts give false, as a sort's comparison must.
    struct Case {
        const char* a;
        const char* b;
        bool before;
    } cases[] = {
        {"V9", "V10", true},
        {"V10", "V9", false},
        {"ZUI_12.5.301_ST", "ZUI_12.5.400_ST", true},
        {"ZUI_12.5.400_ST", "ZUI_12.10.100_ST", true},
        {"V010", "V9", false},
        {"", "V1", true},
        {"V1", "V1", false},
        {"V1", "V1a", true},
        {"A2", "B1", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zudiagnose::versionBefore(c.a, c.b), c.before) << c.a << " " << c.b;
    }
}

TEST_F(ReportTest, HtmlTextEscapesEverything) {
    // Control bytes, the tab included, and bytes that are not valid UTF-8 come out as a visible
    // \xNN, as the lone 0xe9 does. A well-formed sequence such as the three bytes of the check
    // mark passes unchanged.
    struct Case {
        std::string text;
        std::string html;
    } cases[] = {
        {"plain", "plain"},
        {"<&>\"'", "&lt;&amp;&gt;&quot;&#39;"},
        {"tab\there\x01", "tab\\x09here\\x01"},
        {"caf\xe9", "caf\\xe9"},
        {"\xe2\x9c\x93", "\xe2\x9c\x93"},
    };
    for (const Case& c : cases) EXPECT_EQ(zudiagnose::htmlText(c.text), c.html) << c.text;
}

TEST_F(ReportTest, BadInputIsNamed) {
    writeFile(mRoot + "/short", "short");
    // This image is a valid one, so the cases that use it can fail only through the output path or
    // the absent -o.
    writeImage(mRoot + "/image", handMadeImage("V", "", {}));
    const std::string page = mRoot + "/page.html";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-o", page, mRoot + "/short"},
         "zudiagnose: report: '" + mRoot +
             "/short' is 5 bytes long, not the 232928 bytes of a diagnose image\n"},
        {{"-o", page, mRoot + "/missing"},
         "zudiagnose: report: cannot open '" + mRoot + "/missing': No such file or directory\n"},
        {{"-o", mRoot + "/no/such/folder/page.html", mRoot + "/image"},
         "zudiagnose: report: cannot write '" + mRoot +
             "/no/such/folder/page.html': No such file or directory\n"},
        {{mRoot + "/image"},
         "zudiagnose: report: -o PAGE.html is missing (see zudiagnose report --help)\n"},
        {{"-o", page}, "zudiagnose: report: needs an IMAGE or DB (see zudiagnose report --help)\n"},
    };
    for (const Case& c : cases) {
        ProgramRun run = report(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.err;
        EXPECT_EQ(run.err, c.err);
        // A failed run leaves no page text behind. The cases share one path, so a page written by
        // an earlier case would show here too.
        EXPECT_EQ(readFile(page), "") << c.err;
    }
}

TEST_F(ReportTest, ADatabaseOfAnotherSchemaIsRefused) {
    const std::string db = mRoot + "/other.db";
    sqlite3* made = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &made), SQLITE_OK);
    // The statement makes the file a real SQLite database with one schema object. Both ids keep
    // SQLite's default of 0, which are the numbers the refusal quotes below.
    ASSERT_EQ(sqlite3_exec(made, "CREATE TABLE records (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(made);
    ProgramRun run = report({"-o", mRoot + "/page.html", db});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "zudiagnose: report: '" + db +
                           "' is not a zudiagnose export database (application_id 0, "
                           "user_version 0, 1 schema objects; an export has application_id "
                           "1515537480, user_version 1)\n");
}

}  // namespace
}  // namespace testing
}  // namespace android
