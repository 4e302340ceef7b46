"""Writes a copy of a font file under another family name.

The extension's custom font ships as its own file whose family is the name the views ask for;
its outlines come from a font under the SIL Open Font License, which allows a modified version
under a name that is not reserved. Usage: name_font.py SOURCE DESTINATION FAMILY
"""

import sys

from fontTools.ttLib import TTFont


def main():
    source, destination, family = sys.argv[1:4]
    font = TTFont(source, recalcTimestamp=False)  # the same bytes on every build
    names = font["name"]
    style = "Regular"
    postscript = family.replace(" ", "") + "-" + style
    replacements = {
        1: family,  # family
        2: style,  # subfamily
        3: postscript,  # unique identifier
        4: f"{family} {style}",  # full name
        6: postscript,  # PostScript name
    }
    for record in list(names.names):
        if record.nameID in (16, 17, 21, 22):  # typographic family and style: as 1 and 2
            names.removeNames(nameID=record.nameID)
    for name_id, text in replacements.items():
        names.setName(text, name_id, 3, 1, 0x409)  # Windows, Unicode BMP, English
        names.setName(text, name_id, 1, 0, 0)  # Macintosh, Roman, English
    font.save(destination)


if __name__ == "__main__":
    main()
