/*
 * Reads, stores and deletes secrets through libsecret's blocking calls. Each of the three public
 * functions first calls connect() and returns its status if there is no service. It then builds an
 * attribute table from the service and account names and makes one libsecret call with it. A
 * GError from any of these calls goes through statusOf, so callers see only KeyringStatus. No
 * connection or item is kept here between calls, and what libsecret hands over is held in a
 * unique_ptr whose deleter releases it on every return path.
 */
#include "platform/Keyring.h"

#include <libsecret/secret.h>
#include <memory>

namespace tervalane::platform {

namespace {

// The schema name is matched too, so we only ever see our own items, even when
// another program stores items with the same two attribute names.
const SecretSchema itemSchema = {"com.halvexsw.Tervalane.Secret",
                                 SECRET_SCHEMA_NONE,
                                 {
                                     {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 },
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};

// A unique_ptr skips its deleter when it holds null, so this and the deleters below need no null
// check, and an Error made from an unset GError pointer is simply empty.
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Service = std::unique_ptr<SecretService, ObjectUnref>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

// Frees the list nodes and also drops the reference held on each item; freeing the nodes alone
// would leak the items.
struct ItemListFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

// The one place where libsecret, GDBus and GIO failures become our statuses.
KeyringStatus statusOf(const GError& error) {
    // Error codes are small numbers that repeat from one domain to another, so the domain is
    // compared before the code in each test here.
    if (error.domain == SECRET_ERROR && error.code == SECRET_ERROR_IS_LOCKED)
        return KeyringStatus::needsUser;
    if (error.domain == G_IO_ERROR && error.code == G_IO_ERROR_CANCELLED)
        return KeyringStatus::needsUser; // a dismissed prompt
    if (error.domain == G_DBUS_ERROR) {
        switch (error.code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
            return KeyringStatus::unavailable;
        case G_DBUS_ERROR_ACCESS_DENIED:
        case G_DBUS_ERROR_AUTH_FAILED:
            return KeyringStatus::denied;
        // Other bus errors, such as a reply that timed out, say nothing certain about whether a
        // service exists, so they end as `failed` below.
        default:
            break;
        }
    }
    return KeyringStatus::failed;
}

// The status is `ok` exactly when service is set, so callers test the pointer and pass the status
// on when it is null.
struct Connection {
    Service service;
    KeyringStatus status;
};

// Failing to reach the service at all (no bus address, a bus that is gone,
// nothing owning the name) means there is no keyring to use.
Connection connect() {
    GError* raw = nullptr;
    Service service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    // Wrapped only after the call, because the call is what fills raw; the same order is kept
    // around each libsecret call below.
    Error error(raw);
    if (service)
        return {std::move(service), KeyringStatus::ok};
    // Only the vague `failed` is turned into `unavailable`. For example, a G_IO_ERROR other than a
    // cancellation comes out of statusOf as `failed` and is reported as `unavailable`, while an
    // access refusal stays `denied`.
    KeyringStatus status = error ? statusOf(*error) : KeyringStatus::failed;
    if (status == KeyringStatus::failed)
        status = KeyringStatus::unavailable;
    return {nullptr, status};
}

// The table borrows the strings; they outlive every call below.
Attributes attributesFor(const std::string& service, const std::string& account) {
    // Made without destroy functions, so unreferencing the table leaves the keys and values alone.
    // That is why the const_casts do no harm: the strings are only read.
    Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"),
                        const_cast<char*>(service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"),
                        const_cast<char*>(account.c_str()));
    return table;
}

} // namespace

KeyringSecret keyringRead(const std::string& service, const std::string& account,
                          KeyringInteraction interaction) {
    Connection connection = connect();
    if (!connection.service)
        return {connection.status, {}};

    // Searching, not secret_service_lookup: lookup always tries to unlock, and
    // a failed unlock there looks exactly like a missing item.
    int flags = SECRET_SEARCH_LOAD_SECRETS;
    // Without this flag a locked item is still found, but comes back locked and without its
    // secret, which the check further down reports as `needsUser`.
    if (interaction == KeyringInteraction::allowed)
        flags |= SECRET_SEARCH_UNLOCK;
    GError* raw = nullptr;
    // SECRET_SEARCH_ALL is not set, so at most the first match is returned. The temporary
    // attribute table lives until the end of this full statement, which covers the whole blocking
    // call.
    ItemList items(secret_service_search_sync(
        connection.service.get(), &itemSchema, attributesFor(service, account).get(),
        static_cast<SecretSearchFlags>(flags), nullptr, &raw));
    Error error(raw);
    if (error)
        return {statusOf(*error), {}};
    // GLib represents an empty list as a null pointer, so no items and no error means that nothing
    // matched.
    if (!items)
        return {KeyringStatus::notFound, {}};

    auto* item = static_cast<SecretItem*>(items->data);
    // Tested before the secret is fetched: a locked item has no secret loaded, and would otherwise
    // be reported as `failed` instead of `needsUser`.
    if (secret_item_get_locked(item))
        return {KeyringStatus::needsUser, {}};
    Value value(secret_item_get_secret(item));
    if (!value)
        return {KeyringStatus::failed, {}};
    // The length comes from the value itself, not from a terminator, so secrets containing zero
    // bytes are returned whole. The bytes belong to value, so they are copied into the vector
    // before value is released.
    gsize length = 0;
    const auto* data =
        reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &length));
    return {KeyringStatus::ok, std::vector<std::uint8_t>(data, data + length)};
}

