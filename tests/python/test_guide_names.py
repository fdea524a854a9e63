"""The module's public names are those of __all__, and the guide's Python
chapter names every one of them: a function added without a word in the
guide fails here."""

import re
import types

import chiextract
from conftest import SOURCE_DIR


def test_every_public_name_is_in_all_and_in_the_guide():
    public = {name for name, value in vars(chiextract).items()
              if not name.startswith("_") and not isinstance(value, types.ModuleType)}
    assert public == set(chiextract.__all__) - {"__version__"}
    guide = (SOURCE_DIR / "docs" / "python.md").read_text()
    assert [name for name in sorted(chiextract.__all__)
            if not re.search(r"(?<![\w.])(chiextract\.)?" + re.escape(name) + r"\b", guide)] == []
