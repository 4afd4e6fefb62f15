#pragma once
// YAML read into a small tree that keeps what the files we share with outside tools need told
// apart: each scalar's text and whether it was plain (so `key:`, `~`, `null` and "null" differ),
// mappings in file order. Aliases are expanded, up to a node limit, so an alias bomb is refused.
// And written back as block YAML with every non-trivial string double-quoted.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace trevalune::cli {

struct YamlEntry;

struct YamlNode {
    enum class Kind { scalar, sequence, mapping };
    Kind kind = Kind::scalar;
    std::string text;                // scalar
    bool plain = true;               // scalar: written without quotes or block indicators
    std::vector<YamlNode> items;     // sequence
    std::vector<YamlEntry> entries;  // mapping, in file order

    static YamlNode scalar(std::string value, bool plain_style);
    static YamlNode mapping();

    bool is_empty_plain() const { return kind == Kind::scalar && plain && text.empty(); }
    // The first entry under `key`; nullptr when there is none.
    const YamlNode* find(std::string_view key) const;
    YamlNode* find(std::string_view key);
};

// A mapping's entry, its key a scalar's text. A struct of its own rather than a std::pair: the
// library allows a vector of a type not yet complete, but not a pair of one.
struct YamlEntry {
    std::string key;
    YamlNode value;
};

// Defined here, once the entry is complete: they construct the node's vector of entries.
inline YamlNode YamlNode::scalar(std::string value, bool plain_style) {
    YamlNode node;
    node.text = std::move(value);
    node.plain = plain_style;
    return node;
}
inline YamlNode YamlNode::mapping() {
    YamlNode node;
    node.kind = Kind::mapping;
    return node;
}

// Most nodes a document may expand to, aliases included.
inline constexpr std::size_t kYamlNodeLimit = 10'000;

// The one document of `text`; nullopt when the stream holds none. Errors: the parser's message,
// more than one document, a key that is not a scalar, an unknown alias, the node limit.
Result<std::optional<YamlNode>> parse_yaml_document(std::string_view text);

// Block YAML of a mapping (or any node), ending with a line feed. Scalars that read back as what
// they are stay plain; every other string is double-quoted with escapes.
std::string write_yaml_document(const YamlNode& root);

// `text` double-quoted, with the escapes YAML knows.
std::string yaml_double_quoted(std::string_view text);

}  // namespace trevalune::cli
