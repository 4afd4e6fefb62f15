/*
 * Turns a request path into a complete response: the path is resolved to a table key, the asset is
 * decompressed, its type is chosen, and an HTML document gets its policy. The order matters,
 * because the type is judged from the decompressed bytes and the policy depends on the type. The
 * functions share no mutable state and nothing is cached, so each request decodes its asset anew.
 * A failed lookup or decode comes back as an error, not as a partial body.
 */
#include "shell/asset_server.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "shell/asset_table.h"
#include "support/unicode.h"

namespace trevalune::shell {
namespace {

// Returns -1 for a character that is no hex digit, which keeps it apart from the digit 0.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A body too short to hold the signature at that offset simply does not match. The cast matters
// where char is signed: "\x89" would otherwise compare as -119 against 137.
bool starts_with_bytes(std::span<const std::uint8_t> body, std::string_view signature, std::size_t at = 0) {
    if (body.size() < at + signature.size()) return false;
    return std::equal(signature.begin(), signature.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::optional<std::string_view> sniffed_type(std::span<const std::uint8_t> body) {
    using namespace std::string_view_literals;
    if (starts_with_bytes(body, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
    if (starts_with_bytes(body, "\xff\xd8\xff"sv)) return "image/jpeg";
    if (starts_with_bytes(body, "GIF87a"sv) || starts_with_bytes(body, "GIF89a"sv)) return "image/gif";
    // RIFF is a container shared by several formats; bytes 4 to 7 hold a size, so the format name
    // is looked for at offset 8.
    if (starts_with_bytes(body, "RIFF"sv) && starts_with_bytes(body, "WEBP"sv, 8)) return "image/webp";
    if (starts_with_bytes(body, "wOF2"sv)) return "font/woff2";
    if (starts_with_bytes(body, "wOFF"sv)) return "font/woff";
    return std::nullopt;
}

std::string_view type_by_extension(std::string_view key) {
    struct Row {
        std::string_view extension, type;
    };
    static constexpr std::array<Row, 11> kTypes{{
        {".html", "text/html"},
        {".css", "text/css"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain"},
    }};
    // The comparison is case-sensitive: a key ending in ".PNG" gets the generic type unless its
    // signature was recognised first.
    for (const Row& row : kTypes)
        if (key.ends_with(row.extension)) return row.type;
    return "application/octet-stream";
}

std::span<const std::string_view> inline_hashes_of(const SecurityConfig& security, std::string_view key) {
    for (const DocumentScriptHashes& document : security.documents)
        if (document.key == key) return document.inline_scripts;
    return {};
}

struct BrotliDecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". UTF-8 is repaired only after all
// escapes are decoded, because one character may span several: "%C3%A9" gives two bytes that are
// valid only together.
std::string percent_decode_lossy(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                // With the loop's own increment this steps over all three characters of the
                // escape.
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return utf8_lossy(bytes);
}

std::optional<std::string> resolve_asset_key(const AssetTable& table, std::string_view request_path) {
    std::string_view raw = request_path;
    // One trailing slash goes before decoding, so an escaped "%2F" at the end is kept. "/" becomes
    // empty and then "index.html".
    if (raw.ends_with('/')) raw.remove_suffix(1);
    std::string path = percent_decode_lossy(raw);
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);

    // The exact name wins over the guesses: "/about" tries "/about", "/about.html",
    // "/about/index.html" and last "/index.html".
    const std::array<std::string, 4> candidates{"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                                "/index.html"};
    for (const std::string& key : candidates)
        if (find_asset(table, key)) return key;
    return std::nullopt;
}

std::string content_type_for(std::string_view key, std::span<const std::uint8_t> body) {
    // The content outranks the name: PNG bytes under a key ending in ".svg" are served as
    // image/png.
    if (auto sniffed = sniffed_type(body)) return std::string(*sniffed);
    return std::string(type_by_extension(key));
}

std::string document_policy(std::string_view base, std::span<const std::string_view> script_hashes,
                            std::span<const std::string_view> inline_script_hashes) {
    // The policy as an ordered list of directives, each a name and its sources.
    std::vector<std::vector<std::string>> directives;
    std::size_t start = 0;
    // The comparison includes the end so that an empty base still makes one pass, which yields no
    // directive. After the last directive, start is one past the size and the loop ends.
    while (start <= base.size()) {
        const std::size_t end = std::min(base.find(';', start), base.size());
        std::vector<std::string> tokens;
        std::size_t at = start;
        while (at < end) {
            while (at < end && base[at] == ' ') ++at;
            std::size_t token_end = at;
            while (token_end < end && base[token_end] != ' ') ++token_end;
            if (token_end > at) tokens.emplace_back(base.substr(at, token_end - at));
            at = token_end;
        }
        // Dropping empty directives, such as the one after a closing ";", also guarantees that
        // front() below has a name to read.
        if (!tokens.empty()) directives.push_back(std::move(tokens));
        start = end + 1;
    }

    auto script_src = std::find_if(directives.begin(), directives.end(),
                                   [](const auto& directive) { return directive.front() == "script-src"; });
    if (script_src == directives.end()) {
        directives.push_back({"script-src"});
        // Adding a directive may move the vector's storage, so the iterator is taken again.
        script_src = std::prev(directives.end());
    }
    auto add_source = [&](std::string_view source) {
        // The search starts after the directive's name, and a source already listed is not
        // repeated.
        if (std::find(script_src->begin() + 1, script_src->end(), source) == script_src->end())
            script_src->emplace_back(source);
    };
    // With the hash 'sha256-A', the base "img-src *; script-src 'self'" becomes "img-src *;
    // script-src 'self' 'sha256-A'".
    add_source("'self'");
    for (std::string_view hash : script_hashes) add_source(hash);
    for (std::string_view hash : inline_script_hashes) add_source(hash);

    std::string policy;
    for (const auto& directive : directives) {
        if (!policy.empty()) policy += "; ";
        for (std::size_t i = 0; i < directive.size(); ++i) {
            if (i > 0) policy += ' ';
            policy += directive[i];
        }
    }
    return policy;
}

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed) {
    std::unique_ptr<BrotliDecoderState, BrotliDecoderDeleter> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state) return Error::of("Brotli decoder could not be created");
    // The first size is a guess: 1000 compressed bytes start with 4096, and 2000 start with 8000.
    std::vector<std::uint8_t> out(std::max<std::size_t>(compressed.size() * 4, 4096));
    std::size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    std::size_t produced = 0;
    for (;;) {
        // The output position is worked out afresh on each pass, because a resize may have moved
        // the buffer.
        std::size_t available_out = out.size() - produced;
        std::uint8_t* next_out = out.data() + produced;
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        produced = out.size() - available_out;
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (available_in != 0) return Error::of("Brotli stream has trailing bytes");
                out.resize(produced);
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                // The decoder keeps its state, so decoding goes on where it stopped, with twice
                // the room.
                out.resize(out.size() * 2);
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // The whole input was handed over at the start, so a request for more means it
                // ends too early.
                return Error::of("Brotli stream is truncated");
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return Error::of(std::string("Brotli stream is corrupt: ") +
                                 BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
        }
    }
}

Result<ServedAsset> serve_asset(const AppContext& context, std::string_view request_path) {
    const std::optional<std::string> key = resolve_asset_key(context.assets, request_path);
    if (!key) return Error::of("the embedded interface has no document /index.html");
    // The key was returned only because this same lookup found it, so the pointer is not null.
    const EmbeddedAsset* asset = find_asset(context.assets, *key);
    auto body = brotli_decompress(asset->brotli);
    if (!body) return Error::of("embedded asset " + *key + ": " + body.error_text());

    ServedAsset served;
    served.key = *key;
    // The type must be read from the body before the next statement moves it away.
    served.content_type = content_type_for(*key, *body);
    served.body = std::move(body).value();
    // This is an exact match: adding a charset to the type in the extension table would silently
    // drop the policy from every document.
    if (served.content_type == "text/html")
        served.content_security_policy =
            document_policy(context.security.content_security_policy, context.security.script_hashes,
                            inline_hashes_of(context.security, *key));
    return served;
}

}  // namespace trevalune::shell
