#include "app/TransportSelfTest.h"
#include "platform/qt/SignInCallbackChannel.h"
#include "platform/qt/UrlSchemeHandler.h"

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
    std::cerr << "The Tervalane window is not built yet; "
                 "tervalane --verify-transport checks the network library.\n";
    return 1;
}
