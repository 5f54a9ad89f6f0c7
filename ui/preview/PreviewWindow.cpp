/*
 * Shows the file that the workspace model names for preview, in one reusable window with a page
 * each for pictures, text and files without a preview. update() compares the model's path with
 * shownPath_ and calls load(), which reads on the single-threaded pool reader_ and passes the
 * result to present() if that path is still wanted. Closing works in both directions: clearing the
 * model's path closes the window, and closing the window clears the path. closingForModel_ tells
 * closeEvent which of the two is happening.
 */
#include "ui/preview/PreviewWindow.h"

#include "platform/qt/WorkerCall.h"
#include "ui/common/ByteCountText.h"
#include "workspace/WorkspaceModel.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <functional>
#include <qcorotask.h>

namespace tervalane {

// Draws the picture as large as fits, never larger than it is.
class PreviewImageView final : public QWidget {
public:
    void setImage(QImage image) {
        image_ = std::move(image);
        QWidget::update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (image_.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QSize size = image_.size();
        // A 1440 by 560 picture in a 720 by 560 view is scaled to 720 by 280 and drawn 140 pixels
        // from the top; one that fits keeps its size and is only centred.
        if (size.width() > width() || size.height() > height())
            size.scale(this->size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2),
                           size);
        painter.drawImage(target, image_);
    }

private:
    QImage image_;
};

namespace {

// The values are the indexes of the pages in the stack, so the pages are inserted in this order.
enum Page { imagePage, textPage, nonePage };

// The path is taken by value because the coroutine outlives the call that started it. present
// holds a plain pointer to the window, so it may run only while the guarded pointer is still set.
QCoro::Task<> readAndShow(QPointer<PreviewWindow> window, QThreadPool& reader, std::string path,
                          std::function<void(PreviewContent)> present) {
    auto reading = onWorker(window, reader, [path] { return loadPreviewContent(path); });
    PreviewContent content = co_await reading;
    if (window)
        present(std::move(content));
}

} // namespace

PreviewWindow::PreviewWindow(WorkspaceModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model), pages_(new QStackedWidget),
      image_(new PreviewImageView), text_(new QPlainTextEdit), noPreviewIcon_(new QLabel),
      noPreviewName_(new QLabel), noPreviewDetails_(new QLabel) {
    setObjectName(QStringLiteral("previewWindow"));
    setWindowTitle(QStringLiteral("Preview"));
    resize(720, 560);
    // One file at a time, in the order asked.
    reader_.setMaxThreadCount(1);

    text_->setReadOnly(true);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto* none = new QWidget;
    auto* noneLayout = new QVBoxLayout(none);
    noneLayout->addStretch();
    noPreviewIcon_->setAlignment(Qt::AlignCenter);
    noneLayout->addWidget(noPreviewIcon_);
    auto* title = new QLabel(QStringLiteral("No Preview"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    title->setFont(titleFont);
    for (QLabel* label : {title, noPreviewName_, noPreviewDetails_}) {
        label->setAlignment(Qt::AlignCenter);
        // Plain text keeps a file name that contains markup from being rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        noneLayout->addWidget(label);
    }
    noneLayout->addStretch();

    pages_->insertWidget(imagePage, image_);
    pages_->insertWidget(textPage, text_);
    pages_->insertWidget(nonePage, none);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    auto* closeKey = new QShortcut(QKeySequence::Close, this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
}

// Blocks until the reads already handed to the pool have ended, before any member is destroyed.
PreviewWindow::~PreviewWindow() {
    reader_.waitForDone();
}

void PreviewWindow::update() {
    const std::optional<std::string>& url = model_.previewURL();
    if (!url) {
        // Forgetting the path also makes a read still under way drop its result.
        shownPath_.reset();
        if (isVisible()) {
            // closeEvent runs inside close(), so the flag has to be set around exactly this call.
            closingForModel_ = true;
            close();
            closingForModel_ = false;
        }
        return;
    }
    // The same path is not read again; a hidden window is just shown and raised.
    if (url != shownPath_) {
        shownPath_ = url;
        load(*url);
    }
    if (!isVisible()) {
        QWidget::show();
        raise();
    }
}

// Clears content_ until the new file has been read, while the page on screen stays as it was. A
// copy of the path is kept for the callback because the original is moved into the read.
void PreviewWindow::load(std::string path) {
    content_.reset();
    std::string asked = path;
    readAndShow(this, reader_, std::move(path),
                [this, asked = std::move(asked)](PreviewContent content) {
                    // A later file replaced this one while it was read.
                    if (shownPath_ == asked)
                        present(std::move(content));
                });
}

void PreviewWindow::present(PreviewContent content) {
    setWindowTitle(content.name.isEmpty() ? QStringLiteral("Preview")
                                          : content.name + QStringLiteral(" — Preview"));
    switch (content.kind) {
    case PreviewContent::Kind::image:
        image_->setImage(content.image);
        pages_->setCurrentIndex(imagePage);
        break;
    case PreviewContent::Kind::text:
        text_->setPlainText(content.text);
        pages_->setCurrentIndex(textPage);
        break;
    case PreviewContent::Kind::none:
        noPreviewName_->setText(content.name);
        noPreviewIcon_->setPixmap(
            QIcon::fromTheme(content.iconName, QIcon::fromTheme(QStringLiteral("text-x-generic")))
                .pixmap(64, 64));
        noPreviewDetails_->setText(content.typeText + QStringLiteral(" — ") +
                                   byteCountText(content.size));
        pages_->setCurrentIndex(nonePage);
        break;
    }
    // The picture is not kept twice.
    content.image = QImage();
    content_ = std::move(content);
    // Emitted last, so that receivers find the page and content_ already in place.
    emit contentShown();
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (closingForModel_)
        return;
    // Closed by the user: with the path forgotten, a pending read is discarded and asking for the
    // same file later loads it afresh. The picture and text are released as well, and then the
    // model is told.
    shownPath_.reset();
    content_.reset();
    image_->setImage(QImage());
    text_->clear();
    model_.setPreviewURL(std::nullopt);
}

} // namespace tervalane
