/*
 * Loads the agent's YAML settings into a record, changes the byok part and writes the whole record
 * back. A save holds one lock while read_v4_config builds the V4Config, the byok fields are set,
 * write_v4_config renders the text and the file is replaced. read_v4_config returns no error of
 * its own: it falls back to the defaults and gives the reason, which tells the save to keep the
 * old file aside first. Unrecognised keys travel in the other_keys lists, so the parsing and
 * writing sides must agree on which keys are known.
 */
#include "cli/provider_config.h"

#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <mutex>
#include <set>

#include "platform/file_mode.h"
#include "platform/file_status.h"
#include "platform/own_process.h"
#include "platform/stored_file.h"
#include "platform/user_folders.h"
#include "runtime/runtime_files.h"
#include "support/service_hosts.h"
#include "support/unicode.h"

namespace trevalune::cli {
namespace fs = std::filesystem;

namespace {

// The agent's own built-in endpoints, written when the file names none.
constexpr std::string_view kCloudBaseUrl = kDefaultGatewayUrl;
constexpr const char* kCloudModel = "corventis-cloud-v4";
constexpr const char* kLocalBaseUrl = "https://edge.corventis.io/v1/inference-edge";
constexpr const char* kLocalModel = "corventis-local-v3";

Error invalid_type(std::string_view key, std::string_view expected) {
    return Error::of("invalid type for `" + std::string(key) + "`, expected " + std::string(expected));
}

// Any scalar is a string's text; `key:` alone is the empty string.
Result<std::string> string_field(std::string_view key, const YamlNode& value) {
    // Quoted or plain makes no difference here, so a model written as 12 is read as the text "12";
    // a nested mapping is refused.
    if (value.kind != YamlNode::Kind::scalar) return invalid_type(key, "a string");
    return value.text;
}

// A plain YAML integer: decimal with an optional sign, or 0x / 0o digits.
Result<std::int64_t> integer_field(std::string_view key, const YamlNode& value) {
    // A quoted "1" is text in YAML, so it is refused even though its digits would parse.
    if (value.kind != YamlNode::Kind::scalar || !value.plain) return invalid_type(key, "an integer");
    std::string_view text = value.text;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.starts_with("0x"))
        base = 16;
    else if (text.starts_with("0o"))
        base = 8;
    // The sign went first, so "-0x10" arrives here as "0x10", loses its prefix and is read as "10"
    // in base 16, giving -16.
    if (base != 10) text.remove_prefix(2);
    // Unsigned, for two reasons: the magnitude of INT64_MIN does not fit a signed value, and
    // from_chars then takes no sign of its own, so "+-5" fails. A leftover tail, as in "12a", is
    // caught by comparing `end`, and a bare "0x" by the empty check.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return invalid_type(key, "an integer");
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
    // The negative side reaches one further: -9223372036854775808 is accepted, while the same
    // digits without the sign are refused.
    if (magnitude > kMax + (negative ? 1 : 0)) return invalid_type(key, "an integer");
    // INT64_MIN is returned by name because its magnitude, 2^63, has no positive signed
    // counterpart to negate.
    if (negative) return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

// The entries of a nested mapping; `key:` alone is an empty one, any other scalar an error.
Result<const std::vector<YamlEntry>*> mapping_field(std::string_view key, const YamlNode& value) {
    // Static, so that the pointer handed out for an empty field stays valid. In the other case the
    // pointer leads into `value` and lasts only as long as that node does.
    static const std::vector<YamlEntry> kNone;
    if (value.is_empty_plain()) return &kNone;
    if (value.kind != YamlNode::Kind::mapping) return invalid_type(key, "a mapping");
    return &value.entries;
}

// Called before any entry of a mapping is stored, since otherwise a later duplicate would silently
// replace the earlier value. The set holds views into the entries' keys, so the entries must not
// change during the loop.
Result<void> reject_duplicates(const std::vector<YamlEntry>& entries) {
    std::set<std::string_view> seen;
    for (const auto& entry : entries)
        if (!seen.insert(entry.key).second)
            return Error::of("duplicate field `" + shortened_for_message(entry.key) + "`");
    return {};
}

// The string fields of a nested mapping, each into its place; the keys it does not name are
// returned with their values.
Result<OtherKeys> read_string_fields(std::string_view key, const YamlNode& value,
                                     std::initializer_list<std::pair<std::string_view, std::string*>> fields) {
    TRY_ASSIGN(const auto* entries, mapping_field(key, value));
    TRY(reject_duplicates(*entries));
    OtherKeys other;
    for (const auto& [name, item] : *entries) {
        bool known = false;
        for (const auto& [field, target] : fields) {
            if (name != field) continue;
            TRY_ASSIGN(*target, string_field(name, item));
            known = true;
        }
        // Kept in file order, so that mapping_of can append them in the same order on a save.
        if (!known) other.push_back({name, item});
    }
    return other;
}

// Starts from empty strings, so a field left out of a section that is present reads as empty; the
// built-in endpoints apply when the whole section is absent.
Result<ProviderDefaults> read_provider(std::string_view key, const YamlNode& value) {
    ProviderDefaults provider;
    TRY_ASSIGN(provider.other_keys,
               read_string_fields(key, value, {{"base_url", &provider.base_url}, {"model", &provider.model}}));
    return provider;
}

Result<ByokConfig> read_byok(const YamlNode& value) {
    ByokConfig byok;
    TRY_ASSIGN(byok.other_keys,
               read_string_fields("byok", value,
                                  {{"api_key", &byok.api_key}, {"base_url", &byok.base_url}, {"model", &byok.model}}));
    return byok;
}

// Marked as not plain, so that a key or model made up of digits is still text when the file is
// read again.
YamlNode quoted(const std::string& text) { return YamlNode::scalar(text, false); }

// `known` and `other` must share no key, or reject_duplicates would refuse the saved file on the
// next read. This holds because the readers put a key into other_keys only when no known field
// matched, so a new field has to be added to its reader and to its writer together.
YamlNode mapping_of(std::vector<YamlEntry> known, const OtherKeys& other) {
    YamlNode node = YamlNode::mapping();
    node.entries = std::move(known);
    node.entries.insert(node.entries.end(), other.begin(), other.end());
    return node;
}

YamlNode provider_node(const ProviderDefaults& provider) {
    return mapping_of({{"base_url", quoted(provider.base_url)}, {"model", quoted(provider.model)}},
                      provider.other_keys);
}

// Saves of this process one at a time: they share one temporary file name.
std::mutex& save_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The file with its own temporary name ".config.{pid}.yaml.tmp", written 0600 (it holds a key),
// and the texts of its save steps.
platform::StoredFile config_file(const fs::path& path) {
    platform::StoredFile file(path);
    file.temporary_name(".config.", ".yaml.tmp")
        .permissions(0600)
        .failure_prefixes({.create = "Failed to create temp config file: ",
                           .write = "Failed to write temp config file: ",
                           .commit = "Failed to save config file: "});
    return file;
}

// The folder of the file, created 0700 with its missing ancestors; an existing one open to others
// is closed to them, since the file in it holds a key.
Result<void> prepare_config_folder(const fs::path& folder) {
    if (auto made = runtime::make_private_directories(folder); !made)
        return Error::of("Failed to create config directory: " + made.error_text());
    // Only a folder owned by this user is touched. The mask keeps the owner's bits as they are and
    // drops the rest: 0755 becomes 0700. A failed change is ignored and does not stop the save.
    const auto info = platform::status_of(folder);
    if (info && info->st_uid == platform::effective_user_id() && (info->st_mode & 077) != 0)
        (void)platform::change_mode(folder, info->st_mode & 0700);
    return {};
}

}  // namespace

// The version, default agent and provider come from the member initialisers, and byok stays empty:
// no key, address or model is assumed for the user.
V4Config V4Config::defaults() {
    V4Config config;
    config.cloud = {std::string(kCloudBaseUrl), kCloudModel, {}};
    config.v3_local = {kLocalBaseUrl, kLocalModel, {}};
    return config;
}

Json to_json(const ByokStatus& status) {
    Json json = Json::object();
    json["hasApiKey"] = status.has_api_key;
    json["baseUrl"] = status.base_url;
    json["model"] = status.model;
    json["configPath"] = status.config_path;
    return json;
}

Result<fs::path> v4_config_path() {
    const auto home = platform::home_directory();
    if (!home) return Error::of("Could not resolve home directory");
    return *home / ".config" / "corventis" / "config.yaml";
}

Result<V4Config> parse_v4_config(std::string_view text) {
    TRY_ASSIGN(const std::optional<YamlNode> document, parse_yaml_document(text));
    if (!document || document->kind != YamlNode::Kind::mapping) return Error::of("the file holds no mapping");
    TRY(reject_duplicates(document->entries));
    // Beginning with the defaults lets a top-level key that the file omits keep its default value.
    V4Config config = V4Config::defaults();
    for (const auto& [key, value] : document->entries) {
        if (key == "version") {
            TRY_ASSIGN(config.version, integer_field(key, value));
        } else if (key == "default_agent") {
            TRY_ASSIGN(config.default_agent, string_field(key, value));
        } else if (key == "default_v4_provider") {
            TRY_ASSIGN(config.default_v4_provider, string_field(key, value));
        } else if (key == "cloud") {
            TRY_ASSIGN(config.cloud, read_provider(key, value));
        } else if (key == "v3_local") {
            TRY_ASSIGN(config.v3_local, read_provider(key, value));
        } else if (key == "byok") {
            TRY_ASSIGN(config.byok, read_byok(value));
        } else {
            config.other_keys.push_back({key, value});
        }
    }
    return config;
}

// Separates two kinds of fallback. A missing or blank file gives the defaults with no reason, so a
// save simply writes over it; a read error, bad UTF-8 or a parse error also sets `unusable`, which
// makes the save keep the old file.
V4ConfigRead read_v4_config(const fs::path& path) {
    auto read = config_file(path).read();
    if (!read) return {V4Config::defaults(), read.error_text()};
    if (!read->has_value()) return {V4Config::defaults(), std::nullopt};
    const std::string& text = **read;
    if (!is_valid_utf8(text)) return {V4Config::defaults(), "stream did not contain valid UTF-8"};
    if (trim_white_space(text).empty()) return {V4Config::defaults(), std::nullopt};
    auto parsed = parse_v4_config(text);
    if (!parsed) return {V4Config::defaults(), parsed.error_text()};
    return {std::move(parsed).value(), std::nullopt};
}

// Known keys come out in this fixed order whatever order the file had, followed by the others. The
// version is the one plain scalar written here, because integer_field refuses a quoted one.
std::string write_v4_config(const V4Config& config) {
    const YamlNode root = mapping_of(
        {
            {"version", YamlNode::scalar(std::to_string(config.version), true)},
            {"default_agent", quoted(config.default_agent)},
            {"default_v4_provider", quoted(config.default_v4_provider)},
            {"cloud", provider_node(config.cloud)},
            {"v3_local", provider_node(config.v3_local)},
            {"byok", mapping_of({{"api_key", quoted(config.byok.api_key)},
                                 {"base_url", quoted(config.byok.base_url)},
                                 {"model", quoted(config.byok.model)}},
                                config.byok.other_keys)},
        },
        config.other_keys);
    return write_yaml_document(root);
}

ByokStatus to_status(const fs::path& path, const V4Config& config) {
    // A stored key of nothing but white space counts as no key.
    return ByokStatus{!trim_white_space(config.byok.api_key).empty(), config.byok.base_url, config.byok.model,
                      utf8_lossy(path.string())};
}

Result<ByokStatus> byok_status() {
    TRY_ASSIGN(const fs::path path, v4_config_path());
    // The reason for an unusable file is dropped here, so such a file is reported as the defaults,
    // without a key.
    return to_status(path, read_v4_config(path).config);
}

Result<ByokSave> save_byok_config(const std::optional<std::string>& api_key, std::string_view base_url,
                                  std::string_view model, bool clear_api_key) {
    // Measured after trimming, as the key is stored trimmed, and skipped when clearing, since the
    // given key is then ignored.
    if (!clear_api_key && api_key && trim_white_space(*api_key).size() > kMaxApiKeyBytes)
        return Error::of(std::string(kApiKeyTooLongText));
    // Held until the function returns: were it released between the read and the replace, two
    // saves could start from the same record and the later one would undo the earlier.
    const std::lock_guard hold(save_mutex());
    TRY_ASSIGN(const fs::path path, v4_config_path());
    V4ConfigRead read = read_v4_config(path);
    V4Config& config = read.config;
    // Clearing wins over a key given in the same call. An absent or blank key leaves the stored
    // one alone, so the address and model can change without the key being entered again.
    if (clear_api_key)
        config.byok.api_key.clear();
    else if (api_key && !trim_white_space(*api_key).empty())
        config.byok.api_key = std::string(trim_white_space(*api_key));
    config.byok.base_url = std::string(trim_white_space(base_url));
    config.byok.model = std::string(trim_white_space(model));

    if (!path.has_parent_path()) return Error::of("Invalid config path");
    TRY(prepare_config_folder(path.parent_path()));
    const std::string text = write_v4_config(config);

    ByokSave saved{to_status(path, config), std::nullopt};
    if (read.unusable) {
        // The outside agent's file: what this program cannot read is kept, not replaced.
        // A folder at the name is left where it is (the rename below then fails on it).
        std::error_code ignored;
        // Looks at the name itself rather than at a link's target, so a dangling link is kept
        // aside too. If the lookup fails, the type is neither of these two and keeping aside is
        // still tried; should that fail, the save ends before anything is replaced.
        const auto type = fs::symlink_status(path, ignored).type();
        if (type != fs::file_type::not_found && type != fs::file_type::directory) {
            auto kept = platform::StoredFile::keep_aside(path, std::chrono::system_clock::now());
            if (!kept) return Error::of("Failed to save config file: " + kept.error_text());
            saved.notice =
                path.string() + " could not be used (" + *read.unusable + "); kept aside as " + kept->string();
        }
    }
    TRY(config_file(path).replace(text));
    return saved;
}

}  // namespace trevalune::cli
