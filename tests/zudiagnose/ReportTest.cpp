// zudiagnose report: the page of an image and of an export database holds the chart's bars
// and type names, the device with most of each issue and the latest descriptions, escapes
// every text, and fetches and runs nothing.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sstream>

#include "ExportCommand.h"
#include "ExportTestSupport.h"
#include "ReportCommand.h"
#include "ReportHtml.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace testing {
namespace {

// Runs the export and report commands inside the test process, reads the written page back and
// searches it as plain text. A fleet of images goes through an export database first, while a
// single image is reported directly, and both pages must pass the same self-containment check.
// Other tests call the escaping function on its own and compare the exact messages for input that
// is refused. Since the markup is matched literally, a change in attribute order or spacing on the
// page breaks these tests.
class ReportTest : public DeviceRootTest {
protected:
    // New streams for each call keep earlier messages out of the result, so callers can compare
    // err as a whole.
    ProgramRun report(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        int code = zudiagnose::runReport(args, out, err);
        return {code, out.str(), err.str()};
    }
    // Exports the fleet and reports the database; the page's text.
    std::string fleetPage() {
        // The database path has to come first, with the images to export after it.
        std::vector<std::string> args = {mRoot + "/fleet.db"};
        for (const std::string& image : writeFleet(mRoot)) args.push_back(image);
        std::ostringstream out, err;
        // A fatal ASSERT cannot be used here because gtest allows it only in functions that return
        // void.
        EXPECT_EQ(zudiagnose::runExport(args, out, err), 0) << err.str();
        ProgramRun run = report({"-o", mRoot + "/fleet.html", mRoot + "/fleet.db"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "report: '" + mRoot + "/fleet.html' shows 4 issue types of 3 devices\n");
        return readFile(mRoot + "/fleet.html");
    }
};

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Nothing on the page runs or is fetched, and it is made for small screens and for paper.
void expectSelfContained(const std::string& page) {
    // The search covers the visible text as well as the markup, so test data with "http:" in a
    // description would fail here. An escaped script description passes, because "&lt;script" does
    // not contain "<script".
    for (const char* never : {"<script", "src=", "href=", "url(", "@import", "http:", "https:"}) {
        EXPECT_EQ(page.find(never), std::string::npos) << never;
    }
    EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
              std::string::npos);
    // This policy makes the browser block every load and script, and leaves inline styles as the
    // one exception.
    EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""),
              std::string::npos);
    EXPECT_NE(page.find("@media print"), std::string::npos);
    EXPECT_NE(page.find("@media (max-width: 40rem)"), std::string::npos);
}

TEST_F(ReportTest, ADatabasePageShowsTheFleet) {
    const std::string page = fleetPage();
    expectSelfContained(page);
    // One pair of bars per type that holds data, with its name.
    for (const char* type : {"1", "3", "42", "89"}) {
        for (const char* bar : {"current", "last"}) {
            // The closing quote after the type makes the match exact; without it, type 1 would
            // also match a bar of type 10.
            EXPECT_EQ(count(page, std::string("<rect class=\"bar ") + bar + "\" data-type=\"" +
                                      type + "\""),
                      1u)
                << type << " " << bar;
        }
    }
    // With the four types found above, a total of four rules out a bar for a type without data.
    EXPECT_EQ(count(page, "<rect class=\"bar current\" data-type="), 4u);
    // Type 42 is expected by its number alone, the other three with a name after it.
    for (const char* label : {">1 ISSUE_TOTAL_RESTART<", ">3 ISSUE_CRASH_MODEM<", ">42<",
                              ">89 ISSUE_BMS_BATTERY_HEALTH<"}) {
        EXPECT_NE(page.find(label), std::string::npos) << label;
    }
    // Type 1: 21 in the current version over the three devices, phone-b with most (12).
    EXPECT_NE(page.find("<tr><td class=\"num\">1</td><td class=\"name\">ISSUE_TOTAL_RESTART</td>"
                        "<td class=\"num\">3</td><td class=\"num\">26</td><td class=\"num\">21"
                        "</td><td class=\"num\">5</td><td class=\"text\">phone-b</td><td "
                        "class=\"num\">12</td></tr>"),
              std::string::npos);
    EXPECT_NE(page.find("<td class=\"text\">phone-a</td><td class=\"num\">5</td></tr>"),
              std::string::npos);
    // Seven stored occurrences on the time line; six descriptions, escaped.
    EXPECT_EQ(count(page, "<circle class=\"occurrence\""), 7u);
    EXPECT_NE(page.find("<td class=\"text\">&lt;script&gt;alert(1)&lt;/script&gt;</td>"),
              std::string::npos);
    EXPECT_NE(page.find("modem &lt;crashed&gt; &amp; &quot;died&quot;"), std::string::npos);
    // The page shows the lone byte 0xe9, which is not valid UTF-8, as the four characters \xe9.
    EXPECT_NE(page.find("battery \\xe9 health"), std::string::npos);
    EXPECT_EQ(count(page, "<td class=\"time\">"), 6u);
}

