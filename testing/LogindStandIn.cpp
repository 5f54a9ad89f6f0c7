#include "testing/LogindStandIn.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <chrono>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

namespace tervalane::testing {

namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
// The interface of the test controls only. It is served under the same service name and object
// path that real logind uses.
const QString control = QStringLiteral("com.halvexsw.Tervalane.Testing.Logind");

// Everyone may own and call anything: the bus is the test's alone.
std::string configuration(const std::string& socket) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" +
           socket +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

// Gives up after 200 tries with 50 ms between them, so after about 10 seconds plus the time done()
// itself takes.
template <class Done> bool waitUntil(Done done) {
    for (int tries = 0; tries < 200; ++tries) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace

LogindStandIn::LogindStandIn(const std::string& folder)
    : folder_(folder), connectionName_(QStringLiteral("tervalane-logind-control-") +
                                       QString::fromStdString(folder)) {
    const std::string socket = folder + "/bus";
    const std::string config = folder + "/bus.conf";
    writeTextFile(config, configuration(socket));
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + config},
        folder + "/dbus-daemon.log");
    struct stat status {};
    if (!waitUntil([&] { return ::stat(socket.c_str(), &status) == 0; }))
        throw std::runtime_error("the private D-Bus daemon did not start");
    address_ = QString::fromStdString("unix:path=" + socket);
    standIn_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{TERVALANE_PYTHON,
                                 std::string(TERVALANE_TESTING_SCRIPTS) + "/logind_stand_in.py",
                                 address_.toStdString()},
        folder + "/logind-stand-in.log");
    // Registers the connection under connectionName_; call() and count() later find the same one
    // by that name.
    QDBusConnection bus = QDBusConnection::connectToBus(address_, connectionName_);
    if (!bus.isConnected())
        throw std::runtime_error("the private D-Bus daemon takes no connection");
    if (!waitUntil([&] { return bus.interface()->isServiceRegistered(service).value(); }))
        throw std::runtime_error("the logind stand-in did not start: " +
                                 readTextFile(folder + "/logind-stand-in.log"));
}

LogindStandIn::~LogindStandIn() {
    QDBusConnection::disconnectFromBus(connectionName_);
}

void LogindStandIn::call(const char* method, bool value) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(service, path, control, QString::fromLatin1(method));
    message << value;
    const QDBusMessage reply = QDBusConnection(connectionName_).call(message);
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw std::runtime_error("the logind stand-in failed: " +
                                 reply.errorMessage().toStdString());
}

int LogindStandIn::count(const char* method) {
    const QDBusReply<int> reply = QDBusConnection(connectionName_)
                                      .call(QDBusMessage::createMethodCall(
                                          service, path, control, QString::fromLatin1(method)));
    if (!reply.isValid())
        throw std::runtime_error("the logind stand-in failed: " +
                                 reply.error().message().toStdString());
    return reply.value();
}

void LogindStandIn::sleep(bool starting) {
    call("Sleep", starting);
}

void LogindStandIn::sleepFromImpostor(bool starting) {
    call("SleepFromImpostor", starting);
}

void LogindStandIn::refuseInhibit(bool refusing) {
    call("RefuseInhibit", refusing);
}

int LogindStandIn::delays() {
    return count("Delays");
}

int LogindStandIn::openDelays() {
    return count("OpenDelays");
}

} // namespace tervalane::testing
