#include "kit/ui/HalvexAboutDialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace halvex {

// Qt::Window keeps this a separate window even with a parent, and CustomizeWindowHint drops the
// default decorations, leaving the title and close button.
HalvexAboutDialog::HalvexAboutDialog(const Content& content, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setWindowTitle(tr("About %1").arg(content.applicationName));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 24, 40, 24);
    layout->setSpacing(8);

    // Without an icon the row is left out, so no gap remains above the name.
    if (!content.icon.isNull()) {
        auto* icon = new QLabel;
        icon->setPixmap(content.icon.pixmap(64, 64));
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);
    }
    auto* name = new QLabel(content.applicationName);
    QFont font = name->font();
    font.setPixelSize(16);
    font.setBold(true);
    name->setFont(font);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    for (const QString& line : {versionLine(content), content.copyright}) {
        auto* label = new QLabel(line);
        QFont small = label->font();
        small.setPixelSize(11);
        label->setFont(small);
        label->setAlignment(Qt::AlignCenter);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Sizes the window now, before it is shown; the centring below would otherwise use a rect()
    // that is not final.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QString HalvexAboutDialog::versionLine(const Content& content) {
    QString line = tr("Version %1").arg(content.applicationVersion);
    if (!content.version.isEmpty())
        line += QStringLiteral(" (%1)").arg(content.version);
    return line;
}

} // namespace halvex
