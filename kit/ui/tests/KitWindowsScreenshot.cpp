// Shows one of the kit's windows with sample content for a look or a
// screenshot: kit-windows-screenshot contact|crash|sending|received|about, or
// "pending": the debug log window's check for this HOME's crash reports.
// The web service is held in place, so nothing leaves the computer.
#include "kit/tests/HeldTransport.h"
#include "kit/ui/HalvexAboutDialog.h"
#include "kit/ui/HalvexService.h"
#include "kit/ui/HalvexSupportWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cstring>
#include <iostream>

using namespace halvex;

namespace {

const HalvexProduct product{
    .displayName = "Tervalane", .sku = "Tervalane", .version = "0.1.0", .buildNumber = "1"};

// Finds the fields by their placeholder text, so the strings here must match those of the support
// window; a field whose placeholder differs keeps what it had. The message goes to the first plain
// text edit found.
void fill(HalvexSupportWindow& window) {
    for (QLineEdit* field : window.window()->findChildren<QLineEdit*>()) {
        if (field->placeholderText() == "Your name")
            field->setText("Ada Lovelace");
        if (field->placeholderText() == "Subject")
            field->setText("Upload stops at 99 %");
    }
    window.window()->findChild<QPlainTextEdit*>()->setPlainText(
        "Uploading a 2 GB file to my SFTP server stops just before the end.");
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const char* mode = argc > 1 ? argv[1] : "contact";
    // Shared with the window, so main can answer the request that the window has handed to it.
    auto transport = std::make_shared<halvex::testing::HeldTransport>();
    const auto opener = [](const QUrl&) {
        return true;
    };

    if (std::strcmp(mode, "about") == 0) {
        HalvexAboutDialog about(
            {.applicationName = "Tervalane",
             .applicationVersion = "0.1.0",
             .version = "1",
             .copyright = "Copyright © 2026 Halvex Software. All rights reserved.",
             .icon = QIcon()});
        about.show();
        return application.exec();
    }
    if (std::strcmp(mode, "pending") == 0) {
        // The adapter as the application makes it, its services not started.
        HalvexService kit;
        kit.actions().showDebugLog();
        kit.actions().checkForCrashReports();
        return application.exec();
    }
    // Stays empty for every mode but "crash", and the window is then built without a crash report.
    // An unknown word on the command line therefore ends up as the contact window.
    std::optional<HalvexPendingCrashReport> incident;
    if (std::strcmp(mode, "crash") == 0)
        incident = HalvexPendingCrashReport{
            .file = "/tmp/none.report",
            .date = tervalane::Date::fromUnixSeconds(1'797'000'000),
            .diagnostic = "Halvex crash diagnostic\nApplication: Tervalane 0.1.0 (1)\nSystem: "
                          "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64\nSignal: SIGSEGV\n"
                          "Last action: Uploading",
            .backtrace = "0  tervalane + 0x1a2b30  tervalane::CurlTransport::upload()\n"
                         "1  libc.so.6 + 0x27249\n"};
    HalvexSupportWindow window(product, "ada@example.org", incident, opener, transport);
    window.present();
    if (std::strcmp(mode, "sending") == 0 || std::strcmp(mode, "received") == 0) {
        // The fields have to be filled before submit(), which works on what the window holds at
        // that moment.
        fill(window);
        window.submit();
        // Delivers the events posted so far at once, as the event loop does not run until exec()
        // below. The answer must come after them.
        QCoreApplication::sendPostedEvents();
        if (std::strcmp(mode, "received") == 0) {
            // Only "received" gets this answer. In "sending" the request is left open, so the
            // window stays in its waiting state for the screenshot.
            transport->answer(HalvexHTTPResponse{200, "success https://www.halvexsw.com/r/42"});
        }
    } else if (!incident) {
        // Reached for the contact window only; with a crash report the window is shown just as it
        // was built, without sample text.
        fill(window);
    }
    return application.exec();
}
