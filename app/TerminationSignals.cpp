/*
 * Turns blocked termination signals into Qt signals: block() keeps them pending, a signalfd makes
 * them readable, and a socket notifier calls read() from the event loop.
 */
#include "app/TerminationSignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace tervalane::app {

namespace {

// Shared by block() and the constructor, because the descriptor can only deliver signals that are
// blocked.
sigset_t terminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void TerminationSignals::block() {
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    const sigset_t set = terminationSet();
    descriptor_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (descriptor_ < 0)
        return;
    notifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::read);
}

TerminationSignals::~TerminationSignals() {
    // The notifier goes first, so it never watches a closed descriptor.
    delete notifier_;
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

void TerminationSignals::read() {
    signalfd_siginfo info{};
    // The non-blocking read fails once nothing is pending, which ends the loop.
    while (::read(descriptor_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        emit received(static_cast<int>(info.ssi_signo));
}

} // namespace tervalane::app
