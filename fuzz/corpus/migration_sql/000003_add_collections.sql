-- +dbmigrate Up
CREATE TABLE collections (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    description TEXT NOT NULL DEFAULT '',
    color TEXT NOT NULL DEFAULT '',
    icon TEXT NOT NULL DEFAULT '',
    is_builtin INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE history_collections (
    history_id INTEGER NOT NULL REFERENCES transcriptions(id) ON DELETE CASCADE,
    collection_id TEXT NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
    added_at TEXT NOT NULL,
    added_by TEXT NOT NULL,
    confidence REAL,
    reason TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (history_id, collection_id)
);

CREATE TABLE collection_rules (
    id TEXT PRIMARY KEY,
    collection_id TEXT NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
    enabled INTEGER NOT NULL DEFAULT 1,
    rule_type TEXT NOT NULL,
    rule_config TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE collection_summaries (
    collection_id TEXT PRIMARY KEY REFERENCES collections(id) ON DELETE CASCADE,
    summary TEXT NOT NULL,
    generated_at TEXT NOT NULL,
    source_model TEXT,
    source_provider TEXT
);

CREATE INDEX idx_history_collections_history ON history_collections(history_id);
CREATE INDEX idx_history_collections_collection ON history_collections(collection_id);
CREATE INDEX idx_collection_rules_collection ON collection_rules(collection_id);

INSERT INTO collections (id, name, description, color, icon, is_builtin, created_at, updated_at)
VALUES (
    'inbox',
    'Inbox',
    'Staging area for uncategorized captures.',
    'slate',
    'inbox',
    1,
    strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
    strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
);

-- +dbmigrate Down
SELECT 1;
