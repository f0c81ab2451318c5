/*
 * Fills a ReportData from an export database in steps that build on each other. The images give
 * the devices and the build names, and the records are then tallied by type and build name. Only
 * when all builds are known are they sorted, and the tallies regrouped by build position. The
 * occurrences come last, because telling placeholders apart needs the type names collected from
 * the records. Per-device facts sit in parallel vectors that share one device index.
 */
#include "ReportFleetScan.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

#include "Sqlite.h"

namespace zudiagnose {

namespace {

// Runs |sql| (with |bind| setting its parameters) and hands each row to |row|.
template <typename Bind, typename Row>
bool eachRow(sqlite3* db, const std::string& sql, Bind bind, Row row, std::string* error) {
    Statement statement;
    if (!statement.prepare(db, sql.c_str(), error)) return false;
    // Parameters are set before the first step, as SQLite refuses to bind on a statement that is
    // already running.
    bind(statement);
    int result;
    while ((result = statement.step()) == SQLITE_ROW) row(statement);
    // Any end other than SQLITE_DONE is a failure, even when rows were handed over before it.
    if (result != SQLITE_DONE) *error = sqliteError(db);
    return result == SQLITE_DONE;
}
constexpr auto kNoBinding = [](Statement&) {};

// One type's count in one build as the devices hold it, with the ten that hold most.
struct Tally {
    int64_t count = 0;
    int64_t devices = 0;
    std::vector<ReportHolder> holders;  // count descending, then device
};

// Each call counts one more device, so a device's count for one type and build must arrive as a
// single call. The totals cover every device added, while the holders keep only the top of the
// list.
void add(Tally* tally, const std::string& device, int64_t count) {
    tally->count += count;
    ++tally->devices;
    // Equal counts are ordered by device name, so the holders do not depend on the order in which
    // the records are read.
    auto before = [](const ReportHolder& a, const ReportHolder& b) {
        return a.count != b.count ? a.count > b.count : a.device < b.device;
    };
    ReportHolder holder{device, count};
    // With a full list, a holder that does not come before the last one cannot enter it. This
    // spares the insert for most devices of a large fleet, and the totals above are already
    // updated.
    if (tally->holders.size() == kReportHolderLimit && !before(holder, tally->holders.back())) {
        return;
    }
    // Inserting at the upper bound keeps the list sorted. It may reach one entry over the limit
    // for a moment, and the lowest is dropped at once.
    tally->holders.insert(
        std::upper_bound(tally->holders.begin(), tally->holders.end(), holder, before), holder);
    if (tally->holders.size() > kReportHolderLimit) tally->holders.pop_back();
}

// "(?1, ?2), (?3, ?4), ..." for |pairs| pairs: the placeholders' shape, never their values.
std::string pairList(size_t pairs) {
    // SQLite numbers parameters from 1, so pair i takes 2i + 1 and 2i + 2: two pairs give "(?1,
    // ?2), (?3, ?4)". bindNames must use the same numbering.
    std::string list;
    for (size_t i = 0; i < pairs; ++i) {
        list += (i == 0 ? "(?" : ", (?") + std::to_string(2 * i + 1) + ", ?" +
                std::to_string(2 * i + 2) + ")";
    }
    return list.empty() ? "(NULL, NULL)" : list;
}

}  // namespace

bool scanExportForReport(sqlite3* db, ReportData* data, std::string* error) {
    data->database = true;
    // The devices and their builds.
    std::vector<std::string> devices, currentOf, lastOf;
    std::map<std::string, size_t> buildIndex;
    bool read = eachRow(
        db, "SELECT device, current_version, last_version FROM images", kNoBinding,
        [&](Statement& s) {
            devices.push_back(s.text(0));
            currentOf.push_back(s.text(1));
            lastOf.push_back(s.text(2));
            // Used as a set of names for now: the lookup inserts the build with position 0, and
            // the true positions are written after the sort.
            buildIndex[currentOf.back()];
            if (!lastOf.back().empty()) buildIndex[lastOf.back()];
        },
        error);
    read = read && eachRow(
                       db,
                       "SELECT device, source, current_version, last_version, read_at, "
                       "mirror_agrees FROM images ORDER BY device, read_at, source LIMIT ?1",
                       [](Statement& s) { s.bind(1, int64_t(kReportDeviceLimit)); },
                       [&](Statement& s) {
                           std::optional<bool> agrees;
                           if (!s.isNull(5)) agrees = s.integer(5) != 0;
                           data->devices.push_back(
                               {s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), agrees});
                       },
                       error);
    if (!read) return false;
    // Each row of images is one pull of one device, so both totals are the number of rows.
    data->pullCount = data->deviceCount = int64_t(devices.size());
    std::unordered_map<std::string, size_t> deviceIndex;
    for (size_t i = 0; i < devices.size(); ++i) deviceIndex[devices[i]] = i;
    // A device never updated may still count in the build "" (a last-version count).
    std::vector<char> emptyLast(devices.size(), 0);

