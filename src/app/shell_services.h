#pragma once
// What the back end uses of the desktop shell. Only src/shell/ implements it over GTK/WebKit;
// tests use a fake.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "support/json.h"

namespace trevalune {

class ShellServices {
public:
    virtual ~ShellServices() = default;

    // Any thread: runs `task` on the window thread, in posting order. Never blocks.
    virtual void post_to_window_thread(std::function<void()> task) = 0;

    // Window thread only: delivers an event to the page's listeners, as data. False when the page
    // has no listener of it (nothing was handed over).
    virtual bool emit_event(std::string_view event, Json payload) = 0;

    // Per-user application data directory; nullopt when it cannot be named (callers use ".").
    virtual std::optional<std::filesystem::path> app_data_dir() const = 0;

    // Any thread: emit from a background thread by way of the window thread.
    void emit_event_from_any_thread(std::string event, Json payload) {
        post_to_window_thread([this, event = std::move(event), payload = std::move(payload)]() mutable {
            emit_event(event, std::move(payload));
        });
    }
};

}  // namespace trevalune
