-- The tables of zudiagnose export --format jsonl in ClickHouse, column for column as in
-- export-schema.sql. Load each table's lines with
--   grep '^{"table":"records"' fleet.jsonl | clickhouse-client \
--     --input_format_skip_unknown_fields=1 --query "INSERT INTO records FORMAT JSONEachRow"
CREATE TABLE images (
    device String,
    source String,
    current_version String,
    last_version String,
    read_at String,
    mirror Nullable(String),
    mirror_agrees Nullable(UInt8)
) ENGINE = MergeTree ORDER BY device;

CREATE TABLE records (
    device String,
    type Int32,
    name Nullable(String),
    first_time String,
    issue_count Int64,
    current_ver_count Int64,
    last_ver_count Int64,
    last_total_count Int64
) ENGINE = MergeTree ORDER BY (device, type);

CREATE TABLE occurrences (
    device String,
    type Int32,
    slot Int32,
    time String,
    description String
) ENGINE = MergeTree ORDER BY (device, type, slot);
