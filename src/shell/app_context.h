#pragma once
// The application's fixed configuration and contents, handed to the shell at start-up: identity,
// the one window, the page's content security policy, plugin settings, the permission grants, the
// embedded interface and the window icon. All of it is compiled in (tools/embed_manifest.mjs turns
// tools/trevalune.conf.json, capabilities/, the interface build and icons/ into C++); the views
// point at static data and stay valid for the life of the process.

#include <cstdint>
#include <span>
#include <string_view>

namespace trevalune {

struct WindowConfig {
    std::string_view label;  // "main"
    std::string_view url;    // the page, an asset path relative to the origin: "index.html"
    std::string_view title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

struct PackageInfo {
    std::string_view name;
    std::string_view version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

// One embedded asset: its URL path from the origin ("/index.html") and its Brotli-compressed bytes.
struct EmbeddedAsset {
    std::string_view key;
    std::span<const std::uint8_t> brotli;
};

// A perfect-hash table built at compile time: a key lives in slot
// asset_key_hash(key, seed) % slots.size() or nowhere. Empty slots have an empty key.
struct AssetTable {
    std::uint64_t seed = 0;
    std::span<const EmbeddedAsset> slots;
};

// The hash sources ("'sha256-…'") of one HTML document's inline scripts.
struct DocumentScriptHashes {
    std::string_view key;
    std::span<const std::string_view> inline_scripts;
};

struct SecurityConfig {
    std::string_view content_security_policy;         // the base policy, directives in order
    std::span<const std::string_view> script_hashes;  // one per embedded script asset
    std::span<const DocumentScriptHashes> documents;  // per HTML document
};

// Plugin and core commands granted to the page, by wire name ("plugin:dialog|open"), sorted by
// byte order; granted to windows whose label matches one of `windows`, and only to pages of the
// application's own origin when `local_only`.
struct GrantTable {
    std::span<const std::string_view> windows;
    bool local_only = true;
    std::span<const std::string_view> commands;
};

// Raw 8-bit RGBA, rows top to bottom.
struct WindowIcon {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba;
};

struct AppContext {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;  // names the per-user application data directory
    PackageInfo package;
    WindowConfig window;              // exactly one window, "main"
    bool shell_open_enabled = false;  // the opener plugin's "open" setting
    SecurityConfig security;
    AssetTable assets;
    GrantTable grants;
    WindowIcon icon;
};

// The context as the build generated it; defined in the generated embedded_manifest.cpp. Pure:
// builds the context and has no other effect. Start-up calls it once, on its own 8 MiB thread.
AppContext embedded_app_context();
// Its identifier alone, for start-up before the context is built (same file).
std::string_view embedded_app_identifier();

}  // namespace trevalune
