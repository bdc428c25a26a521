#pragma once
// The desktop's "open with" chooser: where no program but the client opens a file,
// the user picks one of the other programs; the client itself is never offered.
#include <gtkmm/window.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Desktop.h"

namespace quorvel {

// Shows a chooser of `programs` over the application's active window; `chosen` gets the
// desktop id of the program picked, and is not called when the user cancels. Returns
// the window at once; it frees itself once closed.
Gtk::Window* chooseProgram(const std::string& contentType, std::vector<ProgramChoice> programs,
                           std::function<void(const std::string& appId)> chosen);

}  // namespace quorvel
