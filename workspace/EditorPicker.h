#pragma once

#include "workspace/EditorApplicationAccess.h"

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace tervalane {

// A shown application picker. Its completion runs once on the main thread:
// nothing when the user cancelled (or cancel() was called, or the window went
// away), else the chosen, checked application or the failure of the check.
class EditorPicker {
public:
    using Result =
        std::variant<std::shared_ptr<const EditorApplicationAccess>, EditorPreferencesFailure>;
    using Completion = std::function<void(std::optional<Result>)>;

    virtual ~EditorPicker() = default;
    virtual void cancel() = 0;
};

} // namespace tervalane
