/*
 * Checks how a recommendation's picture is found, cached and reported, and how the banner widget
 * shows, hides and opens a recommendation. The fixture saves a picture in a temporary folder,
 * starts a recommendation service on a one-entry catalog and hands both to the view, along with an
 * opener that records links instead of following them. The tests then click, resize or move the
 * view and read its state, the preferences and the services. The diagnostics log belongs to the
 * whole process, so the artwork test clears it before counting lines.
 */
#include "kit/HalvexAnnouncementService.h"
#include "kit/HalvexDiagnostics.h"
#include "kit/HalvexRecommendationService.h"
#include "kit/HalvexWebsiteURL.h"
#include "kit/ui/HalvexRecommendationArtwork.h"
#include "kit/ui/HalvexRecommendationBannerView.h"
#include "testing/ChildProcess.h"
#include "testing/ManualTimerSource.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>
#include <gtest/gtest.h>

using namespace halvex;
namespace fs = std::filesystem;
using Artwork = HalvexRecommendationArtworkBundle;

// Qt's GUI module keeps its font engines in process-wide caches that it never
// frees at exit, and fontconfig's configuration stays with the application
// that is never destroyed; the leak checker of the test build would report
// them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace {

constexpr const char* domainName = "com.halvexsw.Tervalane";
const std::string site = "https://" + std::string(HalvexWebsiteURL::webHost());
// The log text up to the picture's name; linesAbout() adds the name and the closing full stop.
const std::string missingLine = "A bundled Halvex recommendation image is unavailable: ";

// The id also forms the title, the link and the picture's name: "notes" gives "Product notes",
// site + "/products/notes" and a search for notes.png.
HalvexRecommendation recommendation(const std::string& id, Artwork artwork = Artwork::application,
                                    const std::string& summary = "Keeps notes in order.") {
    return HalvexRecommendation::make(id, "Product " + id, summary, id, site + "/products/" + id,
                                      artwork);
}

void savePicture(const fs::path& file, int width, int height) {
    QImage picture(width, height, QImage::Format_ARGB32);
    // A QImage made from a size starts with undefined pixels, so it is filled before saving.
    picture.fill(QColor(40, 120, 200));
    // The file's extension picks the format. A failed ASSERT leaves only this function, so the
    // calling test is marked as failed but runs on.
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string())));
}

std::size_t linesAbout(const std::string& name) {
    std::size_t count = 0;
    // Matching the end of the line ignores whatever the log puts in front. The name sits between
    // the fixed text and the full stop, so "p0" does not count a line about "p10".
    for (const auto& line : HalvexDiagnostics::shared().lines())
        count += line.ends_with(missingLine + name + ".");
    return count;
}

