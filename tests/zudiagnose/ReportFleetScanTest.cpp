// The report of one export database read where it lies gives the page that the same database
// gathered as pulls gives, for the hand-made fleet and for a generated one; a generated fleet
// of a thousand phones makes a page that says each of its caps.

#include <gtest/gtest.h>

#include <sstream>

#include "ExportCommand.h"
#include "ExportDatabase.h"
#include "ExportTestSupport.h"
#include "FleetFiles.h"
#include "ReportCommand.h"
#include "ReportData.h"
#include "ReportFleetScan.h"
#include "ReportHtml.h"
#include "ReportPulls.h"
#include "support/DeviceRootTest.h"

namespace android {
namespace testing {
namespace {

class ReportFleetScanTest : public DeviceRootTest {
protected:
    // Exports the images of |args| into a new database; its path.
    std::string exportDb(std::vector<std::string> args) {
        const std::string db = mRoot + "/fleet.db";
        args.insert(args.begin(), db);
        std::ostringstream out, err;
        EXPECT_EQ(zudiagnose::runExport(args, out, err), 0) << err.str();
        return db;
    }
    // The page of |db| by both roads.
    void expectTheSamePage(const std::string& db) {
        zudiagnose::ExportDatabase database;
        std::string error;
        ASSERT_TRUE(database.open(db, zudiagnose::ExportDatabase::Access::kRead, &error)) << error;
        zudiagnose::ReportData scanned, gathered;
        scanned.title = gathered.title = "fleet.db";
        ASSERT_TRUE(zudiagnose::scanExportForReport(database.db(), &scanned, &error)) << error;
        zudiagnose::ReportPulls pulls;
        ASSERT_TRUE(pulls.open(&error) && pulls.addExport(database.db(), &error)) << error;
        gathered.database = true;
        ASSERT_TRUE(zudiagnose::readReportData(pulls.db(), &gathered, &error)) << error;
        EXPECT_EQ(scanned.types.size(), gathered.types.size());
        EXPECT_EQ(scanned.builds.size(), gathered.builds.size());
        EXPECT_TRUE(zudiagnose::renderReport(scanned) == zudiagnose::renderReport(gathered))
            << "the two roads made different pages";
    }
};

TEST_F(ReportFleetScanTest, TheHandMadeFleetMakesTheSamePage) {
    expectTheSamePage(exportDb(writeFleet(mRoot)));
}

TEST_F(ReportFleetScanTest, AGeneratedFleetMakesTheSamePage) {
    zufleet::FleetSummary summary;
    std::string error;
    ASSERT_TRUE(zufleet::writeFleet(9, 300, mRoot + "/fleet", 4, &summary, &error)) << error;
    expectTheSamePage(exportDb({"--images-from", mRoot + "/fleet/images.list"}));
}

// A thousand phones: more pulls, points and descriptions than the page holds, each cap said.
TEST_F(ReportFleetScanTest, AThousandPhonesPageSaysItsCaps) {
    zufleet::FleetSummary summary;
    std::string error;
    ASSERT_TRUE(zufleet::writeFleet(1, 1000, mRoot + "/fleet", 4, &summary, &error)) << error;
    const std::string db = exportDb({"--images-from", mRoot + "/fleet/images.list"});
    std::ostringstream out, err;
    ASSERT_EQ(zudiagnose::runReport({"-o", mRoot + "/fleet.html", db}, out, err), 0) << err.str();
    const std::string page = readFile(mRoot + "/fleet.html");
    EXPECT_NE(page.find("The first 500 of 1000 pulls by device name."), std::string::npos);
    EXPECT_NE(page.find("The newest 2000 of "), std::string::npos);
    EXPECT_NE(page.find("The newest 100 descriptions; older ones are left out."),
              std::string::npos);
    EXPECT_LT(page.size(), 2u << 20);
    EXPECT_EQ(out.str(), "report: '" + mRoot + "/fleet.html' shows " +
                             out.str().substr(out.str().find("shows ") + 6, 3) +
                             " issue types of 1000 devices\n");
}

}  // namespace
}  // namespace testing
}  // namespace android
