/*
 * Answers whether a model may be deleted, and why not, from a ModelUsage holding the model id,
 * whether it is the global default, and the watched folders that name it. DeleteBlocked and
 * DeleteBlockReason read the same two fields, so the reason is empty exactly when deletion is
 * allowed. The reason lists folders through WatchFolderLabels, and ToJSON gives the same data as
 * JSON.
 */
#include "config/model_usage.h"

#include <fmt/format.h>

#include "base/strings.h"

namespace talvor::config {

bool ModelUsage::DeleteBlocked() const { return current || !watch_folders.empty(); }

std::vector<std::string> ModelUsage::WatchFolderLabels() const {
  std::vector<std::string> out;
  out.reserve(watch_folders.size());
  for (const ModelWatchFolderRef& f : watch_folders) {
    std::string_view label = base::TrimSpace(f.name);
    if (label.empty()) label = base::TrimSpace(f.id);
    // A folder whose name and id are both blank, such as {" ", ""}, still gets a label, so the
    // list never has an empty item.
    if (label.empty()) label = "unnamed";
    out.emplace_back(label);
  }
  return out;
}

std::string ModelUsage::DeleteBlockReason() const {
  const std::size_t n = watch_folders.size();
  const std::string labels = base::Join(WatchFolderLabels(), ", ");
  if (current && n > 0) {
    return fmt::format(
        "This model is the current default transcription model and is used by watch folder{} {}. "
        "Switch the default model and update those watch folders before deleting it.",
        n == 1 ? "" : "s", labels);
  }
  if (current) {
    return "This model is the current default transcription model. Switch to another installed "
           "model before deleting it.";
  }
  if (n == 1) {
    return fmt::format(
        "This model is used by watch folder {}. Update that watch folder before deleting it.",
        labels);
  }
  if (n > 1) {
    return fmt::format(
        "This model is used by watch folders {}. Update those watch folders before deleting it.",
        labels);
  }
  return "";
}

base::json::Value ToJSON(const ModelUsage& usage) {
  base::json::Value v = base::json::Value::object();
  v["model_id"] = usage.model_id;
  v["current"] = usage.current;
  // The key starts as JSON null and stays so when there are no folders; the JSON test shows it
  // marshals as an array once a folder is pushed.
  base::json::Value& folders = v["watch_folders"] = nullptr;
  for (const ModelWatchFolderRef& f : usage.watch_folders) {
    folders.push_back(base::json::Value::object({{"id", f.id}, {"name", f.name}}));
  }
  return v;
}

}  // namespace talvor::config
