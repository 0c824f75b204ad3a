#include "webpages/pages.h"

#include "base/embedded.h"

TALVOR_DECLARE_EMBEDDED(web_pages)

namespace talvor::webpages {
namespace {

std::string_view Page(std::string_view name) {
  for (const base::EmbeddedFile& f : embedded::web_pages()) {
    if (f.name == name) return f.data;
  }
  return {};
}

}  // namespace

std::string_view SettingsPage() { return Page("settings.html"); }
std::string_view OnboardingPage() { return Page("onboarding.html"); }

}  // namespace talvor::webpages
