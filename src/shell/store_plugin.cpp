// The "store" area: small JSON key-value stores kept as files in the application data folder.
// A page loads a store by its relative path and gets a numeric id for the other commands; changes
// stay in memory until `save` (or at once with the `autoSave` option). Files are replaced
// atomically, and a file that cannot be read (a pipe or a link included) fails the load and is left
// untouched. The program's own files in that folder are no stores.

#include <array>
#include <filesystem>
#include <map>

#include "platform/stored_file.h"
#include "shell/plugin.h"
#include "support/unicode.h"
#include "workspace/own_files.h"

namespace trevalune {
namespace shell {
namespace {

struct StoreOptions {
    Json defaults = Json::object();
    bool auto_save = false;
};

}  // namespace
}  // namespace shell

template <>
struct JsonDecoder<shell::StoreOptions> {
    static Result<shell::StoreOptions> decode(const Json& value) {
        TRY_ASSIGN(RecordFields fields, RecordFields::open(value, "StoreOptions", {"defaults", "autoSave"}));
        shell::StoreOptions options;
        TRY_ASSIGN(std::optional<shell::AnyJson> defaults, fields.optional<shell::AnyJson>("defaults"));
        if (defaults) {
            if (!defaults->value.is_object()) return invalid_type(defaults->value, "a map");
            options.defaults = std::move(defaults->value);
        }
        TRY_ASSIGN(std::optional<bool> auto_save, fields.optional<bool>("autoSave"));
        options.auto_save = auto_save.value_or(false);
        return options;
    }
};

namespace shell {
namespace {

struct Store {
    std::string path;  // as the page named it
    platform::StoredFile file;
    Json entries = Json::object();
    StoreOptions options;
};

// A relative path of ordinary names inside `base`; nothing that climbs out or starts at a root.
Result<std::filesystem::path> store_file(const std::filesystem::path& base, const std::string& path) {
    const std::filesystem::path relative(path);
    bool names_a_file = false;
    bool escapes = path.empty() || relative.has_root_path() || path.find('\0') != std::string::npos;
    for (const auto& part : relative) {
        if (part == "..")
            escapes = true;
        else if (!part.empty() && part != ".")
            names_a_file = true;
    }
    if (escapes || !names_a_file || path.ends_with('/'))
        return Error::of("Store path must name a file inside the application data folder: " +
                         shortened_for_message(path));
    const std::filesystem::path normal = relative.lexically_normal();
    // The program's own files share the folder: a store must never replace one of them.
    if (std::distance(normal.begin(), normal.end()) == 1 && is_own_data_file_name(normal.string()))
        return Error::of("Store path names a file the program keeps for itself: " + shortened_for_message(path));
    return base / normal;
}

Result<Json> read_store_file(const Store& store) {
    store.file.remove_leftover_temporaries();
    auto text = store.file.read();
    if (!text) return Error::of("Failed to load store " + shortened_for_message(store.path) + ": " + text.error_text());
    if (!text->has_value()) return store.options.defaults;
    auto parsed = parse_json_document(**text);
    if (!parsed)
        return Error::of("Failed to load store " + shortened_for_message(store.path) + ": " + parsed.error_text());
    if (!parsed->is_object())
        return Error::of("Failed to load store " + shortened_for_message(store.path) +
                         ": the file does not hold a JSON object");
    return std::move(parsed).value();
}

class StorePlugin final : public Plugin {
public:
    std::string_view area() const override { return "store"; }

    explicit StorePlugin(std::filesystem::path folder) : m_base(std::move(folder)) {}

    Result<void> initialise(PluginHost&) override { return {}; }

    bool handle(std::string_view command, const CommandArgs& args, Responder& responder) override {
        static constexpr std::array<PluginCommand<StorePlugin>, 14> kCommands{{
            {"load", &StorePlugin::load},
            {"get_store", &StorePlugin::get_store},
            {"set", &StorePlugin::set},
            {"get", &StorePlugin::get},
            {"has", &StorePlugin::has},
            {"delete", &StorePlugin::remove},
            {"clear", &StorePlugin::clear},
            {"reset", &StorePlugin::reset},
            {"keys", &StorePlugin::keys},
            {"values", &StorePlugin::values},
            {"entries", &StorePlugin::entries},
            {"length", &StorePlugin::length},
            {"reload", &StorePlugin::reload},
            {"save", &StorePlugin::save},
        }};
        return dispatch_plugin_command(*this, kCommands, command, args, responder);
    }

private:
    // {path, options?} → the store's id; the same id again for a path already loaded.
    void load(const CommandArgs& args, Responder responder) {
        answer_with(std::move(responder), [&]() -> Result<Json> {
            TRY_ASSIGN(std::string path, args.string("path"));
            TRY_ASSIGN(std::optional<StoreOptions> options, args.optional<StoreOptions>("options"));
            TRY_ASSIGN(std::filesystem::path file, store_file(m_base, path));
            if (auto loaded = find_by_file(file)) return Json(*loaded);
            Store store{path, platform::StoredFile(file), Json::object(), std::move(options).value_or(StoreOptions{})};
            TRY_ASSIGN(store.entries, read_store_file(store));
            const std::uint64_t id = m_next_id++;
            m_stores.emplace(id, std::move(store));
            return Json(id);
        }());
    }

    // {path} → the id of the loaded store, or null.
    void get_store(const CommandArgs& args, Responder responder) {
        answer_with(std::move(responder), [&]() -> Result<Json> {
            TRY_ASSIGN(std::string path, args.string("path"));
            TRY_ASSIGN(std::filesystem::path file, store_file(m_base, path));
            const auto loaded = find_by_file(file);
            return loaded ? Json(*loaded) : Json(nullptr);
        }());
    }

