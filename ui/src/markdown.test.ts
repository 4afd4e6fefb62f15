import { describe, expect, it } from "vitest";
import { externalLinkTarget, renderMarkdown } from "./markdown";

describe("renderMarkdown", () => {
  it.each([
    ["nothing", null, ""],
    ["blanks", "  \n\t ", ""],
    ["a line break inside a paragraph", "one\ntwo", "<p>one<br>two</p>\n"],
    ["a table", "| a | b |\n|---|---|\n| 1 | 2 |", "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody><tr>\n<td>1</td>\n<td>2</td>\n</tr>\n</tbody></table>\n"],
    ["a script", "hi <script>alert(1)</script>", "<p>hi </p>\n"],
    ["a handler", '<img src="x.png" onerror="alert(1)">', '<img src="x.png">'],
    ["a script link", "[go](javascript:alert(1))", "<p><a>go</a></p>\n"],
    ["a style element and attribute", '<style>body{display:none}</style><p style="color:red">red</p>', "<p>red</p>"],
    ["a form with its controls", '<form action="https://evil.example"><input name="q"><button>Go</button><textarea>t</textarea><select><option>o</option></select></form>after', "after"],
    ["a loose input", 'before <input type="text" value="x"> after', "<p>before  after</p>\n"],
    ["a task box, kept and disabled", "- [x] done\n- [ ] open", '<ul>\n<li><input checked="" disabled="" type="checkbox"> done</li>\n<li><input disabled="" type="checkbox"> open</li>\n</ul>\n'],
  ])("%s", (_, text, html) => {
    expect(renderMarkdown(text)).toBe(html);
  });

  it("keeps links and emphasis", () => {
    expect(renderMarkdown("**bold** [site](https://example.com/a)")).toBe('<p><strong>bold</strong> <a href="https://example.com/a">site</a></p>\n');
  });
});

describe("externalLinkTarget", () => {
  it.each([
    ["https://example.com/a b", "https://example.com/a%20b"],
    ["http://example.com", "http://example.com/"],
    ["mailto:ada@example.com", "mailto:ada@example.com"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["#section", null],
    ["relative/page.html", null],
    [null, null],
  ])("%s", (href, target) => {
    expect(externalLinkTarget(href, "trevalune://localhost/index.html")).toBe(target);
  });
});
