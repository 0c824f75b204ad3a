/*
 * Serves the onboarding page as the bytes of the first web_pages entry.
 */
#include "webpages/pages.h"

#include "base/embedded.h"

TALVOR_DECLARE_EMBEDDED(web_pages)

namespace talvor::webpages {

std::string_view OnboardingPage() { return embedded::web_pages().front().data; }

}  // namespace talvor::webpages
