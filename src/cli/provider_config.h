#pragma once
// The agent's provider file, $HOME/.config/corventis/config.yaml, shared with the outside agent:
// this program changes only its `byok` section and reports it without the key.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/yaml_tree.h"
#include "support/json.h"
#include "support/result.h"

namespace trevalune::cli {

// Keys of a mapping that this program does not know, kept with their values for the next save.
using OtherKeys = std::vector<YamlEntry>;

struct ProviderDefaults {
    std::string base_url;
    std::string model;
    OtherKeys other_keys;
};

struct ByokConfig {
    std::string api_key;  // the user's key in plain text: never logged, answered or echoed
    std::string base_url;
    std::string model;
    OtherKeys other_keys;
};

struct V4Config {
    std::int64_t version = 1;
    std::string default_agent = "v3";
    std::string default_v4_provider = "cloud";
    ProviderDefaults cloud;
    ProviderDefaults v3_local;
    ByokConfig byok;
    OtherKeys other_keys;

    static V4Config defaults();
};

struct ByokStatus {
    bool has_api_key = false;
    std::string base_url;
    std::string model;
    std::string config_path;
};
Json to_json(const ByokStatus& status);

// $HOME/.config/corventis/config.yaml; "Could not resolve home directory" without a home folder.
Result<std::filesystem::path> v4_config_path();

// What reading the file found: the record (the defaults for a missing or unusable file), and for
// an unusable one why it could not be used.
struct V4ConfigRead {
    V4Config config;
    std::optional<std::string> unusable;
};
V4ConfigRead read_v4_config(const std::filesystem::path& path);

// The record from YAML text; an error when the text cannot be used (duplicate keys, a null
// mapping, a version that is no integer, an alias bomb, YAML errors).
Result<V4Config> parse_v4_config(std::string_view text);
std::string write_v4_config(const V4Config& config);

ByokStatus to_status(const std::filesystem::path& path, const V4Config& config);

Result<ByokStatus> byok_status();

struct ByokSave {
    ByokStatus status;
    std::optional<std::string> notice;  // a line for the diagnostic log (an unusable file kept aside)
};

// The longest API key a save takes, in bytes once trimmed: far beyond any provider's key, and
// short enough that every later read of the shared file stays quick.
inline constexpr std::size_t kMaxApiKeyBytes = 64 * 1024;
inline constexpr std::string_view kApiKeyTooLongText =
    "The API key is too long: at most 64 KiB (65,536 bytes) can be saved. Nothing was changed.";

// Sets the `byok` section and replaces the file: the record is read, changed and written as one
// step per process. Every other key of the file, known or not, is written back as it was read.
// A key over kMaxApiKeyBytes is refused with kApiKeyTooLongText before anything is touched.
Result<ByokSave> save_byok_config(const std::optional<std::string>& api_key, std::string_view base_url,
                                  std::string_view model, bool clear_api_key);

}  // namespace trevalune::cli
