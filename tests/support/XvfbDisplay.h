#pragma once
// A virtual X display of the test's own (Xvfb on a free display number), and a
// stand-in window manager on it: it keeps the EWMH client list of the windows it
// creates and records the map requests and activation messages other clients send.
#include "support/ChildProcess.h"

#include <xcb/xcb.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tdv::test {

class XvfbDisplay {
public:
    static constexpr const char* Program = "/usr/bin/Xvfb";

    XvfbDisplay() {
        if (::access(Program, X_OK) != 0) return;
        // -displayfd writes the display number it took once it accepts clients.
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{Program, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
        if (!server_->waitFor("\n", 1, 30000)) return;
        std::string number = server_->output();
        number.erase(number.find_last_not_of(" \r\n") + 1);
        name_ = ":" + number;
    }
    bool available() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string name_;
};

class FakeWindowManager {
public:
    enum class State { Normal, Iconic, Hidden };
    struct Activation {
        xcb_window_t window;
        std::uint32_t source;
    };

    explicit FakeWindowManager(const std::string& display) {
        int screen = 0;
        c_ = xcb_connect(display.c_str(), &screen);
        if (xcb_connection_has_error(c_)) return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
        root_ = it.data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t* error = xcb_request_check(c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask));
        ok_ = error == nullptr;
        std::free(error);
    }
    ~FakeWindowManager() { xcb_disconnect(c_); }
    FakeWindowManager(const FakeWindowManager&) = delete;
    FakeWindowManager& operator=(const FakeWindowManager&) = delete;

    bool ok() const { return ok_; }

    // A top-level window with the title as _NET_WM_NAME (utf8) or only as WM_NAME, in the given state.
    xcb_window_t addWindow(const std::string& title, State state = State::Normal, bool utf8 = true) {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        if (utf8)
            setText(w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), title);
        else
            setText(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title);
        const std::uint32_t wmState[2] = {state == State::Iconic ? 3u : 1u, XCB_WINDOW_NONE};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("WM_STATE"), atom("WM_STATE"), 32, 2, wmState);
        if (state == State::Hidden) {
            const std::uint32_t hidden[2] = {atom("_NET_WM_STATE_ABOVE"), atom("_NET_WM_STATE_HIDDEN")};
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, hidden);
        }
        clients_.push_back(w);
        publishClientList();
        return w;
    }
    // Destroys the window but leaves it in the client list, as a list read mid-change would.
    void destroyButKeepListed(xcb_window_t w) {
        xcb_destroy_window(c_, w);
        roundTrip();
    }
    void publishClientList() {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                            static_cast<std::uint32_t>(clients_.size()), clients_.data());
        roundTrip();
    }

    // What other clients asked of the window manager since the last call.
    std::vector<xcb_window_t> mapRequests() {
        collect();
        return std::exchange(mapRequests_, {});
    }
    std::vector<Activation> activations() {
        collect();
        return std::exchange(activations_, {});
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }
    void setText(xcb_window_t w, xcb_atom_t name, xcb_atom_t type, const std::string& text) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, name, type, 8, static_cast<std::uint32_t>(text.size()),
                            text.data());
    }
    void roundTrip() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    // The other client waited for the server before it returned, so a round trip of ours
    // brings in every event its requests caused.
    void collect() {
        roundTrip();
        const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            switch (e->response_type & 0x7f) {
                case XCB_MAP_REQUEST:
                    mapRequests_.push_back(reinterpret_cast<xcb_map_request_event_t*>(e)->window);
                    break;
                case XCB_CLIENT_MESSAGE: {
                    auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                    if (m->type == active) activations_.push_back({m->window, m->data.data32[0]});
                    break;
                }
                default: break;
            }
            std::free(e);
        }
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    bool ok_ = false;
    std::vector<xcb_window_t> clients_;
    std::vector<xcb_window_t> mapRequests_;
    std::vector<Activation> activations_;
};

}  // namespace tdv::test
