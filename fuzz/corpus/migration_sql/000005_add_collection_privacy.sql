-- +dbmigrate Up
ALTER TABLE collections ADD COLUMN is_private INTEGER NOT NULL DEFAULT 0;
CREATE INDEX idx_collections_private ON collections(is_private);

-- +dbmigrate Down
SELECT 1;
