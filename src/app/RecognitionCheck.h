#pragma once
// "--recognise FILE": recognises the text of one image with the engines module, without
// starting the interface, to show that an installed client can recognise text. The text
// goes to standard output and the module's file to standard error.
#include <string>

namespace quorvel {

// The exit status: 0 when the image was recognised; 1, said in Chinese, when not.
int recogniseFileAndReport(const std::string& file);

}  // namespace quorvel
