/*
 * Implements model list and model remove over the configured models folder, and download-model
 * into the default folder. execModel checks the subcommand, parses --config and checks the
 * positionals before loading the configuration, so usage errors appear without reading it.
 * ListModels and RemoveModel combine the configuration's usage of a model with its install state
 * from models::LocalState. download-model reads no configuration and no flags.
 */
#include "cli/model_cmds.h"

#include <memory>

#include <fmt/format.h>

#include "base/quote.h"
#include "base/strings.h"
#include "cli/flags.h"
#include "models/catalog.h"
#include "models/download.h"
#include "models/state.h"

namespace talvor::cli {
namespace {

constexpr std::string_view kListUsage = "usage: talvor model list [--config <path>]";
constexpr std::string_view kRemoveUsage = "usage: talvor model remove <id> [--config <path>]";
constexpr std::string_view kDownloading =
    "This model is currently downloading. Wait for the download to finish before deleting it.";

base::Error ListModels(IO& io, const config::Manager& cfg) {
  const std::string dir = cfg.ModelsDir();
  std::string out;
  // The walk follows the catalog, so only catalog models are listed, in catalog order, and other
  // files in the folder are ignored.
  for (const models::Definition& def : models::Definitions()) {
    auto state = models::LocalState(dir, def.id);
    // A model whose state cannot be read is skipped, just like one that is not installed.
    if (!state || !state->installed) continue;
    const config::ModelUsage usage = cfg.ModelUsage(def.id);
    // The line starts with "*" for the current model, or a blank, then "id (display name)" and the
    // size, e.g. "* small (Small)\t487621169 bytes".
    std::string line = fmt::format("{} {} ({})\t{} bytes", usage.current ? "*" : " ", def.id, def.display_name,
                                   state->size);
    std::vector<std::string> tags;
    if (usage.current) tags.push_back("current");
    const std::vector<std::string> labels = modelWatchFolderLabels(usage);
    if (!labels.empty()) tags.push_back("watch_folders=" + base::Join(labels, ","));
    // Tags are added only when there are any, so a model with none ends after its size.
    if (!tags.empty()) {
      line += '\t';
      line += base::Join(tags, "\t");
    }
    out += line + "\n";
  }
  Write(io.out, out.empty() ? std::string("No models installed.\n") : out);
  return {};
}

base::Error RemoveModel(IO& io, const config::Manager& cfg, std::string_view id) {
  const config::ModelUsage usage = cfg.ModelUsage(id);
  // Usage is checked before install state, so the current model or one a watch folder uses is
  // refused even when no file exists.
  if (usage.DeleteBlocked()) return base::NewError(usage.DeleteBlockReason());
  const std::string dir = cfg.ModelsDir();
  auto state = models::LocalState(dir, id);
  if (!state) return state.error();
  if (state->downloading) return base::NewError(std::string(kDownloading));
  // Delete can still find a download in progress or a missing file after the state check, so those
  // errors get the same messages here.
  if (base::Error err = models::Delete(id, dir)) {
    if (base::Is(err, models::kErrModelNotInstalled)) return base::NewError("That model is not installed on this machine.");
    if (base::Is(err, models::kErrDownloadInProgress)) return base::NewError(std::string(kDownloading));
    return err;
  }
  Write(io.out, fmt::format("Model {} removed.\n", id));
  return {};
}

}  // namespace

std::vector<std::string> modelWatchFolderLabels(const config::ModelUsage& usage) {
  std::vector<std::string> labels;
  for (const config::ModelWatchFolderRef& f : usage.watch_folders) {
    const std::string_view name = base::TrimSpace(f.name);
    // A blank name falls back to the trimmed id; when both are blank the label is "".
    labels.emplace_back(name.empty() ? base::TrimSpace(f.id) : name);
  }
  return labels;
}

base::Error execModel(const std::vector<std::string>& args, IO& io) {
  if (args.empty()) return base::NewError("usage: talvor model <list|remove>");
  const std::string& action = args[0];
  if (action != "list" && action != "remove") {
    return base::Errorf("unknown model subcommand {}", base::Quote(action));
  }
  const bool list = action == "list";
  FlagSet fs("model " + action, ErrorHandling::kReturnError);
  std::string* config_path = fs.String("config", "", std::string(kConfigHelp));
  if (base::Error err = fs.Parse(std::vector<std::string>(args.begin() + 1, args.end()))) {
    // Only the list's flag set has a usage text of its own, shown before the help error.
    if (list && base::Is(err, kErrHelp)) Write(io.err, std::string(kListUsage) + "\n");
    return err;
  }
  // list takes no positionals and remove exactly one; each failure shows its own usage.
  if (list ? !fs.Args().empty() : fs.Args().size() != 1) {
    return base::NewError(std::string(list ? kListUsage : kRemoveUsage));
  }
  std::unique_ptr<config::Manager> cfg = mustLoadConfig(io, *config_path);
  if (!cfg) return kErrReported;
  warnIfConfigFallback(io, *cfg);
  if (list) return ListModels(io, *cfg);
  // The id is trimmed here and passed on as the user wrote it, so success messages echo that
  // spelling.
  return RemoveModel(io, *cfg, base::TrimSpace(fs.Args()[0]));
}

int runModel(const std::vector<std::string>& args) {
  IO io;
  return runModel(args, io);
}

int runModel(const std::vector<std::string>& args, IO& io) {
  return printFamilyError(io, execModel(args, io));
}

int runDownloadModel(const std::vector<std::string>& args) {
  IO io;
  return runDownloadModel(args, io);
}

int runDownloadModel(const std::vector<std::string>& args, IO& io) {
  // No flags: every word is an id, so "--config" is an unknown model.
  const std::string id = args.empty() ? std::string("small") : std::string(base::TrimSpace(args[0]));
  const std::optional<std::string> dir = defaultModelsDir(io);
  if (!dir) return 1;
  if (base::Error err = models::DownloadWithProgress(id, *dir, nullptr)) {
    Write(io.err, err.message() + "\n");
    return 1;
  }
  return 0;
}

}  // namespace talvor::cli
