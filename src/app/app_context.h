#pragma once
// The application's fixed configuration and contents, handed to the shell at start-up.

#include <string>

namespace trevalune {

struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";
    std::string title;
    int width = 1400;
    int height = 900;
    int min_width = 960;
    int min_height = 600;
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;  // names the per-user application data directory
    WindowConfig window;     // exactly one window, "main"
    bool shell_open_enabled = true;  // the opener plugin's "open" setting
};

// Pure: builds the context and has no other effect. Called once, on its own 8 MiB thread.
AppContext build_app_context();

}  // namespace trevalune
