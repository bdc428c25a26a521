#pragma once
// The desktop's "open with" chooser: where no program but the client opens a file,
// the user picks one.
#include <functional>
#include <string>

namespace quorvel {

// Shows GTK's program chooser for `contentType` over the application's active window;
// `chosen` gets the desktop id of the program picked, and is not called when the user
// cancels. Returns at once.
void chooseProgram(const std::string& contentType, std::function<void(const std::string& appId)> chosen);

}  // namespace quorvel
