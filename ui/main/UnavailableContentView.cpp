/*
 * Builds an empty state as one vertical column: symbol, title, sentence and, when a button title
 * is given, a button. The constructor does the whole layout once, and setDescription() later swaps
 * the text in the label already shown.
 */
#include "ui/main/UnavailableContentView.h"

#include "kit/ui/HalvexSystemSymbols.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tervalane {

UnavailableContentView::UnavailableContentView(const QString& title, const QString& symbol,
                                               const QString& description,
                                               const QString& buttonTitle, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title)), description_(new QLabel(description)) {
    // The labels start without a parent; adding them to this layout makes the view their parent
    // and owner.
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    auto* image = new QLabel;
    image->setPixmap(halvex::HalvexSystemSymbols::glyphOrSymbol(symbol, 40).pixmap(40, 40));
    image->setAlignment(Qt::AlignCenter);
    layout->addWidget(image);
    QFont titleFont = title_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    title_->setFont(titleFont);
    title_->setAlignment(Qt::AlignCenter);
    layout->addWidget(title_);
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    description_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(description_);
    // With an empty button title, button_ keeps its initial null, which button() then returns, so
    // callers must test it.
    if (!buttonTitle.isEmpty()) {
        button_ = new QPushButton(buttonTitle);
        layout->addWidget(button_, 0, Qt::AlignHCenter);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void UnavailableContentView::setDescription(const QString& description) {
    description_->setText(description);
}

} // namespace tervalane
