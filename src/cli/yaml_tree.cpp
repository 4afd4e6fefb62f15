/*
 * Turns YAML text into a YamlNode tree and back. Parsing pulls libyaml events one at a time and
 * feeds them to a builder, which keeps a stack of open collections; a finished node moves into the
 * collection above it, or becomes the root when the stack is empty. Anchored nodes are also kept
 * by name so that an alias can copy them, and one running count bounds the expanded size. Writing
 * walks the tree recursively, adding two spaces per level, and picks plain or double-quoted form
 * for each scalar.
 */
#include "cli/yaml_tree.h"

#include <yaml.h>

#include <map>
#include <memory>

#include "support/unicode.h"

namespace trevalune::cli {
namespace {

// Counts as the parser's events do, a mapping key being a node too: {a: 1, b: [2]} gives 1 + (1 +
// 1) + (1 + 2) = 6.
std::size_t count_nodes(const YamlNode& node) {
    std::size_t count = 1;
    for (const YamlNode& item : node.items) count += count_nodes(item);
    for (const auto& entry : node.entries) count += 1 + count_nodes(entry.value);
    return count;
}

// One node being built: a collection still open, and for a mapping the key waiting for its value.
struct OpenNode {
    YamlNode node;
    std::optional<std::string> anchor;
    std::optional<std::string> pending_key;
};

// Relies on the parser's balanced events: each close() needs an earlier open(), and the root is
// complete only once every collection is closed.
class TreeBuilder {
public:
    Result<void> scalar(YamlNode node, const std::optional<std::string>& anchor) {
        TRY(count(1));
        return add(std::move(node), anchor);
    }

    Result<void> alias(const std::string& anchor) {
        const auto found = m_anchors.find(anchor);
        // A collection's anchor is stored only when it closes, so an alias to a collection from
        // inside itself ends here, and no node can contain itself.
        if (found == m_anchors.end()) return Error::of("unknown anchor " + shortened_for_message(anchor));
        // Charged before the copy is made, so an alias that would pass the limit is refused
        // without growing the tree.
        TRY(count(count_nodes(found->second)));
        return add(found->second, std::nullopt);
    }

    Result<void> open(YamlNode::Kind kind, std::optional<std::string> anchor) {
        TRY(count(1));
        YamlNode node;
        node.kind = kind;
        m_open.push_back({std::move(node), std::move(anchor), std::nullopt});
        return {};
    }

    Result<void> close() {
        // Taken off the stack before add() runs, so that add() sees the enclosing collection, not
        // the finished one, as the innermost.
        OpenNode done = std::move(m_open.back());
        m_open.pop_back();
        return add(std::move(done.node), done.anchor);
    }

    std::optional<YamlNode> take_root() { return std::exchange(m_root, std::nullopt); }

private:
    // Every node counts once, where it is read or where an alias copies it.
    Result<void> count(std::size_t nodes) {
        m_nodes += nodes;
        if (m_nodes > kYamlNodeLimit) return Error::of("document expands to more than 10000 nodes");
        return {};
    }

    // Adds a finished node to the innermost open collection, or makes it the document's root.
    Result<void> add(YamlNode node, const std::optional<std::string>& anchor) {
        // Copied before the node is moved into its place below. An anchor name used again replaces
        // the earlier node, so later aliases get the newest one.
        if (anchor) m_anchors[*anchor] = node;
        if (m_open.empty()) {
            m_root = std::move(node);
            return {};
        }
        OpenNode& parent = m_open.back();
        if (parent.node.kind == YamlNode::Kind::sequence) {
            parent.node.items.push_back(std::move(node));
        } else if (!parent.pending_key) {
            // In a mapping, nodes arrive in turn as key, value, key, value; with no key pending,
            // this one is a key. An alias to a collection is refused here as well.
            if (node.kind != YamlNode::Kind::scalar) return Error::of("mapping keys must be scalars");
            parent.pending_key = std::move(node.text);
        } else {
            parent.node.entries.push_back({std::move(*parent.pending_key), std::move(node)});
            // Moving the string out leaves the optional engaged, so without the reset the next key
            // would be taken for a value.
            parent.pending_key.reset();
        }
        return {};
    }

