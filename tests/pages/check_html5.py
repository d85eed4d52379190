#!/usr/bin/python3
"""Checks filled pages as a browser reads them.

For each file given: parses it with html5lib (the HTML5 parsing algorithm) and reports every
parse error except those of the list rows' table-and-form layout, then lists every form with
the fields it posts, as a browser associates them (a form start tag inside a table row owns the
inputs up to its end tag). Prints one JSON object per file; exits 1 when any file has errors or
leftover template tags.

Usage: check_html5.py FILE...
"""
import html.parser
import sys

import html5lib

# The rows write "<tr><form ...><td>...</td>...<input type=hidden ...></form></tr>": a form and
# hidden inputs directly in a table row. Browsers accept the layout (the form owns the row's
# inputs); the parser reports these codes for it, and the row's "</form>" as an end tag without
# an open form element.
ROW_LAYOUT_ERRORS = {
    "unexpected-form-in-table",
    "unexpected-hidden-input-in-table",
    "unexpected-end-tag-implies-table-voodoo",
    "unexpected-start-tag-implies-table-voodoo",
}


class FormCollector(html.parser.HTMLParser):
    """Collects forms and their posted fields with the browser's form element pointer."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.forms = []
        self.current = None
        self.cells = []
        self.cell = None

    def handle_starttag(self, tag, attrs):
        a = {}
        for name, value in attrs:
            a.setdefault(name, value if value is not None else "")
        if tag == "form":
            if self.current is None:
                self.current = {"action": a.get("action", ""), "method": a.get("method", ""),
                                "fields": []}
                self.forms.append(self.current)
            return
        if tag == "td":
            self.close_cell()
            cls = a.get("class", "")
            if cls.startswith("LS"):
                self.cell = [cls, ""]
        if tag in ("input", "select", "textarea", "button") and self.current is not None:
            name = a.get("name")
            if name is None:
                return
            value = a.get("value") if tag in ("input", "button") else None
            self.current["fields"].append((name, value))

    def handle_data(self, data):
        if self.cell is not None:
            self.cell[1] += data

    def close_cell(self):
        if self.cell is not None:
            self.cells.append(tuple(self.cell))
            self.cell = None

    def handle_endtag(self, tag):
        if tag == "form":
            self.current = None
        if tag in ("td", "tr", "table"):
            self.close_cell()


def check(path):
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("cp1252", errors="replace")
    parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("etree"))
    parser.parse(text)
    errors = []
    for (line, col), code, params in parser.errors:
        if code in ROW_LAYOUT_ERRORS:
            continue
        if code == "unexpected-end-tag" and params.get("name") == "form":
            continue
        errors.append("error %d:%d %s %s" % (line, col, code, sorted(params.items())))
    collector = FormCollector()
    collector.feed(text)
    collector.close()
    collector.close_cell()
    lines = ["file " + path] + errors + ["leftover %d" % text.count("<#")]
    for form in collector.forms:
        lines.append("form %s %s" % (hexed(form["action"]) or "-", form["method"] or "-"))
        for name, value in form["fields"]:
            lines.append("field %s %s" % (name, "-" if value is None else hexed(value) or "=")
                         if " " not in name else "field %s %s" % (hexed(name), "-"))
    for cls, text_ in collector.cells:
        lines.append("cell %s %s" % (cls, hexed(text_) or "="))
    return lines, not errors and text.count("<#") == 0


def hexed(text):
    return text.encode("cp1252", errors="replace").hex()


def main(argv):
    ok = True
    for path in argv[1:]:
        lines, good = check(path)
        ok = ok and good
        print("\n".join(lines))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
