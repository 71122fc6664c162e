/*
 * Talks to the X server over one xcb connection, opened in the constructor and closed in the
 * destructor. clientWindows() reads the window list from the root window, sends the property
 * requests for the listed windows and then collects the replies in the same order, turning them
 * into titles and a minimised flag. restore() and activate() send one request each and end in
 * finishRequests(), which waits for the server. Without a connection these three return empty or
 * false at once.
 */
#include "platform/X11Windows.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tdv::platform {

namespace {

constexpr std::uint32_t IconicState = 3;           // ICCCM WM_STATE
constexpr std::uint32_t SourceUserAction = 2;      // EWMH: a pager acting for the user
constexpr std::uint32_t MaxClientWindows = 4096;   // more than any desktop lists
constexpr std::uint32_t MaxStateAtoms = 64;

// xcb replies are malloc'ed and owned by the caller, so they are released with free, not delete.
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// Only queues the request; takeProperty collects the answer. The length counts 32-bit units, so 2
// asks for at most 8 bytes.
xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                      std::uint32_t longs) {
    return xcb_get_property(c, 0, window, name, type, 0, longs);
}

// The reply, or null when the request failed (a window that has gone: BadWindow).
Reply<xcb_get_property_reply_t> takeProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, &error));
    // The caller owns the error as well; it stays null when the request succeeded, and freeing
    // null is harmless.
    std::free(error);
    if (reply && reply->type == XCB_ATOM_NONE) reply.reset();  // no such property
    return reply;
}

std::string propertyText(const Reply<xcb_get_property_reply_t>& reply, std::size_t maxBytes) {
    if (!reply || reply->format != 8) return {};
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const std::size_t length = static_cast<std::size_t>(std::max(0, xcb_get_property_value_length(reply.get())));
    std::string text(bytes, std::min(length, maxBytes));
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

// The 32-bit items of a property of the given type.
std::vector<std::uint32_t> propertyWords(const Reply<xcb_get_property_reply_t>& reply, xcb_atom_t type) {
    if (!reply || reply->format != 32 || reply->type != type) return {};
    const auto* words = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    if (length <= 0) return {};
    // The length is in bytes, so 8 bytes give two items.
    return std::vector<std::uint32_t>(words, words + length / 4);
}

}  // namespace

X11Desktop::X11Desktop(const std::string& display) {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    // xcb_connect returns an object even on failure, never null, and that object still has to be
    // disconnected.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem <= 0) {
        xcb_disconnect(c);
        return;
    }
    // connection_ is set last, so a connected object also has its root_ filled in.
    root_ = screens.data->root;
    connection_ = c;
}

X11Desktop::~X11Desktop() {
    if (connection_) xcb_disconnect(connection_);
}

std::uint32_t X11Desktop::atom(const char* name) {
    // The 0 is only_if_exists: a name the server does not know yet gets a new atom, so none
    // results only when the request fails.
    xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
    return reply ? reply->atom : static_cast<std::uint32_t>(XCB_ATOM_NONE);
}

std::vector<DesktopWindow> X11Desktop::clientWindows(std::size_t titleBytes) {
    if (!connection_) return {};
    const xcb_atom_t clientList = atom("_NET_CLIENT_LIST");
    const xcb_atom_t netName = atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    const xcb_atom_t wmState = atom("WM_STATE");
    const xcb_atom_t netState = atom("_NET_WM_STATE");
    const xcb_atom_t hidden = atom("_NET_WM_STATE_HIDDEN");

    const std::vector<std::uint32_t> ids = propertyWords(
        takeProperty(connection_, askProperty(connection_, root_, clientList, XCB_ATOM_WINDOW, MaxClientWindows)),
        XCB_ATOM_WINDOW);
    // Rounds up to whole 32-bit units: titleBytes 10 gives 3 units, or 12 bytes, which
    // propertyText cuts back to 10.
    const auto titleLongs = static_cast<std::uint32_t>((titleBytes + 3) / 4);

    // Every question goes out before the first answer is read: one round trip in all.
    struct Asked {
        xcb_get_property_cookie_t netName, name, wmState, netState;
    };
    std::vector<Asked> asked;
    asked.reserve(ids.size());
    for (std::uint32_t id : ids)
        asked.push_back({askProperty(connection_, id, netName, utf8, titleLongs),
                         askProperty(connection_, id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, titleLongs),
                         askProperty(connection_, id, wmState, wmState, 2),
                         askProperty(connection_, id, netState, XCB_ATOM_ATOM, MaxStateAtoms)});

    std::vector<DesktopWindow> windows;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // All four replies are taken before the loop may skip a window, since an unclaimed reply
        // would stay held in the connection.
        auto utf8Title = takeProperty(connection_, asked[i].netName);
        auto plainTitle = takeProperty(connection_, asked[i].name);
        auto state = takeProperty(connection_, asked[i].wmState);
        auto netStates = takeProperty(connection_, asked[i].netState);
        if (!utf8Title && !plainTitle && !state && !netStates) continue;  // gone, or never a real window

        DesktopWindow w;
        w.id = ids[i];
        w.title = utf8Title ? propertyText(utf8Title, titleBytes) : propertyText(plainTitle, titleBytes);
        // The first word of WM_STATE is the state. A missing property gives an empty list, hence
        // the check before iccm[0] is read.
        const std::vector<std::uint32_t> iccm = propertyWords(state, wmState);
        const std::vector<std::uint32_t> flags = propertyWords(netStates, XCB_ATOM_ATOM);
        w.minimised = (!iccm.empty() && iccm[0] == IconicState) ||
                      std::find(flags.begin(), flags.end(), hidden) != flags.end();
        windows.push_back(std::move(w));
    }
    return windows;
}

bool X11Desktop::restore(DesktopWindowId window) {
    if (!connection_) return false;
    // Mapping an iconic window is the ICCCM request to show it again; a window manager
    // receives it as a map request.
    xcb_map_window(connection_, window);
    return finishRequests();
}

bool X11Desktop::activate(DesktopWindowId window) {
    if (!connection_) return false;
    xcb_client_message_event_t event;
    // The whole event goes to the server, so the data words not set below must be zero.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = SourceUserAction;
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = XCB_WINDOW_NONE;
    // The event goes to the root window with the substructure masks because the window manager
    // listens there; sending it to the window itself would not reach the manager.
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    return finishRequests();
}

// True means the server has processed the requests and the connection still works, not that the
// window manager has acted on them. Waiting for the reply also flushes the queued requests.
bool X11Desktop::finishRequests() {
    // A round trip: once it is answered, the server has handled everything sent before it.
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return focus != nullptr && !xcb_connection_has_error(connection_);
}

}  // namespace tdv::platform
