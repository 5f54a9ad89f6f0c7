// A program that takes drops by X direct save, for tests on Xvfb. It shows a
// small window that accepts drags, drags with XTest from a point of another
// window onto itself, and on the drop asks for the item to be saved in the
// folder it was given, the way a file manager does. It prints what it saw
// and the source's answer, then exits.
//
//   direct-save-target X Y FOLDER_URI
//
// X, Y: where the drag starts, in screen coordinates. FOLDER_URI: the URI the
// item's name is appended to, escaped, after a "/".
// Output: "name NAME" and "answer C"; exit 0 after an answer, else non-zero.

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

// The window covers 1050 to 1200 across and 800 to 950 down, so the screen must reach at least
// that far for the drag to end on it.
constexpr int left = 1050, top = 800, size = 150;

// main sets these three before it calls any helper below that uses them.
xcb_connection_t* x;
xcb_screen_t* screen;
xcb_window_t window;

// xcb hands out replies and events from malloc, so they are released with free and not with
// delete. A null reply is fine: unique_ptr skips the deleter for it.
template <typename Reply> std::unique_ptr<Reply, decltype(&std::free)> owned(Reply* reply) {
    return {reply, &std::free};
}

// The false asks the server to create a name it does not know yet. Each call waits for its reply,
// and a failed one gives XCB_ATOM_NONE.
xcb_atom_t atom(const char* name) {
    const auto reply = owned(xcb_intern_atom_reply(
        x, xcb_intern_atom(x, false, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Only 8-bit data is taken as text; a missing property or another format gives an empty string.
// The length is counted in four-byte units, so up to 4,096 bytes are read, and the property stays
// in place.
std::string property(xcb_window_t owner, xcb_atom_t name) {
    const auto reply = owned(xcb_get_property_reply(
        x, xcb_get_property(x, false, owner, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
    if (!reply || reply->format != 8)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

void send(xcb_window_t to, xcb_atom_t type, std::uint32_t a, std::uint32_t b, std::uint32_t c,
          std::uint32_t d, std::uint32_t e) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = to;
    message.type = type;
    message.data.data32[0] = a;
    message.data.data32[1] = b;
    message.data.data32[2] = c;
    message.data.data32[3] = d;
    message.data.data32[4] = e;
    // With an empty event mask the event goes to the client that created the window, which is how
    // drag-and-drop messages are addressed.
    xcb_send_event(x, false, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(x);
}

// For a motion, detail 0 means absolute coordinates; for a button, detail is the button's number
// and the position plays no part.
void fake(std::uint8_t type, std::uint8_t detail, int atX = 0, int atY = 0) {
    xcb_test_fake_input(x, type, detail, XCB_CURRENT_TIME, screen->root,
                        static_cast<std::int16_t>(atX), static_cast<std::int16_t>(atY), 0);
    xcb_flush(x);
}

std::string escaped(const std::string& name) {
    std::string text;
    // The bytes are read as unsigned because isalnum and the two-digit format need values from 0
    // to 255. "a b.txt" becomes "a%20b.txt", and a "/" in the name becomes "%2F" and so cannot add
    // a folder level.
    for (unsigned char c : name) {
        if (std::isalnum(c) || std::strchr("-._~", c)) {
            text.push_back(static_cast<char>(c));
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            text += escape;
        }
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: direct-save-target X Y FOLDER_URI\n");
        return 64;
    }
    const int fromX = std::atoi(argv[1]), fromY = std::atoi(argv[2]);
    const std::string folder = argv[3];
    // The loop below has no deadline of its own once the button is released; the alarm ends the
    // program if the source never answers.
    alarm(30);

    x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x))
        return 69;
    screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    window = xcb_generate_id(x);
    // The values must follow the order of the mask's bits: back pixel, override-redirect, event
    // mask. Override-redirect keeps a window manager from moving or framing the window, so the
    // fixed coordinates hold.
    const std::uint32_t values[] = {
        screen->white_pixel, 1, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, left, top, size, size, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const std::uint32_t version = 5;
    // Drag sources look for this property before they speak to a window, so it is set before the
    // window is mapped.
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, atom("XdndAware"), XCB_ATOM_ATOM, 32, 1,
                        &version);
    xcb_map_window(x, window);
    xcb_flush(x);

    const xcb_atom_t enter = atom("XdndEnter"), position = atom("XdndPosition"),
                     status = atom("XdndStatus"), drop = atom("XdndDrop"),
                     finished = atom("XdndFinished"), copy = atom("XdndActionCopy"),
                     typeList = atom("XdndTypeList"), selection = atom("XdndSelection"),
                     directSave = atom("XdndDirectSave0"), text = atom("text/plain");

    xcb_window_t source = XCB_WINDOW_NONE;
    bool offered = false, positioned = false, released = false;
    std::string name;
    // The drag: press on the row, leave it slowly, then cross to this window.
    int step = 0;
    // Forty moves at 40 ms make the crossing last about 1.6 seconds.
    const int steps = 40;
    const int toX = left + size / 2, toY = top + size / 2;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        if (!released && std::chrono::steady_clock::now() >= next) {
            // The next time is counted from the last planned one, not from now, so a late round is
            // caught up and the pace holds.
            next += std::chrono::milliseconds(40);
            if (step == 0) {
                fake(XCB_MOTION_NOTIFY, 0, fromX, fromY);
                fake(XCB_BUTTON_PRESS, 1);
            } else if (step <= steps) {
                // Multiplying before dividing keeps the integer steps even: from 100 to 1125, step
                // 1 gives 125 and step 40 exactly 1125.
                fake(XCB_MOTION_NOTIFY, 0, fromX + (toX - fromX) * step / steps,
                     fromY + (toY - fromY) * step / steps);
            } else if (positioned) {
                fake(XCB_BUTTON_RELEASE, 1);
                released = true;
            } else if (step > steps + 250) {
                std::fprintf(stderr, "the drag never reached this window\n");
                fake(XCB_BUTTON_RELEASE, 1);
                return 1;
            } else {
                // A busy source may have taken every move before its drag
                // began: it speaks to a window only once the pointer moves.
                fake(XCB_MOTION_NOTIFY, 0, toX + step % 2, toY);
            }
            ++step;
        }
        // Polling does not block, because the same loop has to keep the pointer moving while no
        // events arrive.
        const auto event = owned(xcb_poll_for_event(x));
        if (!event) {
            if (xcb_connection_has_error(x))
                return 69;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        // The top bit marks events sent by another client, as the source's messages are; without
        // the mask they would match no kind.
        const std::uint8_t kind = event->response_type & 0x7f;
        if (kind == XCB_SELECTION_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
            // Property None means the source refused the conversion. Otherwise its answer now
            // stands on this window under the same atom that was requested.
            const std::string answer =
                notify->property == XCB_ATOM_NONE ? "" : property(window, directSave);
            std::printf("answer %s\n", answer.c_str());
            // Only "S" is reported back as an accepted copy, while the exit code is 0 for any
            // answer of one character.
            send(source, finished, window, answer == "S" ? 1 : 0, answer == "S" ? copy : 0, 0, 0);
            std::fflush(stdout);
            xcb_disconnect(x);
            return answer.size() == 1 ? 0 : 1;
        }
        if (kind != XCB_CLIENT_MESSAGE)
            continue;
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
        const std::uint32_t* data = message->data.data32;
        if (message->type == enter) {
            source = data[0];
            // An enter message carries up to three types in words 2 to 4. Bit 0 of word 1 says
            // there are more, and the full list is then read from the source's window.
            offered = data[2] == directSave || data[3] == directSave || data[4] == directSave;
            if (data[1] & 1) {
                const auto reply = owned(xcb_get_property_reply(
                    x, xcb_get_property(x, false, source, typeList, XCB_ATOM_ATOM, 0, 256),
                    nullptr));
                const auto* types =
                    reply ? static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()))
                          : nullptr;
                // The length is in bytes and an atom takes four. The loop is skipped when no reply
                // came.
                for (int i = 0; types && i < xcb_get_property_value_length(reply.get()) / 4; ++i)
                    offered = offered || types[i] == directSave;
            }
        } else if (message->type == position) {
            positioned = true;
            // Word 1 says whether a drop would be accepted. The two zeros are an empty rectangle,
            // so no area is named in which the source could stop sending positions.
            send(source, status, window, offered ? 1 : 0, 0, 0, offered ? copy : 0);
        } else if (message->type == drop) {
            // The source keeps the suggested file name in this property on its own window. The
            // same property takes the full URI back.
            name = property(source, directSave);
            std::printf("name %s\n", name.c_str());
            std::fflush(stdout);
            if (!offered || name.empty()) {
                std::fprintf(stderr, "no direct save offered\n");
                return 1;
            }
            const std::string uri = folder + "/" + escaped(name);
            xcb_change_property(x, XCB_PROP_MODE_REPLACE, source, directSave, text, 8,
                                static_cast<std::uint32_t>(uri.size()), uri.data());
            // The URI has to be in place before this request, because the source reads it when
            // asked to convert. data[2] is the drop's timestamp, and the answer arrives as the
            // selection notify handled above.
            xcb_convert_selection(x, window, selection, directSave, directSave, data[2]);
            xcb_flush(x);
        }
    }
}