    // Each device's count of a type in a build, as the counts of the pulls give it.
    std::map<int64_t, std::string> names;
    // Keyed by build name because positions do not exist until the last record is read: a record
    // can still bring in the build "".
    std::map<std::pair<int64_t, std::string>, Tally> byName;  // by type and build name
    read =
        read && eachRow(
                    db, "SELECT device, type, name, current_ver_count, last_ver_count FROM records",
                    kNoBinding,
                    [&](Statement& s) {
                        auto at = deviceIndex.find(s.text(0));
                        // A record whose device has no row in images has no build to count in, so
                        // it is passed over.
                        if (at == deviceIndex.end()) return;
                        size_t d = at->second;
                        int64_t type = s.integer(1);
                        // The first name seen for a type stays; emplace ignores later ones.
                        if (!s.isNull(2)) names.emplace(type, s.text(2));
                        int64_t current = s.integer(3), last = s.integer(4);
                        // A last count that is not 0 is kept even when the device names no last
                        // version. It then belongs to the build "", and emptyLast remembers the
                        // device for the build list.
                        bool withLast = !lastOf[d].empty() || last != 0;
                        if (lastOf[d].empty() && last != 0) emptyLast[d] = 1;
                        // One build named twice keeps the higher count, as MAX does.
                        if (withLast && lastOf[d] == currentOf[d]) {
                            current = std::max(current, last);
                            withLast = false;
                        }
                        // Counts of 0 are left out, so a tally's devices are those that hold
                        // something.
                        if (current != 0) add(&byName[{type, currentOf[d]}], devices[d], current);
                        if (withLast && last != 0)
                            add(&byName[{type, lastOf[d]}], devices[d], last);
                    },
                    error);
    if (!read) return false;

    // The builds in version order, each with its devices.
    if (std::find(emptyLast.begin(), emptyLast.end(), 1) != emptyLast.end()) buildIndex[""];
    for (const auto& entry : buildIndex) data->builds.push_back({entry.first, 0});
    std::sort(
        data->builds.begin(), data->builds.end(),
        [](const ReportBuild& a, const ReportBuild& b) { return versionBefore(a.name, b.name); });
    // From here on buildIndex holds positions in the sorted list, and the lookups below rely on
    // that.
    for (size_t i = 0; i < data->builds.size(); ++i) buildIndex[data->builds[i].name] = i;
    for (size_t d = 0; d < devices.size(); ++d) {
        size_t current = buildIndex[currentOf[d]];
        ++data->builds[current].devices;
        // A device whose last build equals its current one counts once in it.
        if (!lastOf[d].empty() && lastOf[d] != currentOf[d]) {
            ++data->builds[buildIndex[lastOf[d]]].devices;
        }
        // A device with an empty current version was already counted in "" above, so it must not
        // be added a second time.
        if (emptyLast[d] && !currentOf[d].empty()) {
            ++data->builds[buildIndex[""]].devices;
        }
    }

    // Each type's counts per build, types ascending, builds in version order.
    std::map<int64_t, std::map<size_t, Tally>> tallies;
    // byName is sorted by the text of the build names, which puts V10 before V9. Regrouping by
    // position gives the version order that ReportType promises.
    for (auto& [key, tally] : byName) tallies[key.first][buildIndex[key.second]] = std::move(tally);
    for (auto& [type, builds] : tallies) {
        ReportType t;
        t.type = type;
        auto name = names.find(type);
        if (name != names.end()) t.name = name->second;
        for (auto& [build, tally] : builds) {
            t.builds.push_back({build, tally.count, tally.devices, std::move(tally.holders)});
        }
        data->types.push_back(std::move(t));
    }

    // The occurrences: a description that is only its type's name is the start-up harvest's.
    std::vector<std::pair<int64_t, std::string>> placeholders(names.begin(), names.end());
    // The statements that contain isPlaceholder need this binding. Names are passed as values, so
    // a quote inside one cannot change the SQL.
    auto bindNames = [&](Statement& s) {
        for (size_t i = 0; i < placeholders.size(); ++i) {
            s.bind(int(2 * i + 1), placeholders[i].first);
            s.bind(int(2 * i + 2), placeholders[i].second);
        }
    };
    const std::string isPlaceholder = "description <> '' AND (type, description) IN (VALUES " +
                                      pairList(placeholders.size()) + ")";
    auto occurrence = [](Statement& s) {
        return ReportOccurrence{s.text(0), s.integer(1), s.text(2), s.text(3)};
    };
    // The limits are constants written into the text, which leaves the numbered parameters to the
    // names alone. Ordering by device, type and description after the time makes the cut at the
    // limit repeatable.
    const std::string newest = " ORDER BY time DESC, device, type, description LIMIT ";
    return eachRow(
               db,
               "SELECT count(*), count(*) FILTER (WHERE " + isPlaceholder + ") FROM occurrences",
               bindNames,
               [&](Statement& s) {
                   data->occurrenceCount = s.integer(0);
                   data->placeholderCount = s.integer(1);
               },
               error) &&
           eachRow(
               db,
               "SELECT device, type, time, description FROM occurrences" + newest +
                   std::to_string(kReportTimelineLimit),
               kNoBinding, [&](Statement& s) { data->timeline.push_back(occurrence(s)); }, error) &&
           eachRow(
               db,
               "SELECT device, type, time, description FROM occurrences WHERE description <> '' "
               "AND NOT (" +
                   isPlaceholder + ")" + newest + std::to_string(kReportDescriptionLimit),
               bindNames, [&](Statement& s) { data->latest.push_back(occurrence(s)); }, error);
}

}  // namespace zudiagnose