TEST_F(ReportTest, AnImagePageShowsItsOwnCounts) {
    // The version, a description and a time are awkward on purpose: markup to escape in the first
    // two, and for type 77 a time that cannot be parsed.
    writeImage(mRoot + "/phone",
               handMadeImage("V2 <new>", "V1",
                             {{3, 5, 4, 1, {{"2024-05-03 12:00:00", "it's <b>bold</b>"}}},
                              {77, 2, 2, 0, {{"not a time", "when?"}}}}));
    ProgramRun run = report({"--output", mRoot + "/phone.html", mRoot + "/phone"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string page = readFile(mRoot + "/phone.html");
    expectSelfContained(page);
    EXPECT_NE(page.find("Current version \"V2 &lt;new&gt;\", last version \"V1\""),
              std::string::npos);
    EXPECT_NE(page.find("<rect class=\"bar current\" data-type=\"3\""), std::string::npos);
    // Type 77 has a 0 among its counts, yet its bar for the last version must still be there.
    EXPECT_NE(page.find("<rect class=\"bar last\" data-type=\"77\""), std::string::npos);
    // The comparison between devices belongs to database pages; one image has no other device to
    // compare with.
    EXPECT_EQ(page.find("id=\"across-devices\""), std::string::npos);
    EXPECT_NE(page.find("it&#39;s &lt;b&gt;bold&lt;/b&gt;"), std::string::npos);
    // Of the two occurrences only type 3's has a readable time and gets a circle; type 77's is
    // counted in the note checked next.
    EXPECT_EQ(count(page, "<circle class=\"occurrence\""), 1u);
    EXPECT_NE(page.find("1 occurrences without a readable time are not on the time line."),
              std::string::npos);
}

// Markup characters become entities, and control bytes and invalid UTF-8 become a visible \x code:
// a tab gives \x09. The byte 0xe9 opens a three-byte sequence that never follows, so it is
// escaped, while the complete sequence e2 9c 93 passes unchanged.
TEST_F(ReportTest, HtmlTextEscapesEverything) {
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

// Each case has one mistake, so the message can be tied to it. The image is well formed, which
// leaves the missing folder or the missing -o as the only reason to fail.
TEST_F(ReportTest, BadInputIsNamed) {
    writeFile(mRoot + "/short", "short");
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
        {{"-o", page},
         "zudiagnose: report: takes one IMAGE or DB (see zudiagnose report --help)\n"},
    };
    for (const Case& c : cases) {
        ProgramRun run = report(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.err;
        EXPECT_EQ(run.err, c.err);
        // A refused run must leave no content at the page's path.
        EXPECT_EQ(readFile(page), "") << c.err;
    }
}

// A table called records is not enough to pass as an export; the message shows that the ids in the
// database header count too.
TEST_F(ReportTest, ADatabaseOfAnotherSchemaIsRefused) {
    const std::string db = mRoot + "/other.db";
    sqlite3* made = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &made), SQLITE_OK);
    // SQLite writes nothing to a new database until something is stored, so without this table the
    // file would be empty. It is also the "1 schema objects" in the message, while both ids keep
    // SQLite's default of 0.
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
