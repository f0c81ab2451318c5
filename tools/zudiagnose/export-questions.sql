-- Three questions to a fleet export, the same SQL in SQLite and ClickHouse (the README shows them).

-- Issues that grew between versions, per step between two builds: each device's count in its last build against its count in its current build, summed over the devices that made the same step (counts of different builds are never added).
SELECT i.last_version, i.current_version, r.type, r.name, SUM(r.last_ver_count) AS last_total, SUM(r.current_ver_count) AS current_total FROM records r JOIN images i ON i.device = r.device GROUP BY i.last_version, i.current_version, r.type, r.name HAVING SUM(r.current_ver_count) > SUM(r.last_ver_count) ORDER BY i.last_version, i.current_version, current_total - last_total DESC, r.type;

-- Devices with the most restarts (type 1, ISSUE_TOTAL_RESTART, counts every restart).
SELECT device, issue_count FROM records WHERE type = 1 ORDER BY issue_count DESC, device LIMIT 10;

-- Latest descriptions of one type (here 3, ISSUE_CRASH_MODEM), newest first.
SELECT time, device, description FROM occurrences WHERE type = 3 AND description <> '' ORDER BY time DESC, device, slot LIMIT 20;