    std::vector<OpenNode> m_open;
    // Finished nodes by anchor name, held as copies so that they stay valid while the tree grows
    // and moves.
    std::map<std::string, YamlNode> m_anchors;
    std::optional<YamlNode> m_root;
    std::size_t m_nodes = 0;
};

// Copies the name, because the event that owns it is deleted at the end of the loop turn.
std::optional<std::string> anchor_of(const yaml_char_t* anchor) {
    if (!anchor) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(anchor));
}

struct ParserOwner {
    yaml_parser_t parser;
    ParserOwner() { yaml_parser_initialize(&parser); }
    ~ParserOwner() { yaml_parser_delete(&parser); }
};

struct EventOwner {
    yaml_event_t event{};
    ~EventOwner() { yaml_event_delete(&event); }
};

Error parser_error(const yaml_parser_t& parser) {
    std::string text = parser.problem ? parser.problem : "invalid YAML";
    text += " at line " + std::to_string(parser.problem_mark.line + 1) + " column " +
            std::to_string(parser.problem_mark.column + 1);
    if (parser.context) text = std::string(parser.context) + ": " + text;
    return Error::of(text);
}

// Text that a YAML reader takes back as the same plain scalar: no indicator first, no ": " or
// " #" inside, no blank at either end, nothing but printable ASCII.
bool safe_plain(std::string_view text) {
    if (text.empty()) return true;
    const std::string_view indicators = "-?:,[]{}#&*!|>'\"%@`";
    if (indicators.find(text.front()) != std::string_view::npos) {
        // A leading "-" of a number ("-1", "-.5") is fine; "- x" or "-" alone is not.
        if (text.front() != '-' || text.size() == 1 || text[1] == ' ') return false;
    }
    if (text.front() == ' ' || text.back() == ' ' || text.back() == ':') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7e) return false;
        if (c == ':' && i + 1 < text.size() && text[i + 1] == ' ') return false;
        if (c == '#' && i > 0 && text[i - 1] == ' ') return false;
    }
    return true;
}

// A scalar that was quoted when read is quoted again even if its text could stand plain, so the
// string "null" does not turn into a null.
void write_scalar(std::string& out, const YamlNode& node) {
    if (node.plain && safe_plain(node.text))
        out += node.text;
    else
        out += yaml_double_quoted(node.text);
}

// An empty key passes safe_plain but has to be written as "", since nothing would stand before the
// colon.
std::string key_text(const std::string& key) { return safe_plain(key) && !key.empty() ? key : yaml_double_quoted(key); }

void write_node(std::string& out, const YamlNode& node, std::size_t indent);

// The value after "key:" or "-": a scalar or an empty collection on the same line, anything else
// on the lines below.
void write_value(std::string& out, const YamlNode& node, std::size_t indent) {
    if (node.kind == YamlNode::Kind::scalar) {
        // An empty plain scalar writes nothing after the colon or dash, not even a blank, so
        // "key:" comes back as "key:".
        if (!node.is_empty_plain()) {
            out += ' ';
            write_scalar(out, node);
        }
        out += '\n';
    } else if (node.kind == YamlNode::Kind::mapping && node.entries.empty()) {
        out += " {}\n";
    } else if (node.kind == YamlNode::Kind::sequence && node.items.empty()) {
        out += " []\n";
    } else {
        out += '\n';
        write_node(out, node, indent);
    }
}

// For {a: [1, 2]} at indent 0 this writes "a:", then write_value calls back with indent 2 for "  -
// 1" and "  - 2".
void write_node(std::string& out, const YamlNode& node, std::size_t indent) {
    const std::string pad(indent, ' ');
    if (node.kind == YamlNode::Kind::mapping) {
        for (const auto& [key, value] : node.entries) {
            out += pad + key_text(key) + ':';
            write_value(out, value, indent + 2);
        }
    } else if (node.kind == YamlNode::Kind::sequence) {
        for (const YamlNode& item : node.items) {
            out += pad + '-';
            write_value(out, item, indent + 2);
        }
    } else {
        // Reached only for a scalar root, as write_value handles nested scalars itself.
        out += pad;
        write_scalar(out, node);
        out += '\n';
    }
}

}  // namespace

