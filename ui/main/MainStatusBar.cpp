/*
 * Draws the connection state and offers to stop the running file operation or preview. The bar
 * keeps no state of its own: update() reads the model and the commands afresh and sets the dot,
 * the text and the visibility of the controls. It does not subscribe to changes, so update() has
 * to be called after each one. The buttons only cancel a token; their controls stay visible until
 * a later update() finds the work gone.
 */
#include "ui/main/MainStatusBar.h"

#include "ui/main/MainWindowCommands.h"
#include "workspace/WorkspaceModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

namespace tervalane {

namespace {

QProgressBar* spinner() {
    auto* spinner = new QProgressBar;
    // An equal minimum and maximum of 0 make Qt show a moving busy bar instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(32, 6);
    return spinner;
}

QPushButton* smallButton(const QString& title) {
    auto* button = new QPushButton(title);
    QFont small = button->font();
    // The size follows the widget's font rather than being fixed: 10 points become 8.5.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    button->setFont(small);
    button->setFlat(true);
    return button;
}

} // namespace

MainStatusBar::MainStatusBar(WorkspaceModel& model, MainWindowCommands& commands, QWidget* parent)
    : QWidget(parent), model_(model), commands_(commands), dot_(new QLabel), summary_(new QLabel),
      fileOperationBusy_(spinner()),
      stopFileOperation_(smallButton(QStringLiteral("Stop File Operation"))),
      previewBusy_(spinner()), cancelPreview_(smallButton(QStringLiteral("Cancel Preview"))) {
    setObjectName(QStringLiteral("statusBar"));
    setFixedHeight(26);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(6);
    // Decoration: the summary says the same in words.
    dot_->setAccessibleName(QString());
    dot_->setFixedSize(8, 8);
    summary_->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = summary_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    summary_->setFont(caption);
    // The order of this list is the order on screen, and adding the widgets to the layout makes
    // the bar their parent.
    for (QWidget* child :
         {static_cast<QWidget*>(dot_), static_cast<QWidget*>(summary_),
          static_cast<QWidget*>(fileOperationBusy_), static_cast<QWidget*>(stopFileOperation_),
          static_cast<QWidget*>(previewBusy_), static_cast<QWidget*>(cancelPreview_)})
        layout->addWidget(child, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    // Each reads the token current at the click: one that ended meanwhile
    // is gone and nothing is cancelled.
    connect(stopFileOperation_, &QPushButton::clicked, this, [this] {
        if (auto token = commands_.fileOperationToken())
            token->cancel();
    });
    connect(cancelPreview_, &QPushButton::clicked, this, [this] {
        if (auto token = commands_.previewToken())
            token->cancel();
    });
    // Without this first call, the busy bars and both buttons would show from the start, whether
    // or not anything runs.
    update();
}

// This hides QWidget::update(), so a call on the bar refreshes its content rather than just
// scheduling a repaint.
void MainStatusBar::update() {
    const bool connected = model_.connection().has_value();
    dot_->setProperty("symbol", connected ? "circle.fill" : "circle");
    QPixmap dot(8, 8);
    dot.fill(Qt::transparent);
    {
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour =
            connected ? QColor(0x34, 0xc7, 0x59) : palette().color(QPalette::PlaceholderText);
        // Without a brush the ellipse is only an outline, so the disconnected dot differs in shape
        // as well as in colour.
        if (connected)
            painter.setBrush(colour);
        painter.setPen(QPen(colour, 1));
        // The pen is 1 wide and centred on the edge, so a 7 by 7 ellipse starting at 0.5 covers 0
        // to 8 and fills the pixmap without being cut off. The enclosing block ends the painter
        // before the pixmap is handed to the label.
        painter.drawEllipse(QRectF(0.5, 0.5, 7, 7));
    }
    dot_->setPixmap(dot);
    summary_->setText(QString::fromStdString(model_.connectionSummary()));
    const bool fileOperation = commands_.fileOperationToken() != nullptr;
    fileOperationBusy_->setVisible(fileOperation);
    stopFileOperation_->setVisible(fileOperation);
    const bool preview = model_.previewBusy();
    previewBusy_->setVisible(preview);
    cancelPreview_->setVisible(preview);
}

} // namespace tervalane
