#pragma once

// The onboarding page: one self-contained HTML file built from web/ and compiled in. (The
// settings page is compiled into the settings service, ui::EmbeddedSettingsPage.)

#include <string_view>

namespace talvor::webpages {

std::string_view OnboardingPage();

}  // namespace talvor::webpages
