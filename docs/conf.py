# Sphinx configuration of the user guide: MyST Markdown pages, built to
# HTML by the `docs` target of the build (sphinx-build -W: no warning).
project = "chiextract"
author = "chiextract developers"
extensions = ["myst_parser"]
source_suffix = {".md": "markdown"}
root_doc = "index"
# Links to a section of another page: [text](page.md#section-title).
myst_heading_anchors = 3
html_theme = "alabaster"
# Wide enough for the examples' commands and the programs' lines.
html_theme_options = {"page_width": "1240px", "sidebar_width": "240px"}
html_show_sourcelink = False
html_copy_source = False


def setup(app):
    """A console block's commands are its lines starting with '$ ' and
    nothing else (the tests read them so): an output line starting with
    '#' is output, not a root prompt."""
    import re

    from pygments.lexers.shell import BashSessionLexer

    class ConsoleLexer(BashSessionLexer):
        _ps1rgx = re.compile(r"^(\$ )(.*\n?)")

    app.add_lexer("console", ConsoleLexer)
