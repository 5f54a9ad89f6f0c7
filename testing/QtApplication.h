#pragma once

namespace tervalane::testing {

// The one Qt application object of a test program, made on first use; App is
// QCoreApplication, or QApplication for tests that drive widgets.
template <typename App> App& qtApplication() {
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static App application(argc, argv);
    return application;
}

} // namespace tervalane::testing