const YamlNode* YamlNode::find(std::string_view key) const {
    for (const auto& entry : entries)
        if (entry.key == key) return &entry.value;
    return nullptr;
}

YamlNode* YamlNode::find(std::string_view key) {
    // The cast only takes off the const added on this same line; the node itself was reached
    // through a non-const pointer.
    return const_cast<YamlNode*>(static_cast<const YamlNode*>(this)->find(key));
}

Result<std::optional<YamlNode>> parse_yaml_document(std::string_view text) {
    ParserOwner owner;
    // The parser reads straight from this buffer without copying it, so the text must outlive the
    // loop.
    yaml_parser_set_input_string(&owner.parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    TreeBuilder builder;
    int documents = 0;
    for (;;) {
        // A fresh owner each turn frees the event on every way out, including the early returns
        // inside TRY.
        EventOwner current;
        if (!yaml_parser_parse(&owner.parser, &current.event)) return parser_error(owner.parser);
        const yaml_event_t& event = current.event;
        switch (event.type) {
            case YAML_STREAM_END_EVENT:
                return builder.take_root();
            case YAML_DOCUMENT_START_EVENT:
                if (++documents > 1) return Error::of("more than one document");
                break;
            case YAML_SCALAR_EVENT:
                // Built with the explicit length because a double-quoted scalar may hold a NUL
                // byte.
                TRY(builder.scalar(YamlNode::scalar(std::string(reinterpret_cast<const char*>(event.data.scalar.value),
                                                                event.data.scalar.length),
                                                    event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE),
                                   anchor_of(event.data.scalar.anchor)));
                break;
            case YAML_ALIAS_EVENT:
                TRY(builder.alias(reinterpret_cast<const char*>(event.data.alias.anchor)));
                break;
            case YAML_SEQUENCE_START_EVENT:
                TRY(builder.open(YamlNode::Kind::sequence, anchor_of(event.data.sequence_start.anchor)));
                break;
            case YAML_MAPPING_START_EVENT:
                TRY(builder.open(YamlNode::Kind::mapping, anchor_of(event.data.mapping_start.anchor)));
                break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                TRY(builder.close());
                break;
            default:
                break;
        }
    }
}

std::string write_yaml_document(const YamlNode& root) {
    std::string out;
    // An empty mapping has no entries for write_node to print, so it would otherwise come out as
    // empty text.
    if (root.kind == YamlNode::Kind::mapping && root.entries.empty()) return "{}\n";
    write_node(out, root, 0);
    return out;
}

std::string yaml_double_quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\0':
                // YAML's \0 takes no further digits, so a digit that follows in the text stays
                // separate.
                out += "\\0";
                continue;
            default:
                break;
        }
        if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
            continue;
        }
        // C1 controls, the line and paragraph separators and the byte-order mark are escaped too:
        // readers treat them as breaks or drop them.
        if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            const unsigned char low = static_cast<unsigned char>(text[i + 1]);
            out += "\\u00";
            out += kHex[low >> 4];
            out += kHex[low & 0xf];
            ++i;
            continue;
        }
        // substr stops at the end of the text, so a cut-off sequence just compares unequal.
        if (c == 0xe2 && text.substr(i, 3) == "\xe2\x80\xa8") {
            out += "\\L";
            i += 2;
            continue;
        }
        if (c == 0xe2 && text.substr(i, 3) == "\xe2\x80\xa9") {
            out += "\\P";
            i += 2;
            continue;
        }
        if (c == 0xef && text.substr(i, 3) == "\xef\xbb\xbf") {
            out += "\\uFEFF";
            i += 2;
            continue;
        }
        // Other bytes, including those of multi-byte UTF-8 characters, pass through unchanged.
        out += static_cast<char>(c);
    }
    out += '"';
    return out;
}

}  // namespace trevalune::cli
