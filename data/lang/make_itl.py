#!/usr/bin/env python3
# Writes the language master files veltrano-eng/ger/fra/esp.itl from texts.py: entries
# "[key]=text|$$" with CR LF after each, one byte per character (Latin-1), and the
# "[$dlglanguage$]=" entry that names the file's language.
import os
from texts import TEXTS

HERE = os.path.dirname(os.path.abspath(__file__))
LANGS = [("eng", "lgEnglish"), ("ger", "lgGerman"), ("fra", "lgFrench"), ("esp", "lgSpanish")]

for i, (code, word) in enumerate(LANGS):
    lines = ["[$dlglanguage$]=" + word + "|$$"]
    for key in sorted(TEXTS, key=str.lower):
        text = TEXTS[key][i]
        assert "|$$" not in text and "]=" not in key
        lines.append("[" + key + "]=" + text + "|$$")
    data = ("\r\n".join(lines) + "\r\n").encode("latin-1")
    with open(os.path.join(HERE, "veltrano-" + code + ".itl"), "wb") as f:
        f.write(data)