    void set(const CommandArgs& args, Responder responder) {
        change(args, std::move(responder), [&](Store& store) -> Result<Json> {
            TRY_ASSIGN(std::string key, args.string("key"));
            TRY_ASSIGN(AnyJson value, args.required<AnyJson>("value"));
            store.entries[key] = std::move(value.value);
            return Json(nullptr);
        });
    }

    // {rid, key} → the value, or null when the key is absent.
    void get(const CommandArgs& args, Responder responder) {
        read(args, std::move(responder), [&](const Store& store) -> Result<Json> {
            TRY_ASSIGN(std::string key, args.string("key"));
            const auto found = store.entries.find(key);
            return found == store.entries.end() ? Json(nullptr) : *found;
        });
    }

    void has(const CommandArgs& args, Responder responder) {
        read(args, std::move(responder), [&](const Store& store) -> Result<Json> {
            TRY_ASSIGN(std::string key, args.string("key"));
            return Json(store.entries.contains(key));
        });
    }

    // {rid, key} → whether there was such a key.
    void remove(const CommandArgs& args, Responder responder) {
        change(args, std::move(responder), [&](Store& store) -> Result<Json> {
            TRY_ASSIGN(std::string key, args.string("key"));
            return Json(store.entries.erase(key) > 0);
        });
    }

    void clear(const CommandArgs& args, Responder responder) {
        change(args, std::move(responder), [](Store& store) -> Result<Json> {
            store.entries = Json::object();
            return Json(nullptr);
        });
    }

    // Back to the defaults the store was loaded with.
    void reset(const CommandArgs& args, Responder responder) {
        change(args, std::move(responder), [](Store& store) -> Result<Json> {
            store.entries = store.options.defaults;
            return Json(nullptr);
        });
    }

    void keys(const CommandArgs& args, Responder responder) {
        read(args, std::move(responder), [](const Store& store) -> Result<Json> {
            Json out = Json::array();
            for (const auto& [key, value] : store.entries.items()) out.push_back(key);
            return out;
        });
    }

    void values(const CommandArgs& args, Responder responder) {
        read(args, std::move(responder), [](const Store& store) -> Result<Json> {
            Json out = Json::array();
            for (const auto& [key, value] : store.entries.items()) out.push_back(value);
            return out;
        });
    }

    // [[key, value], …]
    void entries(const CommandArgs& args, Responder responder) {
        read(args, std::move(responder), [](const Store& store) -> Result<Json> {
            Json out = Json::array();
            for (const auto& [key, value] : store.entries.items()) out.push_back(Json::array({key, value}));
            return out;
        });
    }

    void length(const CommandArgs& args, Responder responder) {
        read(args, std::move(responder), [](const Store& store) -> Result<Json> { return Json(store.entries.size()); });
    }

    // Reads the file again, dropping unsaved changes; a missing file gives the defaults.
    void reload(const CommandArgs& args, Responder responder) {
        answer_with(std::move(responder), [&]() -> Result<Json> {
            TRY_ASSIGN(Store * store, find(args));
            TRY_ASSIGN(store->entries, read_store_file(*store));
            return Json(nullptr);
        }());
    }

    void save(const CommandArgs& args, Responder responder) {
        answer_with(std::move(responder), [&]() -> Result<Json> {
            TRY_ASSIGN(Store * store, find(args));
            TRY(write(*store));
            return Json(nullptr);
        }());
    }

    template <typename Body>
    void read(const CommandArgs& args, Responder responder, Body&& body) {
        answer_with(std::move(responder), [&]() -> Result<Json> {
            TRY_ASSIGN(Store * store, find(args));
            return body(static_cast<const Store&>(*store));
        }());
    }

    // Runs `body` on the store, then saves it when the store saves on every change. A failed save
    // keeps the change in memory.
    template <typename Body>
    void change(const CommandArgs& args, Responder responder, Body&& body) {
        answer_with(std::move(responder), [&]() -> Result<Json> {
            TRY_ASSIGN(Store * store, find(args));
            TRY_ASSIGN(Json result, body(*store));
            if (store->options.auto_save) TRY(write(*store));
            return result;
        }());
    }

    Result<Store*> find(const CommandArgs& args) {
        TRY_ASSIGN(std::uint64_t id, args.required<std::uint64_t>("rid"));
        const auto found = m_stores.find(id);
        if (found == m_stores.end()) return Error::of("No store is loaded with id " + std::to_string(id));
        return &found->second;
    }

    std::optional<std::uint64_t> find_by_file(const std::filesystem::path& file) const {
        for (const auto& [id, store] : m_stores)
            if (store.file.path() == file) return id;
        return std::nullopt;
    }

    static Result<void> write(const Store& store) {
        auto fail = [&](const Error& error) {
            return Error::of("Failed to save store " + shortened_for_message(store.path) + ": " + error.text);
        };
        if (auto written = store.file.replace(to_pretty_json(store.entries)); !written) return fail(written.error());
        return {};
    }

    const std::filesystem::path m_base;
    std::map<std::uint64_t, Store> m_stores;
    std::uint64_t m_next_id = 1;
};

}  // namespace

std::unique_ptr<Plugin> make_store_plugin(std::filesystem::path folder) {
    return std::make_unique<StorePlugin>(std::move(folder));
}

}  // namespace shell
}  // namespace trevalune
