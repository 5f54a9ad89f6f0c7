#pragma once

#include "workspace/TextClipboard.h"

namespace tervalane {

// The application's QClipboard as a workspace's text clipboard.
class WidgetTextClipboard final : public TextClipboard {
public:
    void setText(const std::string& text) override;
};

} // namespace tervalane
