/*
 * Builds application bundles from the kApps table under the given HOME. For each entry,
 * WriteFixtureApps creates Contents/Resources and writes an Info.plist with the identifier and
 * name. When the entry names an icon, it also adds a CFBundleIconFile key and has DrawIcon paint a
 * matching PNG. The first failure stops the loop and is returned, and bundles written before it
 * stay on disk.
 */
#include "fixture_apps.h"

#include <cairo.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace talvor::webharness {
namespace {

namespace fs = std::filesystem;

struct Fixture {
  const char* bundle;
  const char* id;
  const char* name;
  const char* icon;  // "" for none
  double r, g, b;
};

constexpr Fixture kApps[] = {
    {"Notes.app", "com.example.notes", "Notes", "notes", 0.85, 0.15, 0.15},
    {"Browser.app", "org.example.browser", "Browser", "browser", 0.15, 0.35, 0.85},
    {"Mail.app", "com.example.mail", "Mail", "", 0, 0, 0},
};

// Paints a filled disc of the entry's colour, radius 0.45 × 128 = 57.6 pixels around the centre
// (64, 64), on a new ARGB32 surface that cairo starts fully transparent; the surface is freed
// before the write status is checked.
base::Error DrawIcon(const fs::path& file, const Fixture& app) {
  constexpr int kSize = 128;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(s);
  cairo_arc(cr, kSize / 2.0, kSize / 2.0, kSize * 0.45, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, app.r, app.g, app.b);
  cairo_fill(cr);
  cairo_destroy(cr);
  const cairo_status_t st = cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
  if (st != CAIRO_STATUS_SUCCESS) return base::Error::New("harness: cannot write " + file.string());
  return {};
}

}  // namespace

base::Result<std::string> WriteFixtureApps(const std::string& home) {
  const fs::path root = fs::path(home) / "Applications";
  for (const Fixture& app : kApps) {
    const fs::path contents = root / app.bundle / "Contents";
    std::error_code ec;
    fs::create_directories(contents / "Resources", ec);
    if (ec) return base::Error::New("harness: cannot create " + contents.string() + ": " + ec.message());
    std::ofstream plist(contents / "Info.plist", std::ios::binary | std::ios::trunc);
    plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
          << "\t<key>CFBundleIdentifier</key><string>" << app.id << "</string>\n"
          << "\t<key>CFBundleName</key><string>" << app.name << "</string>\n";
    // The first character decides whether there is an icon; the plist names it without extension
    // while DrawIcon writes <icon>.png, so both read the same string.
    if (*app.icon) plist << "\t<key>CFBundleIconFile</key><string>" << app.icon << "</string>\n";
    plist << "</dict>\n</plist>\n";
    if (!plist.flush()) return base::Error::New("harness: cannot write " + (contents / "Info.plist").string());
    if (*app.icon) {
      if (auto err = DrawIcon(contents / "Resources" / (std::string(app.icon) + ".png"), app)) return err;
    }
  }
  return root.string();
}

}  // namespace talvor::webharness
