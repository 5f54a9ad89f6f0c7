#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace tervalane::platform {

// The per-user socket "$XDG_RUNTIME_DIR/tervalane-activate" on which the
// running instance hears that the application was started again. Like the
// sign-in channel it is reachable only by the same user (0700 folder,
// SO_PEERCRED on both sides), and it carries one fixed message.
class InstanceActivationServer : public QObject {
    Q_OBJECT

public:
    static constexpr const char* message = "activate\n";

    static std::optional<QString> socketPath();

    explicit InstanceActivationServer(QObject* parent = nullptr, uid_t user = getuid());

    // False when there is no usable runtime folder or another live instance
    // listens; a socket file left by an instance that is gone is replaced.
    bool listen();
    void close();

signals:
    void activationRequested();

private:
    void accept();

    QLocalServer server_;
    uid_t user_;
};

// In a second process: asks the running instance to come forward. True once
// an instance of this user took the message.
bool requestInstanceActivation(int timeoutMilliseconds = 3000);

} // namespace tervalane::platform