// Never destroyed, like the other widget tests' application: the icon
// caches that the close button's symbol fills are gone before a static
// application's clean-up at exit would reach them.
QApplication& widgetApplication() {
    // QApplication keeps referring to argc and argv for as long as it lives, so they are static
    // too.
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// A banner on a service of a one-entry catalog whose picture lies in a
// temporary folder, placed in a window shown off screen.
struct Banner {
    explicit Banner(std::optional<QSize> pictureSize = QSize(512, 256),
                    const std::string& summary = "Keeps notes in order.") {
        // Comes before the preferences are made, so that they are created with the test's home
        // already in place.
        environment.home(folder.path());
        if (pictureSize)
            savePicture(pictures / "notes.png", pictureSize->width(), pictureSize->height());
        preferences = std::make_shared<HalvexPreferences>(domainName);
        const HalvexProduct product{.distributionChannel = "retail",
                                    .allowsProductRecommendations = true};
        news = std::make_shared<HalvexAnnouncementService>(
            product, preferences, HalvexFeedPolicy::publicApp, std::make_shared<HalvexHTTPClient>(),
            timers);
        service = std::make_shared<HalvexRecommendationService>(
            product, std::vector{recommendation("notes", Artwork::application, summary)},
            preferences, news, timers);
        service->start();
        // The opener captures this, so the fixture has to stay where it was built. Its return
        // value tells the view whether the link could be opened.
        banner = new HalvexRecommendationBannerView(service, pictures, [this](const QUrl& url) {
            opened.push_back(url);
            return opens;
        });
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout gives the banner to the window as a child, and the window deletes it; the
        // banner member is only a pointer for the tests.
        layout->addWidget(banner);
        layout->addStretch();
        window.resize(800, 300);
        window.show();
        // Lets the show and layout events arrive before a test reads visibility or sizes.
        QApplication::processEvents();
    }
    void resize(int width) {
        window.resize(width, 300);
        QApplication::processEvents();
        // A second round for events that the first one posts, such as a new layout after the
        // wrapped text has changed the height.
        QApplication::processEvents();
    }
    // The first label in the button that has text; labels without any are passed over. Null if
    // there is none.
    QLabel* text() const {
        for (auto* label : banner->productButton()->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                return label;
        return nullptr;
    }

    // Before the window below.
    QApplication& application = widgetApplication();
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    // Declared ahead of the services that are handed it, so it is destroyed after them.
    tervalane::testing::ManualTimerSource timers;
    // Initialised from folder, which therefore has to be declared earlier.
    fs::path pictures = folder.path();
    std::shared_ptr<HalvexPreferences> preferences;
    std::shared_ptr<HalvexAnnouncementService> news;
    std::shared_ptr<HalvexRecommendationService> service;
    QWidget window;
    HalvexRecommendationBannerView* banner = nullptr;
    std::vector<QUrl> opened;
    bool opens = true;
};

} // namespace

TEST(HalvexRecommendationArtwork, FindsCachesAndReportsPictures) {
    widgetApplication();
    HalvexDiagnostics::shared().clear();
    tervalane::testing::TemporaryFolder folder;
    const fs::path bundle = folder.path();

    // The kit's own bundle ships no pictures: unavailable, logged once.
    const auto kitPicture = recommendation("absent", Artwork::halvexKit);
    // Three asks leave one log line, so the miss is remembered as well. It takes up one key of the
    // cache.
    for (int ask = 0; ask < 3; ++ask)
        EXPECT_FALSE(HalvexRecommendationArtwork::image(kitPicture, std::nullopt));
    EXPECT_EQ(linesAbout("absent"), 1u);

    // Without an extension the list of extensions is tried.
    tervalane::testing::writeTextFile(bundle / "scan.tiff", "not really");
    // The file holds no picture, yet its address is found: resourceURL() goes by the name and does
    // not decode. It adds no key to the cache, which is why only "absent" and "photo" count below.
    EXPECT_EQ(HalvexRecommendationArtwork::resourceURL(recommendation("scan"), bundle),
              bundle / "scan.tiff");
    savePicture(bundle / "photo.jpg", 20, 10);
    const auto photo = HalvexRecommendationArtwork::image(recommendation("photo"), bundle);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->size(), QSize(20, 10));

    // 64 keys are kept (two so far); the 65th empties the cache before it is
    // stored.
    for (int i = 0; i < 65; ++i)
        savePicture(bundle / ("p" + std::to_string(i) + ".png"), 16, 16);
    // p0 to p61 are 62 more keys, which with the two before fill the cache to exactly 64.
    for (int i = 0; i < 62; ++i)
        ASSERT_TRUE(
            HalvexRecommendationArtwork::image(recommendation("p" + std::to_string(i)), bundle));
    // With the file gone, the next ask for p0 can succeed only from the cache. p64 is then the
    // 65th key and empties it, so the last ask goes back to the folder, fails and logs one line.
    fs::remove(bundle / "p0.png");
    EXPECT_TRUE(HalvexRecommendationArtwork::image(recommendation("p0"), bundle));
    EXPECT_TRUE(HalvexRecommendationArtwork::image(recommendation("p64"), bundle));
    EXPECT_FALSE(HalvexRecommendationArtwork::image(recommendation("p0"), bundle));
    EXPECT_EQ(linesAbout("p0"), 1u);
}

