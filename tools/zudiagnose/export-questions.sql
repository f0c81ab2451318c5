-- Three questions to a fleet export, the same SQL in SQLite and ClickHouse (the README shows them).

-- Issues that grew between versions: counts of the current against the last version, summed over the devices.
SELECT type, name, SUM(current_ver_count) AS current_total, SUM(last_ver_count) AS last_total FROM records GROUP BY type, name HAVING SUM(current_ver_count) > SUM(last_ver_count) ORDER BY current_total - last_total DESC, type;

-- Devices with the most restarts (type 1, ISSUE_TOTAL_RESTART, counts every restart).
SELECT device, issue_count FROM records WHERE type = 1 ORDER BY issue_count DESC, device LIMIT 10;

-- Latest descriptions of one type (here 3, ISSUE_CRASH_MODEM), newest first.
SELECT time, device, description FROM occurrences WHERE type = 3 AND description <> '' ORDER BY time DESC, device, slot LIMIT 20;
