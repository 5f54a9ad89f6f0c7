#pragma once

#include "kit/HalvexRecommendationService.h"

#include <QPixmap>
#include <QUrl>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace halvex {

// Shows the current recommendation of a service: the product's picture, name
// and summary on one wide button that opens its page, and a close button that
// switches the maker's news and recommendations off. Hidden, with a height of
// 0, while there is no recommendation or no picture for it. It follows the
// service only while it is placed in a window.
//
// Main thread only.
class HalvexRecommendationBannerView final : public QWidget {
    Q_OBJECT

public:
    // Opens a page in the user's browser; false when it could not.
    using LinkOpener = std::function<bool(const QUrl&)>;

    static constexpr int pictureSide = 48;

    explicit HalvexRecommendationBannerView(
        std::shared_ptr<HalvexRecommendationService> service,
        std::optional<std::filesystem::path> imageBundle = std::nullopt,
        LinkOpener opener = nullptr, QWidget* parent = nullptr);
    ~HalvexRecommendationBannerView() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    void openProduct();
    void dismissRecommendation();

    QPushButton* productButton() const { return productButton_; }
    QToolButton* dismissButton() const { return dismissButton_; }
    const QPixmap& picture() const { return picture_; }
    bool observing() const { return observer_.has_value(); }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void updateHeight();

    std::shared_ptr<HalvexRecommendationService> service_;
    std::optional<std::filesystem::path> imageBundle_;
    LinkOpener opener_;
    QPushButton* productButton_;
    QLabel* pictureLabel_;
    QLabel* textLabel_;
    QToolButton* dismissButton_;
    std::optional<QUuid> observer_;
    std::optional<HalvexRecommendation> loadedRecommendation_;
    QPixmap picture_;
    int preferredHeight_ = 88;
};

} // namespace halvex
