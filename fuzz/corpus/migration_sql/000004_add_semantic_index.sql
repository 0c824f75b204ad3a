-- +dbmigrate Up
CREATE TABLE semantic_documents (
    history_id INTEGER NOT NULL PRIMARY KEY REFERENCES transcriptions(id) ON DELETE CASCADE,
    model_id TEXT NOT NULL,
    provider TEXT NOT NULL,
    dimensions INTEGER NOT NULL,
    content_hash TEXT NOT NULL,
    vector_json TEXT NOT NULL,
    terms_json TEXT NOT NULL DEFAULT '[]',
    generated_at TEXT NOT NULL
);

CREATE TABLE semantic_collection_profiles (
    collection_id TEXT NOT NULL PRIMARY KEY REFERENCES collections(id) ON DELETE CASCADE,
    model_id TEXT NOT NULL,
    provider TEXT NOT NULL,
    dimensions INTEGER NOT NULL,
    item_count INTEGER NOT NULL,
    vector_json TEXT NOT NULL,
    top_terms_json TEXT NOT NULL DEFAULT '[]',
    generated_at TEXT NOT NULL
);

CREATE INDEX idx_semantic_documents_model ON semantic_documents(model_id, provider);
CREATE INDEX idx_semantic_documents_generated ON semantic_documents(generated_at);
CREATE INDEX idx_semantic_collection_profiles_model ON semantic_collection_profiles(model_id, provider);

-- +dbmigrate Down
SELECT 1;
