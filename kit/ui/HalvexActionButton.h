#pragma once

#include <QAbstractButton>
#include <QString>
#include <functional>

namespace halvex {

// Buttons that run a handler once per press. Qt has no one class that is
// either kind, so this builds a push button or a check box.
class HalvexActionButton {
public:
    HalvexActionButton() = delete;

    static QAbstractButton* create(const QString& title, bool checkbox,
                                   std::function<void()> handler);
};

} // namespace halvex
