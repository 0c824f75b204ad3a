-- +dbmigrate Up
ALTER TABLE transcriptions ADD COLUMN reprocessed_from_entry_id INTEGER NOT NULL DEFAULT 0;
CREATE INDEX idx_transcriptions_reprocessed_from_entry_id ON transcriptions(reprocessed_from_entry_id);

-- +dbmigrate Down
SELECT 1;
