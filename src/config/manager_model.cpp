/*
 * Changes the model line of the primary config file: it refuses unless the primary config is
 * active, rejects ids with line breaks, reads the file with ReadSecureFile, edits the text with
 * SetModelLine and writes it back atomically with WriteSecureFile under the same account and kind.
 */
#include "base/quote.h"
#include "base/strings.h"
#include "config/envelope.h"
#include "config/manager.h"
#include "config/model_line.h"

namespace talvor::config {

base::Error Manager::SetModel(std::string_view model_id) {
  TALVOR_RETURN_IF_ERROR(EnsurePrimaryConfigActive());
  // A line break would write keys of its own into the file.
  if (base::ContainsAny(model_id, "\r\n")) {
    return base::Errorf("config: invalid model id {}", base::Quote(model_id));
  }
  base::Result<SecureFileContent> file =
      ReadSecureFile(path_, creds_.get(), kConfigKeyAccount, kConfigFileKind);
  // Read and write errors are wrapped with their step, so the caller can tell which one failed.
  if (!file.ok()) return base::Errorf("config: read for SetModel: {}", file.error());
  const std::string text = SetModelLine(file->content, model_id);
  if (base::Error err = WriteSecureFile(path_, creds_.get(), kConfigKeyAccount, kConfigFileKind,
                                        text, /*atomic=*/true)) {
    return base::Errorf("config: write for SetModel: {}", err);
  }
  return {};
}

}  // namespace talvor::config
