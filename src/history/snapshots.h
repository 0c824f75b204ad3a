#pragma once

// Snapshot rows: normalising the settings an entry was made under, their canonical payloads and
// SHA-256 fingerprints, finding or creating the row of a fingerprint, and reading rows back.
// Every database function takes a Queryer, so it runs inside a transaction or on the handle.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "history/entry.h"
#include "sqldb/db.h"

namespace talvor::history {

// "community" when the kind (trimmed, lower-cased) is "community" or a package is named, else
// "local".
std::string NormalizeModeSourceKind(std::string_view kind, const std::optional<PackageRef>& pkg);
PackageRef NormalizePackageRef(const PackageRef& ref);
// A trimmed copy; absent when absent or when all three fields are empty after trimming.
std::optional<PackageRef> NormalizePackageRefPtr(const std::optional<PackageRef>& ref);
// Trimmed, all-empty ones dropped, duplicates dropped (first kept), sorted by id, version, name.
std::vector<PackageRef> NormalizePackageRefs(const std::vector<PackageRef>& refs);
// The trimmed mode id, or the trimmed mode name when the id is blank.
std::string EffectiveModeID(std::string_view mode_id, std::string_view mode_name);

ModeSnapshot NormalizeModeSnapshot(const ModeSnapshot& in);
ReplacementSnapshot NormalizeReplacementSnapshot(const ReplacementSnapshot& in);

// The payloads whose canonical JSON is hashed and kept in snapshot_json.
base::json::Value ModeSnapshotPayload(const ModeSnapshot& s);
base::json::Value ReplacementSnapshotPayload(const ReplacementSnapshot& s);

struct HashedPayload {
  std::string json;  // canonical JSON
  std::string hash;  // SHA-256 of json, 64 lower-case hexadecimal digits
};
base::Result<HashedPayload> HashPayload(const base::json::Value& payload);

// Canonical JSON of a list of texts or rules (cannot fail for them).
std::string MustCanonicalJSON(const std::vector<std::string>& list);
std::string MustCanonicalJSON(const std::vector<Replacement>& list);

// "" and null give an empty list; otherwise a JSON array, decoded as Go decodes into a slice.
base::Result<std::vector<std::string>> DecodeStringSlice(std::string_view text);
base::Result<std::vector<Replacement>> DecodeReplacementSlice(std::string_view text);

// The facts only snapshot_json holds. A blank payload leaves the outputs empty; one that does
// not decode is an error.
base::Error ApplyModeSnapshotPayload(std::string_view payload, std::string& source_kind,
                                     std::optional<PackageRef>& package);
base::Error ApplyReplacementSnapshotPayload(std::string_view payload,
                                            std::vector<PackageRef>& packages);

// Finds the row of the normalised snapshot's fingerprint or inserts it. A failed insert (a
// concurrent writer stored the same fingerprint) is retried once as a lookup.
base::Result<ModeSnapshot> FetchOrCreateModeSnapshotTx(sqldb::Queryer& q, const ModeSnapshot& s);
base::Result<ReplacementSnapshot> FetchOrCreateReplacementSnapshotTx(
    sqldb::Queryer& q, const ReplacementSnapshot& s);

// The row with that hash or id; sqldb::kErrNoRows when there is none.
base::Result<ModeSnapshot> SelectModeSnapshotByHash(sqldb::Queryer& q, std::string_view hash);
base::Result<ReplacementSnapshot> SelectReplacementSnapshotByHash(sqldb::Queryer& q,
                                                                  std::string_view hash);
base::Result<ModeSnapshot> SelectModeSnapshotByID(sqldb::Queryer& q, std::int64_t id);
base::Result<ReplacementSnapshot> SelectReplacementSnapshotByID(sqldb::Queryer& q,
                                                                std::int64_t id);

// Deletes the snapshot rows no entry refers to: replacement snapshots first, then mode
// snapshots.
base::Error PruneOrphanSnapshotsTx(sqldb::Queryer& q);

}  // namespace talvor::history
