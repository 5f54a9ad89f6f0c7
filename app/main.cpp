#include "app/TerminationSignals.h"
#include "app/TervalaneApp.h"
#include "app/TransportSelfTest.h"
#include "platform/qt/SignInCallbackChannel.h"
#include "platform/qt/UrlSchemeHandler.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstring>
#include <iostream>
#include <span>

int main(int argc, char** argv) {
    std::span<const char* const> arguments(argv + 1, static_cast<size_t>(argc - 1));
    if (tervalane::app::asksForTransportSelfTest(arguments))
        return tervalane::app::runTransportSelfTest(std::cout);
    // Started by the browser for a sign-in redirect: hand the URL to the
    // running instance and leave.
    if (arguments.size() == 2 &&
        std::strcmp(arguments[0], tervalane::platform::signInCallbackOption) == 0) {
        QCoreApplication application(argc, argv);
        return tervalane::platform::deliverSignInCallback(QString::fromUtf8(arguments[1])) ? 0 : 1;
    }

    // Before any thread exists, so that every thread leaves these signals
    // to the quit protocol.
    tervalane::app::TerminationSignals::block();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tervalane"));
    QApplication::setDesktopFileName(QStringLiteral("tervalane"));
    return tervalane::app::runTervalane();
}
