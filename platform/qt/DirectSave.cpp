/*
 * Passes a file name and a URI back and forth through one property on the window behind the
 * current drag. offer writes the name there, and requestedUri later reads the same property. Each
 * call looks up the connection, the window and the atoms afresh and caches nothing, so it follows
 * whichever window owns the drag's selection at that moment. A missing connection, window or atom
 * ends the call with false or no value.
 */
#include "platform/qt/DirectSave.h"

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <xcb/xcb.h>

namespace tervalane::directSave {

namespace {

// A URI longer than this is not read at all: it cannot be a sound one.
constexpr std::uint32_t mostUriBytes = 4096;

template <typename Reply> using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

// xcb allocates replies with malloc and leaves them to the caller, so they are released with free,
// not delete. A null reply, which is how a failed request shows, is held without the deleter ever
// running.
template <typename Reply> ReplyPointer<Reply> owned(Reply* reply) {
    return ReplyPointer<Reply>(reply, &std::free);
}

// The connection is borrowed from Qt, which goes on using it: it must not be closed here.
xcb_connection_t* connection() {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Waits for the server's answer. Passing false lets the server create an atom for a name it does
// not know yet, so XCB_ATOM_NONE here means that the request failed.
xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
    const auto reply = owned(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, false, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The window Qt's drag speaks from: it owns the drag's selection from the
// start of the drag until the next one.
xcb_window_t dragWindow(xcb_connection_t* connection) {
    const xcb_atom_t selection = atom(connection, "XdndSelection");
    if (selection == XCB_ATOM_NONE)
        return XCB_WINDOW_NONE;
    const auto reply = owned(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr));
    return reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
}

} // namespace

bool available() {
    return connection() != nullptr;
}

bool offer(const std::string& name) {
    xcb_connection_t* x = connection();
    if (!x || name.size() > mostUriBytes)
        return false;
    const xcb_window_t window = dragWindow(x);
    const xcb_atom_t property = atom(x, format);
    const xcb_atom_t text = atom(x, "text/plain");
    if (window == XCB_WINDOW_NONE || property == XCB_ATOM_NONE || text == XCB_ATOM_NONE)
        return false;
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, property, text, 8,
                        static_cast<std::uint32_t>(name.size()), name.data());
    // A property change has no reply to wait for, so without the flush it could stay in xcb's
    // output buffer while the receiving program already looks for the name.
    xcb_flush(x);
    return true;
}

// Until the receiving program overwrites the property, this returns the name that offer put there.
std::optional<std::string> requestedUri() {
    xcb_connection_t* x = connection();
    if (!x)
        return std::nullopt;
    const xcb_window_t window = dragWindow(x);
    const xcb_atom_t property = atom(x, format);
    if (window == XCB_WINDOW_NONE || property == XCB_ATOM_NONE)
        return std::nullopt;
    // Lengths are counted in 32-bit units.
    const auto reply = owned(
        xcb_get_property_reply(x,
                               xcb_get_property(x, false, window, property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, mostUriBytes / 4),
                               nullptr));
    // A missing property has type XCB_ATOM_NONE. The request covers 4096 / 4 = 1024 units, so a
    // value of 4097 bytes leaves bytes_after at 1 and is refused rather than returned cut short.
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8 || reply->bytes_after != 0)
        return std::nullopt;
    const auto* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
    // The value has no terminating zero, so its length must be given.
    return std::string(value, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

} // namespace tervalane::directSave