TEST(HalvexRecommendationBanner, ShowsThePictureAtFortyEightPointsAndFollowsTheHeightRule) {
    Banner banner;
    ASSERT_TRUE(banner.banner->isVisible());
    // 512 by 256 is scaled by the longer side: 512 becomes 48 and 256 becomes 24, keeping the
    // proportions.
    EXPECT_EQ(banner.banner->picture().size(), QSize(48, 24));
    EXPECT_TRUE(banner.text()->text().contains("Product notes"));
    EXPECT_EQ(banner.banner->productButton()->accessibleName(),
              "Product notes. Keeps notes in order.");
    EXPECT_EQ(banner.banner->dismissButton()->toolTip(), "Hide Halvex news and recommendations");
    EXPECT_EQ(banner.banner->dismissButton()->size(), QSize(24, 24));
    EXPECT_EQ(banner.banner->sizeHint().height(), 88);

    // A summary that wraps: the measured height plus 36.
    std::string summary;
    // Each round adds 16 characters, so the loop stops after 13 rounds at 208.
    while (summary.size() < 200)
        summary += "words that wrap ";
    Banner wordy(QSize(64, 64), summary);
    wordy.resize(120);
    const int height = wordy.banner->sizeHint().height();
    EXPECT_GT(height, 88);
    wordy.resize(110);
    // Both narrow widths measure at the floor of 80.
    EXPECT_EQ(wordy.banner->sizeHint().height(), height);
}

TEST(HalvexRecommendationBanner, HiddenWithoutARecommendationOrItsPicture) {
    Banner missing(std::nullopt);
    EXPECT_FALSE(missing.banner->isVisible());
    EXPECT_EQ(missing.banner->sizeHint().height(), 0);
    // The service still has its recommendation; it is the view that hides for want of a picture.
    EXPECT_TRUE(missing.service->currentRecommendation());

    Banner banner;
    // No events are processed after stop(), so the view has to react during the call itself.
    banner.service->stop();
    EXPECT_FALSE(banner.banner->isVisible());
    EXPECT_EQ(banner.banner->sizeHint().height(), 0);
}

TEST(HalvexRecommendationBanner, TheCloseButtonTurnsNewsAndRecommendationsOff) {
    Banner banner;
    banner.banner->dismissButton()->click();
    // The default passed is false, so only a stored true satisfies this.
    EXPECT_TRUE(banner.preferences->boolValue("WebNoticesCheckDisabled", false));
    EXPECT_TRUE(banner.news->checksDisabled());
    EXPECT_FALSE(banner.banner->isVisible());
    EXPECT_EQ(banner.banner->sizeHint().height(), 0);
}

TEST(HalvexRecommendationBanner, FollowsTheServiceOnlyWhileInAWindow) {
    Banner banner;
    EXPECT_TRUE(banner.banner->observing());
    // Without a parent nobody owns the view until the next setParent().
    banner.banner->setParent(nullptr);
    EXPECT_FALSE(banner.banner->observing());
    QWidget other;
    // This window is never shown: belonging to a window is enough for observing, being visible is
    // not needed.
    banner.banner->setParent(&other);
    EXPECT_TRUE(banner.banner->observing());
    banner.banner->setParent(&banner.window);
    EXPECT_TRUE(banner.banner->observing());
    banner.service->setEnabled(false);
    EXPECT_TRUE(banner.banner->isHidden());
}

TEST(HalvexRecommendationBanner, OpensTheProductPageOrSaysWhyNot) {
    Banner banner;
    banner.banner->productButton()->click();
    EXPECT_EQ(banner.opened,
              std::vector<QUrl>{QUrl(QString::fromStdString(site + "/products/notes"))});
    EXPECT_FALSE(banner.window.findChild<QMessageBox*>());
    banner.opens = false;
    // The call returns while the message box exists, so the alert must not block. The box is found
    // as a descendant of the window, which also deletes it.
    banner.banner->openProduct();
    auto* alert = banner.window.findChild<QMessageBox*>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Website Could Not Be Opened");
    EXPECT_EQ(alert->informativeText(), "Check that a web browser is installed, then try again.");
}
