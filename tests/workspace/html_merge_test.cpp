/*
 * Pins down merge_html_body, which places the body content of an incoming page into an existing
 * one as a marked block. The first test covers both halves: which part of the incoming text is
 * taken, and where the block goes. The second covers the marker, whose presence turns a merge into
 * a no-op.
 */
#include "workspace/html_merge.h"

#include <gtest/gtest.h>

namespace trevalune {
namespace {

// The newline before the marker belongs to the block. When the block is appended at the end, the
// merge adds another one, hence the "\n" + block(...) in the cases.
std::string block(std::string_view inner) {
    return "\n<!-- corventis-kiv-inject -->\n<div data-corventis-kiv=\"injected\">\n" + std::string(inner) +
           "\n</div>\n";
}

TEST(HtmlMergeTest, InnerTextAndInsertionPoint) {
    struct Case {
        const char* what;
        std::string existing;
        std::string incoming;
        std::string expected;
    };
    const std::string page = "<html><body><p>old</p></body></html>";
    const std::string whole_page = "<html><head><title>T</title></head><body></body></html>";
    // Tag matching is uneven: incoming body tags match in any letter case, the existing page's
    // closing tag in lower case only. "<body> </body>" has a blank inside and yields an empty
    // block, while "<body></body>" counts as having no body. In the non-ASCII row, positions
    // counted in characters instead of bytes would cut the wrong text, and trimming has to cover
    // U+3000 and U+00A0.
    const Case cases[] = {
        {"body tags in any case, with attributes, trimmed", page, "<BODY class=x>  Hi  </Body>",
         "<html><body><p>old</p>" + block("Hi") + "</body></html>"},
        {"blank body gives an empty block", page, "<body> </body>",
         "<html><body><p>old</p>" + block("") + "</body></html>"},
        {"closing tag right after the opening one: whole text", page, whole_page,
         "<html><body><p>old</p>" + block(whole_page) + "</body></html>"},
        {"no body tag: whole text, untrimmed", page, "  <p>x</p>\n",
         "<html><body><p>old</p>" + block("  <p>x</p>\n") + "</body></html>"},
        {"closing tag before the opening one: whole text", "", "</body><body>x", "\n" + block("</body><body>x")},
        {"opening tag never closed: whole text", "", "<body", "\n" + block("<body")},
        {"the last closing tag ends the inner text", "", "<body>a</body>b</BODY>", "\n" + block("a</body>b")},
        {"non-ASCII before and inside the body", "",
         "<title>Ünïcödé 標題</title><body data-x=\"é\">\n\u3000 Привет, мир — 你好 \u00a0\n</body>",
         "\n" + block("Привет, мир — 你好")},
        {"existing </BODY> is no match: before </html>", "<html><BODY>x</BODY></html>", "<body>y</body>",
         "<html><BODY>x</BODY>" + block("y") + "</html>"},
        {"existing </BODY> without </html>: appended", "<BODY>x</BODY>", "<body>y</body>",
         "<BODY>x</BODY>\n" + block("y")},
        {"two </body>: before the last", "<body>a</body><body>b</body>", "<body>y</body>",
         "<body>a</body><body>b" + block("y") + "</body>"},
        {"empty existing text", "", "<body>y</body>", "\n" + block("y")},
    };
    for (const Case& c : cases) EXPECT_EQ(merge_html_body(c.existing, c.incoming), c.expected) << c.what;
}

TEST(HtmlMergeTest, MarkedPageComesBackUnchanged) {
    const std::string marked = "<html><body>x\n<!-- corventis-kiv-inject -->\n</body></html>";
    EXPECT_EQ(merge_html_body(marked, "<body>anything</body>"), marked);
    // The marker decides before the incoming text matters, even when that is empty.
    EXPECT_EQ(merge_html_body(marked, ""), marked);

    const std::string once = merge_html_body("<html><body>x</body></html>", "<body>new</body>");
    EXPECT_EQ(merge_html_body(once, "<body>new</body>"), once) << "a repeated merge changes nothing";
    // The marker is searched exactly: another letter case is no marker.
    const std::string upper = "<!-- CORVENTIS-KIV-INJECT -->";
    // The text has no closing tags, so "y" is appended as a block and the result differs.
    EXPECT_NE(merge_html_body(upper, "y"), upper);
}

}  // namespace
}  // namespace trevalune
