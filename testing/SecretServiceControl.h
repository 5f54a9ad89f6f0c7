#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace tervalane::testing {

// Talks to the Secret Service of the test's own session (testing/with-keyring.sh)
// directly over D-Bus, independent of the code under test. Failures throw.

struct SecretServiceItem {
    std::string label;
    std::map<std::string, std::string> attributes;
};

// The items of the collection behind the "default" alias.
std::vector<SecretServiceItem> defaultCollectionItems();

// Locks the default collection the way a screen lock or a logout would.
void lockDefaultCollection();
bool defaultCollectionLocked();

// Watches the session bus and counts the unlock requests sent to the Secret
// Service while it lives, whoever sends them.
class UnlockRequestWatch {
public:
    UnlockRequestWatch();
    ~UnlockRequestWatch();
    UnlockRequestWatch(const UnlockRequestWatch&) = delete;
    UnlockRequestWatch& operator=(const UnlockRequestWatch&) = delete;

    // The requests seen so far, including every one sent before this call.
    int requests();

    struct Seen {
        std::atomic<int> unlocks{0};
        std::atomic<int> pings{0};
    };

private:
    GDBusConnection* monitor_;
    Seen seen_;
};

} // namespace tervalane::testing
