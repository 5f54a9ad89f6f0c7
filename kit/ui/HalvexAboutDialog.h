#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

class QLabel;

namespace halvex {

// The application's About window: its icon, name, version with the build
// number, and copyright line. Made once and shown again; closing hides it.
class HalvexAboutDialog final : public QWidget {
    Q_OBJECT

public:
    struct Content {
        QString applicationName;
        QString applicationVersion;
        QString version; // the build number; may be empty
        QString copyright;
        QIcon icon;
    };

    explicit HalvexAboutDialog(const Content& content, QWidget* parent = nullptr);

    // The version line: "Version 1.0.1 (42)", without the brackets when no
    // build number is given.
    static QString versionLine(const Content& content);
};

} // namespace halvex
