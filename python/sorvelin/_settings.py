"""The settings of sorvelin-convert as command-line arguments, made from the
compiled module's table of settings, for the runners written in Python."""

from __future__ import annotations

import argparse
from typing import Any, Callable, Dict, List, Optional

from ._sorvelin import SETTINGS

# The argument groups of a runner's help, each with the table's groups it holds.
GROUPS = (
    ("settings (those of sorvelin-convert)", ("classic", "encodings")),
    ("archive settings (those of sorvelin-convert; each off unless given)", ("modern", "former parts")),
)


def whole_number(row: Dict[str, Any]) -> Callable[[str], int]:
    """The argument type of a number row: a whole number in its range."""
    bound = f"from {row['least']}" + (f" to {row['most']}" if row["most_is_own"] else "")

    def parse(text: str) -> int:
        try:
            value = int(text, 10)
        except ValueError:
            value = None
        if value is None or not row["least"] <= value <= row["most"]:
            raise argparse.ArgumentTypeError(f"expected a whole number {bound}, not {text!r}")
        return value

    return parse


def add_arguments(parser: argparse.ArgumentParser) -> None:
    """Adds an argument for every setting, in the table's order, in the help's groups."""
    for title, groups in GROUPS:
        group = parser.add_argument_group(title)
        for row in SETTINGS:
            if row["group"] not in groups:
                continue
            names: List[str] = [row["short"]] if row["short"] else []
            names.append(row["flag"])
            options: Dict[str, Any] = dict(dest=row["keyword"], help=row["help"])
            if row["kind"] == "flag":
                options["action"] = "store_false" if row["default"] else "store_true"
            else:
                options.update(metavar=row["metavar"], default=row["keyword_default"])
                if row["kind"] == "number":
                    options["type"] = whole_number(row)
            group.add_argument(*names, **options)


def settings_of(arguments: argparse.Namespace) -> Dict[str, Optional[Any]]:
    """The keywords of sorvelin.convert() from the arguments that add_arguments added."""
    return {row["keyword"]: getattr(arguments, row["keyword"]) for row in SETTINGS}
