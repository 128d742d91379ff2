#!/usr/bin/env python3
# Computes the digest of a branding definition file independently of the program:
# salt "Vt#7kQ", separators from 37 + 11 in steps of 11, past 126 back to 33, each line
# as Windows-1252 text followed by its separator and its number, SHA-1 over the UTF-8 text.
# usage: branding_digest.py FILE   (prints the digest in line 2 and the computed one)
import hashlib, sys

lines = open(sys.argv[1], 'rb').read().decode('cp1252').split('\r\n')
if lines and lines[-1] == '':
    lines.pop()
text, sep = 'Vt#7kQ', 37
for i, line in enumerate(lines[2:], 1):
    sep += 11
    if sep > 126:
        sep = 33
    text += line + chr(sep) + str(i)
print(lines[1].split('=', 1)[1].strip(), hashlib.sha1(text.encode('utf-8')).hexdigest())
