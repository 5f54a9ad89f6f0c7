#pragma once

#include "testing/ChildProcess.h"

#include <QString>
#include <memory>
#include <string>

namespace tervalane::testing {

// A private D-Bus daemon in folder with the python stand-in for logind
// (logind_stand_in.py) owning org.freedesktop.login1 on it; both go with the
// object. The calls wait for the stand-in's answer.
class LogindStandIn {
public:
    explicit LogindStandIn(const std::string& folder);
    ~LogindStandIn();

    // The bus address, for the watcher under test.
    const QString& address() const { return address_; }
    // PrepareForSleep(starting) from the name's owner.
    void sleep(bool starting);
    // The same signal from a connection that does not own the name.
    void sleepFromImpostor(bool starting);
    void refuseInhibit(bool refusing);
    // Delay locks handed out so far, and those of them still open somewhere.
    int delays();
    int openDelays();

private:
    int count(const char* method);
    void call(const char* method, bool value);

    std::string folder_;
    QString address_;
    QString connectionName_;
    std::unique_ptr<ChildProcess> daemon_;
    std::unique_ptr<ChildProcess> standIn_;
};

} // namespace tervalane::testing
