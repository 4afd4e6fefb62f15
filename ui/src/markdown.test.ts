import { describe, expect, it } from "vitest";
import { externalLinkTarget, markdownPieces, renderMarkdown } from "./markdown";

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

describe("long texts", () => {
  // Rendered in pieces for speed: the pieces must render as the whole text would.
  const section = (n: number) =>
    [
      `## Part ${n}`,
      "",
      `Text with a [reference][docs] and \`code\` ${"words ".repeat(40)}`,
      "",
      "```ts",
      "const a = 1;",
      "",
      "",
      "const b = 2;",
      "```",
      "",
      "- loose item",
      "",
      "- second loose item",
      "",
      "    indented code",
      "",
      "> quoted",
      "",
      "> still quoted",
      "",
      "| a | b |",
      "|---|---|",
      `| ${n} | x |`,
      "",
    ].join("\n");
  const document = Array.from({ length: 30 }, (_, n) => section(n)).join("\n") + "\n[docs]: https://docs.example/page\n";

  it("cuts only between top-level blocks and renders as the whole text does", async () => {
    const pieces = markdownPieces(document);
    expect(pieces.length).toBeGreaterThan(2);
    for (const piece of pieces) expect((piece.match(/```/g) ?? []).length % 2).toBe(0);
    const { Marked } = await import("marked");
    const whole = new Marked({ gfm: true, breaks: true, async: false }).parse(document) as string;
    const holder = window.document.createElement("div");
    holder.innerHTML = whole;
    const rendered = window.document.createElement("div");
    rendered.innerHTML = renderMarkdown(document);
    expect(rendered.innerHTML).toBe(holder.innerHTML);
    expect(rendered.querySelectorAll('a[href="https://docs.example/page"]')).toHaveLength(30);
  });
});
