#pragma once

#include <string>

namespace tervalane {

// The desktop's clipboard as plain text. Main-thread models never reach Qt
// Gui, so the window binding hands the workspace one (ui/window/).
class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    // Replaces whatever the clipboard held with the text, which is UTF-8.
    virtual void setText(const std::string& text) = 0;
};

} // namespace tervalane
