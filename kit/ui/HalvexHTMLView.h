#pragma once

#include <QWidget>
#include <functional>

class QTextBrowser;
class QUrl;

namespace halvex {

// Shows a short HTML fragment from the maker's web service. The page loads
// nothing from outside: only images given as data URLs up to a cap, never
// files, resources or the network, and it runs no scripts. A clicked https
// link with a host and without a user or password opens in the user's
// browser; every other link does nothing.
//
// Main thread only.
class HalvexHTMLView final : public QWidget {
    Q_OBJECT

public:
    // Opens a link in the user's browser; false when it could not.
    using LinkOpener = std::function<bool(const QUrl&)>;

    explicit HalvexHTMLView(const QString& html, QWidget* parent = nullptr);
    HalvexHTMLView(const QString& html, LinkOpener opener, QWidget* parent = nullptr);

    QTextBrowser* browser() const { return browser_; }

    // The fragment verbatim inside the fixed page.
    static QString page(const QString& fragment);

private:
    void linkClicked(const QUrl& url);

    QTextBrowser* browser_;
    LinkOpener opener_;
};

} // namespace halvex
