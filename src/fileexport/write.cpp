/*
 * Decides where each export file goes and writes it. WriteAll normalizes the formats, and for each
 * one builds the path with outputPath, creates the path's folder, renders the content and hands it
 * to ReplaceFile. outputPath places the file beside the source, or below the output folder at the
 * sanitized relative path. The file keeps the source name, with its last extension swapped for the
 * format.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/filepath.h"
#include "base/oserror.h"
#include "base/strings.h"
#include "fileexport/fileexport.h"
#include "store/private_files.h"

namespace talvor::fileexport {
namespace {

// Drops the extension Ext reports, so a.tar.gz becomes a.tar; a name with no extension stays as it
// is.
std::string WithoutExt(std::string_view path) {
  const std::string ext = base::filepath::Ext(path);
  return std::string(path.substr(0, path.size() - ext.size()));
}

// A temporary file beside the target, renamed over it: a reader never sees half an export,
// and an interrupted write leaves the old file.
base::Error ReplaceFile(const std::string& path, std::string_view data) {
  const std::string dir = base::filepath::Dir(path);
  auto tmp = store::CreateTempFile(dir, base::filepath::Base(path), 0644);
  if (!tmp.ok()) return tmp.error();
  const int fd = tmp->fd.get();
  base::Error err = store::WriteAll(fd, data, tmp->path);
  // fchmod sets the mode regardless of the umask, so each export ends up 0644.
  if (!err && ::fchmod(fd, 0644) != 0) err = base::PathError("chmod", tmp->path, errno);
  // The data reaches the disk before the rename makes it visible under the target name.
  if (!err && ::fsync(fd) != 0) err = base::PathError("sync", tmp->path, errno);
  if (tmp->fd.Close() != 0 && !err) err = base::PathError("close", tmp->path, errno);
  if (!err && std::rename(tmp->path.c_str(), path.c_str()) != 0) {
    err = base::LinkError("rename", tmp->path, path, errno);
  }
  // On any failure the temporary file is removed, and the target keeps its old content because no
  // rename happened.
  if (err) ::unlink(tmp->path.c_str());
  return err;
}

}  // namespace

std::string sanitizedRelativePath(std::string_view relative) {
  std::string_view trimmed = base::TrimSpace(relative);
  if (trimmed.empty()) return "";
  std::string p = base::filepath::Clean(trimmed);
  if (p == "." || p == "/") return "";
  // Clean leaves .. only at the front; each one is stripped so the path stays inside the output
  // folder. Example: ../../x/a.m4a becomes x/a.m4a.
  while (p.starts_with("../") || p == "..") {
    p.erase(0, 2);
    if (p.starts_with("/")) p.erase(0, 1);
  }
  return p;
}

base::Result<std::string> outputPath(std::string_view source, std::string_view output_dir,
                                     std::string_view relative, std::string_view format) {
  if (base::TrimSpace(source).empty()) return base::NewError("missing source path");
  const std::string base_name = base::filepath::Base(source);
  if (!base::TrimSpace(output_dir).empty()) {
    std::string rel = sanitizedRelativePath(relative);
    // A relative path that sanitizes to nothing, such as "..", falls back to the source's own
    // name.
    if (rel.empty()) rel = base_name;
    rel = WithoutExt(rel) + "." + std::string(format);
    return base::filepath::Join(base::filepath::Clean(output_dir), rel);
  }
  // With a blank output folder, the relative path plays no part.
  return base::filepath::Join(base::filepath::Dir(source),
                              WithoutExt(base_name) + "." + std::string(format));
}

base::Result<std::vector<Artifact>> WriteAll(const ExportRequest& req) {
  auto formats = NormalizeFormats(req.Formats);
  if (!formats.ok()) return formats.error();
  std::vector<Artifact> out;
  for (const std::string& format : *formats) {
    auto path = outputPath(req.SourcePath, req.OutputDir, req.RelativePath, format);
    if (!path.ok()) return path.error();
    if (base::Error err = store::MkdirAll(base::filepath::Dir(*path), 0755)) {
      return base::Errorf("create export directory: {}", err);
    }
    std::string content;
    if (format == "md") {
      content = req.Text;
    } else if (format == "srt") {
      content = renderSRT(req.Segments);
    } else if (format == "vtt") {
      content = renderVTT(req.Segments);
    } else {
      auto json = base::json::MarshalIndentLine(req.Document.ToJSON(), "", "  ");
      if (!json.ok()) return base::Errorf("encode json export: {}", json.error());
      content = std::move(json).value();
    }
    if (base::Error err = ReplaceFile(*path, content)) {
      return base::Errorf("write {} export: {}", format, err);
    }
    out.push_back(Artifact{format, *path});
  }
  return out;
}

}  // namespace talvor::fileexport
