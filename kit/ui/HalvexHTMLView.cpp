#include "kit/ui/HalvexHTMLView.h"

#include "kit/ui/PageImages.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QMessageBox>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace halvex {

namespace {

// The page around the fragment. The text renderer honours only part of it
// (it knows no content security policy and no scripts); the browser below
// enforces the same policy itself.
constexpr const char* pagePrefix =
    "<html><head><meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
    "'unsafe-inline'; img-src data:; form-action 'none'; base-uri 'none'\">\n"
    "<style>:root{color-scheme:light dark}body{font:13px "
    "-apple-system;padding:12px;overflow-wrap:anywhere}img{max-width:100%}</style>\n"
    "</head><body>";
constexpr const char* pageSuffix = "</body></html>";

class PageBrowser final : public QTextBrowser {
public:
    // Every refusal is a value, not an empty variant: for an empty one the
    // document would go on to read data and local-file addresses itself.
    QVariant loadResource(int type, const QUrl& name) override {
        if (type == QTextDocument::ImageResource)
            return pageImages::fromDataURL(name);
        return QByteArray();
    }
};

bool opensInBrowser(const QUrl& url) {
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !url.host().isEmpty() && url.userName().isEmpty() && url.password().isEmpty();
}

} // namespace

HalvexHTMLView::HalvexHTMLView(const QString& html, QWidget* parent)
    : HalvexHTMLView(html, &QDesktopServices::openUrl, parent) {}

HalvexHTMLView::HalvexHTMLView(const QString& html, LinkOpener opener, QWidget* parent)
    : QWidget(parent), browser_(new PageBrowser), opener_(std::move(opener)) {
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    browser_->setSearchPaths({});
    // What the page's style asks for and the text renderer does not read:
    // 12 pixels of padding, long words broken anywhere.
    browser_->document()->setDocumentMargin(12);
    browser_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    browser_->document()->documentLayout()->registerHandler(QTextFormat::ImageObject,
                                                            new PageImageHandler(this));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    connect(browser_, &QTextBrowser::anchorClicked, this, &HalvexHTMLView::linkClicked);
    browser_->setHtml(page(html));
}

QString HalvexHTMLView::page(const QString& fragment) {
    return QLatin1String(pagePrefix) + fragment + QLatin1String(pageSuffix);
}

void HalvexHTMLView::linkClicked(const QUrl& url) {
    if (!opensInBrowser(url) || opener_(url))
        return;
    // Title in the main text, as the kit's alerts have it; the window
    // title is the application's.
    auto* alert = new QMessageBox(window());
    alert->setIcon(QMessageBox::Warning);
    alert->setText(tr("Link Could Not Be Opened"));
    alert->setInformativeText(tr("Check that a web browser is available."));
    alert->setStandardButtons(QMessageBox::Ok);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

} // namespace halvex
