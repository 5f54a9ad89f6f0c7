/*
 * Talks to the desktop's Secret Service over the session bus, to inspect and lock the default
 * collection and to count unlock requests. The collection functions look up the default alias
 * afresh on each use, then go through call(), which turns D-Bus errors into exceptions.
 * UnlockRequestWatch instead opens a connection of its own as a bus monitor, whose filter counts
 * Unlock and Ping messages on a GDBus worker thread. requests() sends a Ping as a marker to know
 * when the count is up to date.
 */
#include "testing/SecretServiceControl.h"

#include <chrono>
#include <gio/gio.h>
#include <memory>
#include <stdexcept>
#include <thread>

namespace tervalane::testing {

namespace {

constexpr const char* busName = "org.freedesktop.secrets";

// Lets unique_ptr release the reference that GLib hands over with a returned variant.
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// The arguments may be a fresh g_variant_new() result: the call takes over its floating reference,
// so callers must not release it. A reply of another type than replyType counts as a failure and
// throws.
Variant call(const char* path, const char* interface, const char* method, GVariant* arguments,
             const char* replyType) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::string text = error->message;
        g_error_free(error);
        throw std::runtime_error("no session bus: " + text);
    }
    Variant reply(g_dbus_connection_call_sync(bus, busName, path, interface, method, arguments,
                                              G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, -1,
                                              nullptr, &error));
    // g_bus_get_sync() returns a shared connection with a reference added for the caller, so this
    // gives back only that reference.
    g_object_unref(bus);
    if (!reply) {
        std::string text = error->message;
        g_error_free(error);
        throw std::runtime_error(std::string(method) + " failed: " + text);
    }
    return reply;
}

Variant property(const char* path, const char* interface, const char* name) {
    Variant reply = call(path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface, name), "(v)");
    GVariant* value = nullptr;
    // Properties.Get wraps the value in a variant. Unpacking with "v" yields a new reference, so
    // the value outlives the reply it came from.
    g_variant_get(reply.get(), "(v)", &value);
    return Variant(value);
}

std::string defaultCollectionPath() {
    Variant reply = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                         g_variant_new("(s)", "default"), "(o)");
    const char* path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    // ReadAlias answers "/" when no collection has the alias, because an object path cannot be
    // empty.
    if (std::string(path) == "/")
        throw std::runtime_error("the test session has no default collection");
    // The path points into the reply, so it has to be copied into the returned string before the
    // reply is released.
    return path;
}

} // namespace

std::vector<SecretServiceItem> defaultCollectionItems() {
    const std::string collection = defaultCollectionPath();
    Variant paths = property(collection.c_str(), "org.freedesktop.Secret.Collection", "Items");
    std::vector<SecretServiceItem> items;
    GVariantIter iter;
    g_variant_iter_init(&iter, paths.get());
    const char* path = nullptr;
    // "&o" borrows each path from the array without copying, so paths must live until the loop
    // ends. The same holds for attributes and the "&s" pairs below.
    while (g_variant_iter_next(&iter, "&o", &path)) {
        SecretServiceItem item;
        Variant label = property(path, "org.freedesktop.Secret.Item", "Label");
        item.label = g_variant_get_string(label.get(), nullptr);
        Variant attributes = property(path, "org.freedesktop.Secret.Item", "Attributes");
        GVariantIter pairs;
        g_variant_iter_init(&pairs, attributes.get());
        const char* key = nullptr;
        const char* value = nullptr;
        while (g_variant_iter_next(&pairs, "{&s&s}", &key, &value))
            item.attributes[key] = value;
        items.push_back(std::move(item));
    }
    return items;
}

void lockDefaultCollection() {
    const std::string collection = defaultCollectionPath();
    // The "^ao" format reads a null-terminated array of strings, so the closing nullptr is
    // required.
    const char* objects[] = {collection.c_str(), nullptr};
    Variant reply = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
                         g_variant_new("(^ao)", objects), "(aoo)");
    const char* prompt = nullptr;
    // The reply holds the objects locked at once and a prompt path. The first is skipped by
    // passing nullptr; a prompt other than "/" means that the service wants the user to confirm,
    // which no test can do.
    g_variant_get(reply.get(), "(@ao&o)", nullptr, &prompt);
    if (std::string(prompt) != "/")
        throw std::runtime_error("locking the test collection asked for a prompt");
}

bool defaultCollectionLocked() {
    const std::string collection = defaultCollectionPath();
    Variant locked = property(collection.c_str(), "org.freedesktop.Secret.Collection", "Locked");
    return g_variant_get_boolean(locked.get());
}

namespace {

// Runs on the monitor's worker thread. Dropping every message keeps GDBus from
// answering them: a monitor that sends anything is thrown off the bus.
GDBusMessage* countRequests(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                            gpointer data) {
    auto* seen = static_cast<UnlockRequestWatch::Seen*>(data);
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        const std::string member = g_dbus_message_get_member(message);
        if (member == "Unlock")
            ++seen->unlocks;
        else if (member == "Ping")
            ++seen->pings;
    }
    // A filter owns the message it is given, so returning null to drop it means releasing it here.
    g_object_unref(message);
    return nullptr;
}

} // namespace

UnlockRequestWatch::UnlockRequestWatch() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // The monitor needs a private connection: after BecomeMonitor it may no longer send, which
    // would break the shared session connection for everything else in the process.
    if (address)
        monitor_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
    g_free(address);
    if (!address || !monitor_) {
        std::string text = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot watch the session bus: " + text);
    }
    // The rules limit the monitor to the two methods the filter counts; the list ends with nullptr
    // as "^as" requires.
    const char* rules[] = {
        "type='method_call',interface='org.freedesktop.Secret.Service',member='Unlock'",
        "type='method_call',interface='org.freedesktop.DBus.Peer',member='Ping'", nullptr};
    Variant reply(g_dbus_connection_call_sync(
        monitor_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.Monitoring", "BecomeMonitor", g_variant_new("(^asu)", rules, 0u),
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error));
    if (!reply) {
        std::string text = error->message;
        g_error_free(error);
        g_object_unref(monitor_);
        throw std::runtime_error("cannot watch the session bus: " + text);
    }
    // The filter gets the address of seen_ and writes to it from the worker thread, so this object
    // must outlive the connection's traffic.
    g_dbus_connection_add_filter(monitor_, countRequests, &seen_, nullptr);
}

UnlockRequestWatch::~UnlockRequestWatch() {
    g_dbus_connection_close_sync(monitor_, nullptr, nullptr);
    g_object_unref(monitor_);
}

int UnlockRequestWatch::requests() {
    // The bus relays one sender's messages in order: once our ping has reached
    // the monitor, so has every request this process sent before it.
    const int before = seen_.pings;
    GError* error = nullptr;
    // The ping has to travel on the shared session connection, since the ordering holds only among
    // messages of one sender.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_error_free(error);
        throw std::runtime_error("no session bus");
    }
    // The reply and any error are ignored: what matters is that the monitor sees the ping, and if
    // it does not, the wait below throws.
    Variant reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    g_object_unref(bus);
    for (int wait = 0; seen_.pings == before; ++wait) {
        // 500 waits of 10 ms give the monitor about five seconds.
        if (wait == 500)
            throw std::runtime_error("the bus monitor saw nothing");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The count runs from the creation of the watch, not from the previous call, so a test
    // compares two results to judge one step.
    return seen_.unlocks;
}

} // namespace tervalane::testing