// Whether the collection new items go to can be written without the user.
KeyringStatus defaultCollectionOpen(SecretService* service) {
    GError* raw = nullptr;
    std::unique_ptr<SecretCollection, ObjectUnref> collection(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
    Error error(raw);
    if (error)
        return statusOf(*error);
    // A null collection without an error means that no collection has the default alias. Storing
    // would then have to create one, which needs the user just as a locked one does.
    if (!collection || secret_collection_get_locked(collection.get()))
        return KeyringStatus::needsUser;
    return KeyringStatus::ok;
}

KeyringStatus keyringWrite(const std::string& service, const std::string& account,
                           std::span<const std::uint8_t> secret, KeyringInteraction interaction) {
    Connection connection = connect();
    if (!connection.service)
        return connection.status;
    // The store call takes no flag to forbid prompts, so the collection is checked beforehand.
    // With `allowed` the check is skipped and the service may prompt during the store.
    if (interaction == KeyringInteraction::forbidden) {
        const KeyringStatus open = defaultCollectionOpen(connection.service.get());
        if (open != KeyringStatus::ok)
            return open;
    }

    // The length is passed explicitly, so the secret may hold zero bytes and needs no terminator.
    // libsecret makes its own copy, and value releases that copy on return.
    Value value(secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                 static_cast<gssize>(secret.size()), "application/octet-stream"));
    const std::string label = "Tervalane " + service + " " + account;
    GError* raw = nullptr;
    // Replaces an item with the same attributes in the default collection.
    gboolean stored = secret_service_store_sync(
        connection.service.get(), &itemSchema, attributesFor(service, account).get(),
        SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw);
    Error error(raw);
    if (error)
        return statusOf(*error);
    return stored ? KeyringStatus::ok : KeyringStatus::failed;
}

KeyringStatus keyringDelete(const std::string& service, const std::string& account) {
    Connection connection = connect();
    if (!connection.service)
        return connection.status;

    GError* raw = nullptr;
    // False without an error means there was nothing to delete.
    secret_service_clear_sync(connection.service.get(), &itemSchema,
                              attributesFor(service, account).get(), nullptr, &raw);
    // Only the error decides the result, since the call's own return value cannot tell a missing
    // item from a failure.
    Error error(raw);
    return error ? statusOf(*error) : KeyringStatus::ok;
}

} // namespace tervalane::platform
