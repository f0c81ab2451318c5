-- The database zudiagnose export writes: one row per device image, one per record that holds
-- data, one per stored occurrence. A device's rows are keyed by its name; exporting an image
-- of a device again replaces all of that device's rows. Texts are UTF-8 (a byte that is not
-- UTF-8 becomes the character U+0080 to U+00FF of its value); times are the image's own time
-- texts, "YYYY-MM-DD HH:MM:SS" in the device's local time, "" when empty.
-- sqlite3 fleet.db < tools/zudiagnose/export-schema.sql makes an empty one by hand.
PRAGMA application_id = 1515537480;  -- 0x5A554448, "ZUDH": a zudiagnose export
PRAGMA user_version = 1;             -- the version of this schema

CREATE TABLE images (
    device          TEXT NOT NULL PRIMARY KEY,  -- --device NAME, else the image file's name
    source          TEXT NOT NULL,              -- the image's absolute path as exported
    current_version TEXT NOT NULL,              -- CurrentVersion of the header
    last_version    TEXT NOT NULL,              -- LastVersion of the header
    read_at         TEXT NOT NULL,              -- when it was exported, UTC, ISO 8601
    mirror          TEXT,                       -- the mirror's absolute path; NULL without one
    mirror_agrees   INTEGER                     -- 1 same bytes, 0 not; NULL without a mirror
);

CREATE TABLE records (
    device            TEXT NOT NULL REFERENCES images (device),
    type              INTEGER NOT NULL,  -- 1 to 150
    name              TEXT,              -- ISSUE_... for a known type, NULL otherwise
    first_time        TEXT NOT NULL,     -- mFirsttime
    issue_count       INTEGER NOT NULL,  -- mIssueCount, the total
    current_ver_count INTEGER NOT NULL,  -- mCurrentVerCount, in current_version
    last_ver_count    INTEGER NOT NULL,  -- mLastVerCount, in last_version
    last_total_count  INTEGER NOT NULL,  -- mLastTotalCount, the total at the version change
    PRIMARY KEY (device, type)
);

CREATE TABLE occurrences (
    device      TEXT NOT NULL REFERENCES images (device),
    type        INTEGER NOT NULL,
    slot        INTEGER NOT NULL,  -- 0 the newest to 9 the oldest
    time        TEXT NOT NULL,     -- mTimeArray[slot]
    description TEXT NOT NULL,     -- mIssueDesc[slot]
    PRIMARY KEY (device, type, slot)
);

-- The newest occurrences first, without a scan of all of them (zudiagnose report's time line).
CREATE INDEX occurrences_by_time ON occurrences (time);
