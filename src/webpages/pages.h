#pragma once

// The two web pages, each one self-contained HTML file built from web/ and compiled in.

#include <string_view>

namespace talvor::webpages {

std::string_view SettingsPage();
std::string_view OnboardingPage();

}  // namespace talvor::webpages
