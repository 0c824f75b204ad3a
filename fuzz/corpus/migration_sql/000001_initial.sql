-- +dbmigrate Up
CREATE TABLE mode_snapshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    hash TEXT NOT NULL UNIQUE,
    mode_id TEXT NOT NULL DEFAULT '',
    mode_name TEXT NOT NULL DEFAULT '',
    language TEXT NOT NULL DEFAULT '',
    translate INTEGER NOT NULL DEFAULT 0,
    prompt TEXT NOT NULL DEFAULT '',
    vocabulary_json TEXT NOT NULL DEFAULT '[]',
    snapshot_json TEXT NOT NULL DEFAULT '{}',
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE replacement_snapshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    hash TEXT NOT NULL UNIQUE,
    mode_id TEXT NOT NULL DEFAULT '',
    global_replacements_json TEXT NOT NULL DEFAULT '[]',
    mode_replacements_json TEXT NOT NULL DEFAULT '[]',
    snapshot_json TEXT NOT NULL DEFAULT '{}',
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE transcriptions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL,
    source TEXT NOT NULL DEFAULT 'voice',
    raw_text TEXT NOT NULL DEFAULT '',
    replacement_text TEXT NOT NULL DEFAULT '',
    processed_text TEXT NOT NULL DEFAULT '',
    prompt_used TEXT NOT NULL DEFAULT '',
    duration_ms INTEGER NOT NULL DEFAULT 0,
    language TEXT NOT NULL DEFAULT '',
    processing_version INTEGER NOT NULL DEFAULT 1,
    llm_provider TEXT NOT NULL DEFAULT '',
    llm_model TEXT NOT NULL DEFAULT '',
    llm_enabled INTEGER NOT NULL DEFAULT 0,
    batch_run_id TEXT NOT NULL DEFAULT '',
    file_job_id TEXT NOT NULL DEFAULT '',
    ingestion_kind TEXT NOT NULL DEFAULT '',
    source_media_path TEXT NOT NULL DEFAULT '',
    watch_folder_id TEXT NOT NULL DEFAULT '',
    replay_of_entry_id INTEGER NOT NULL DEFAULT 0,
    mode_snapshot_id INTEGER NOT NULL REFERENCES mode_snapshots(id),
    replacement_snapshot_id INTEGER NOT NULL REFERENCES replacement_snapshots(id)
);

CREATE INDEX idx_transcriptions_timestamp ON transcriptions(timestamp DESC, id DESC);
CREATE INDEX idx_transcriptions_batch_run_id ON transcriptions(batch_run_id);
CREATE INDEX idx_transcriptions_watch_folder_id ON transcriptions(watch_folder_id);
CREATE INDEX idx_transcriptions_source_media_path ON transcriptions(source_media_path);
CREATE INDEX idx_transcriptions_mode_snapshot ON transcriptions(mode_snapshot_id);
CREATE INDEX idx_transcriptions_replacement_snapshot ON transcriptions(replacement_snapshot_id);

-- The full-text index keeps no copy of the texts: its content table is transcriptions.
CREATE VIRTUAL TABLE transcriptions_fts USING fts5(
    raw_text,
    replacement_text,
    processed_text,
    content='transcriptions',
    content_rowid='id'
);

-- +dbmigrate StatementBegin
CREATE TRIGGER transcriptions_ai AFTER INSERT ON transcriptions BEGIN
    INSERT INTO transcriptions_fts(rowid, raw_text, replacement_text, processed_text)
    VALUES (new.id, new.raw_text, new.replacement_text, new.processed_text);
END;
-- +dbmigrate StatementEnd

-- +dbmigrate StatementBegin
CREATE TRIGGER transcriptions_ad AFTER DELETE ON transcriptions BEGIN
    INSERT INTO transcriptions_fts(transcriptions_fts, rowid, raw_text, replacement_text, processed_text)
    VALUES ('delete', old.id, old.raw_text, old.replacement_text, old.processed_text);
END;
-- +dbmigrate StatementEnd

-- +dbmigrate StatementBegin
CREATE TRIGGER transcriptions_au AFTER UPDATE ON transcriptions BEGIN
    INSERT INTO transcriptions_fts(transcriptions_fts, rowid, raw_text, replacement_text, processed_text)
    VALUES ('delete', old.id, old.raw_text, old.replacement_text, old.processed_text);
    INSERT INTO transcriptions_fts(rowid, raw_text, replacement_text, processed_text)
    VALUES (new.id, new.raw_text, new.replacement_text, new.processed_text);
END;
-- +dbmigrate StatementEnd

-- +dbmigrate Down
SELECT 1;
