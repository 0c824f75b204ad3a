/*
 * Keeps settings snapshots deduplicated by fingerprint: a snapshot is normalised, its canonical
 * payload is hashed, and the row with that hash is looked up or inserted in mode_snapshots or
 * replacement_snapshots. Reading a row back decodes its JSON list columns, then applies
 * snapshot_json for the facts that have no column of their own. Normalisation must run before
 * hashing, because it is what lets inputs that differ only in surrounding whitespace or in how the
 * source kind is written share one row.
 */
#include "history/snapshots.h"

#include <algorithm>
#include <tuple>

#include "base/strings.h"
#include "sqldb/errors.h"

namespace talvor::history {

namespace {

// Each query is this prefix plus a where clause with one placeholder; the column order must match
// the Scan order in the functions below.
constexpr std::string_view kModeSnapshotColumns =
    "SELECT id, hash, mode_id, mode_name, language, translate, prompt, vocabulary_json, "
    "snapshot_json FROM mode_snapshots WHERE ";
constexpr std::string_view kReplacementSnapshotColumns =
    "SELECT id, hash, mode_id, global_replacements_json, mode_replacements_json, snapshot_json "
    "FROM replacement_snapshots WHERE ";

template <class Key>
base::Result<ModeSnapshot> ScanModeSnapshot(sqldb::Queryer& q, std::string_view where,
                                            const Key& key) {
  ModeSnapshot s;
  std::string vocabulary, payload;
  TALVOR_RETURN_IF_ERROR(q.QueryRow(std::string(kModeSnapshotColumns) + std::string(where), key)
                             .Scan(s.id, s.hash, s.mode_id, s.mode_name, s.language, s.translate,
                                   s.prompt, vocabulary, payload));
  // The list columns are decoded after Scan, and a column that does not decode fails the whole
  // read.
  TALVOR_ASSIGN_OR_RETURN(s.vocabulary, DecodeStringSlice(vocabulary));
  TALVOR_RETURN_IF_ERROR(ApplyModeSnapshotPayload(payload, s.source_kind, s.community_mode_package));
  return s;
}

template <class Key>
base::Result<ReplacementSnapshot> ScanReplacementSnapshot(sqldb::Queryer& q,
                                                          std::string_view where, const Key& key) {
  ReplacementSnapshot s;
  std::string global, mode, payload;
  TALVOR_RETURN_IF_ERROR(
      q.QueryRow(std::string(kReplacementSnapshotColumns) + std::string(where), key)
          .Scan(s.id, s.hash, s.mode_id, global, mode, payload));
  TALVOR_ASSIGN_OR_RETURN(s.global_replacements, DecodeReplacementSlice(global));
  TALVOR_ASSIGN_OR_RETURN(s.mode_replacements, DecodeReplacementSlice(mode));
  TALVOR_RETURN_IF_ERROR(ApplyReplacementSnapshotPayload(payload, s.community_rule_packages));
  return s;
}

// Steps 3 to 7 of finding or creating a snapshot: the lookup, the insert, and the lookup again
// when the insert lost a race for the unique hash.
template <class Snapshot, class Select, class Insert>
base::Result<Snapshot> FetchOrCreate(const Snapshot& normalized, const std::string& hash,
                                     Select select, Insert insert) {
  auto found = select(hash);
  if (found.ok()) return found;
  // Only kErrNoRows leads to an insert; any other lookup error is returned as is.
  if (!base::Is(found.error(), sqldb::kErrNoRows)) return found.error();
  auto inserted = insert();
  if (!inserted.ok()) {
    // When the insert fails, another writer may have stored the same hash first. If a second
    // lookup finds the row, that row is returned; otherwise the insert's own error is.
    auto again = select(hash);
    if (again.ok()) return again;
    return inserted.error();
  }
  // On success the row is not read back: the normalised input is returned with the new hash and
  // last_insert_id.
  Snapshot out = normalized;
  out.hash = hash;
  out.id = inserted->last_insert_id;
  return out;
}

}  // namespace

std::string NormalizeModeSourceKind(std::string_view kind, const std::optional<PackageRef>& pkg) {
  // Example: " Community " with no package gives "community", and "local" with a package also
  // gives "community".
  if (base::ToLower(base::TrimSpace(kind)) == "community" || pkg.has_value()) return "community";
  return "local";
}

PackageRef NormalizePackageRef(const PackageRef& ref) {
  return PackageRef{base::Trimmed(ref.id), base::Trimmed(ref.name), base::Trimmed(ref.version)};
}

std::optional<PackageRef> NormalizePackageRefPtr(const std::optional<PackageRef>& ref) {
  if (!ref) return std::nullopt;
  PackageRef out = NormalizePackageRef(*ref);
  if (out.id.empty() && out.name.empty() && out.version.empty()) return std::nullopt;
  return out;
}

std::vector<PackageRef> NormalizePackageRefs(const std::vector<PackageRef>& refs) {
  std::vector<PackageRef> out;
  out.reserve(refs.size());
  for (const PackageRef& ref : refs) {
    PackageRef n = NormalizePackageRef(ref);
    if (n.id.empty() && n.name.empty() && n.version.empty()) continue;
    // Duplicates are detected after trimming, so " a " and "a" collapse to the first one seen,
    // found by a linear scan of those already kept.
    if (std::find(out.begin(), out.end(), n) != out.end()) continue;
    out.push_back(std::move(n));
  }
  std::stable_sort(out.begin(), out.end(), [](const PackageRef& a, const PackageRef& b) {
    // The order is id, then version, then name, not the order in which the fields are declared.
    return std::tie(a.id, a.version, a.name) < std::tie(b.id, b.version, b.name);
  });
  return out;
}

std::string EffectiveModeID(std::string_view mode_id, std::string_view mode_name) {
  std::string_view id = base::TrimSpace(mode_id);
  // Example: id "  " and name " Notes " give "Notes".
  return std::string(id.empty() ? base::TrimSpace(mode_name) : id);
}

ModeSnapshot NormalizeModeSnapshot(const ModeSnapshot& in) {
  ModeSnapshot out;
  out.mode_id = base::Trimmed(in.mode_id);
  out.mode_name = base::Trimmed(in.mode_name);
  out.language = base::Trimmed(in.language);
  out.translate = in.translate;
  // The prompt and vocabulary are kept verbatim, so whitespace in them does change the
  // fingerprint.
  out.prompt = in.prompt;
  out.vocabulary = in.vocabulary;
  out.source_kind = NormalizeModeSourceKind(in.source_kind, in.community_mode_package);
  out.community_mode_package = NormalizePackageRefPtr(in.community_mode_package);
  // Only a blank id falls back to the name, which was already trimmed above.
  if (out.mode_id.empty()) out.mode_id = EffectiveModeID(out.mode_id, out.mode_name);
  return out;
}

ReplacementSnapshot NormalizeReplacementSnapshot(const ReplacementSnapshot& in) {
  ReplacementSnapshot out;
  out.mode_id = base::Trimmed(in.mode_id);
  out.global_replacements = in.global_replacements;
  out.mode_replacements = in.mode_replacements;
  out.community_rule_packages = NormalizePackageRefs(in.community_rule_packages);
  return out;
}

base::Result<ModeSnapshot> SelectModeSnapshotByHash(sqldb::Queryer& q, std::string_view hash) {
  return ScanModeSnapshot(q, "hash = ?", hash);
}

base::Result<ReplacementSnapshot> SelectReplacementSnapshotByHash(sqldb::Queryer& q,
                                                                  std::string_view hash) {
  return ScanReplacementSnapshot(q, "hash = ?", hash);
}

base::Result<ModeSnapshot> SelectModeSnapshotByID(sqldb::Queryer& q, std::int64_t id) {
  return ScanModeSnapshot(q, "id = ?", id);
}

base::Result<ReplacementSnapshot> SelectReplacementSnapshotByID(sqldb::Queryer& q,
                                                                std::int64_t id) {
  return ScanReplacementSnapshot(q, "id = ?", id);
}

base::Result<ModeSnapshot> FetchOrCreateModeSnapshotTx(sqldb::Queryer& q, const ModeSnapshot& s) {
  ModeSnapshot n = NormalizeModeSnapshot(s);
  TALVOR_ASSIGN_OR_RETURN(HashedPayload p, HashPayload(ModeSnapshotPayload(n)));
  // The vocabulary column holds the canonical JSON of the normalised list, the encoding
  // DecodeStringSlice reads back.
  const std::string vocabulary = MustCanonicalJSON(n.vocabulary);
  return FetchOrCreate(
      n, p.hash, [&](const std::string& h) { return SelectModeSnapshotByHash(q, h); },
      [&] {
        // translate is stored as the integer 1 or 0.
        return q.Exec(
            "INSERT INTO mode_snapshots (hash, mode_id, mode_name, language, translate, prompt, "
            "vocabulary_json, snapshot_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            p.hash, n.mode_id, n.mode_name, n.language, n.translate ? 1 : 0, n.prompt, vocabulary,
            p.json);
      });
}

base::Result<ReplacementSnapshot> FetchOrCreateReplacementSnapshotTx(
    sqldb::Queryer& q, const ReplacementSnapshot& s) {
  ReplacementSnapshot n = NormalizeReplacementSnapshot(s);
  TALVOR_ASSIGN_OR_RETURN(HashedPayload p, HashPayload(ReplacementSnapshotPayload(n)));
  const std::string global = MustCanonicalJSON(n.global_replacements);
  const std::string mode = MustCanonicalJSON(n.mode_replacements);
  return FetchOrCreate(
      n, p.hash,
      [&](const std::string& h) { return SelectReplacementSnapshotByHash(q, h); },
      [&] {
        return q.Exec(
            "INSERT INTO replacement_snapshots (hash, mode_id, global_replacements_json, "
            "mode_replacements_json, snapshot_json) VALUES (?, ?, ?, ?, ?)",
            p.hash, n.mode_id, global, mode, p.json);
      });
}

base::Error PruneOrphanSnapshotsTx(sqldb::Queryer& q) {
  // A snapshot row survives only while some transcription refers to its id.
  auto r = q.Exec(
      "DELETE FROM replacement_snapshots WHERE id NOT IN "
      "(SELECT DISTINCT replacement_snapshot_id FROM transcriptions)");
  if (!r.ok()) return r.error();
  r = q.Exec(
      "DELETE FROM mode_snapshots WHERE id NOT IN "
      "(SELECT DISTINCT mode_snapshot_id FROM transcriptions)");
  return r.ok() ? base::Error() : r.error();
}

}  // namespace talvor::history
