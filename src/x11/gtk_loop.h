#pragma once

// The GTK side of the tray, loaded at run time: GTK 3 and the status-notifier indicator library
// are opened with dlopen the first time a tray is made, so the program starts without them and
// runs headless where they are missing. GTK is not thread-safe: every GTK call runs on one
// thread of its own, which initialises GTK and runs its loop for the rest of the process.
// Only this file's .cpp and the tray's see the GTK headers.

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace talvor::x11::gtk {

struct Api;

// The loaded functions and the running GTK thread on `display` (empty: $DISPLAY). Fails when
// the libraries are not installed, GTK cannot open the display, or the loop already runs on
// another display.
base::Result<const Api*> Start(std::string_view display);

// Runs `fn` on the GTK thread after everything posted before it; returns at once.
void Post(std::function<void()> fn);
// The same, waiting until `fn` has run; runs it here when called on the GTK thread itself.
void Call(const std::function<void()>& fn);

}  // namespace talvor::x11::gtk
