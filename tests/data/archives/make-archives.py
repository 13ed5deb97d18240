#!/usr/bin/env python3
"""Writes the damaged and foreign archives of this folder and archives.json,
which says for each one what importing it with the empty archive password
must give: the files imported with the SHA-256 of their content, and the
entries refused (named as a message shows them, control characters
escaped) with a word of the reason; or, for an archive whose structure is
damaged, a word of the message that refuses it whole ("damaged"), nothing
imported. Run it from anywhere; the output is the same
byte for byte every time.

The archives are made with Python's zipfile and then damaged by hand. All of
them use the empty archive password: the marker "enc" holds the SHA-256 of
the empty text and the entries hold plain content, so what is tested here is
the reading of the container, not the cipher.
"""
import hashlib
import io
import json
import os
import struct
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
MARKER = (hashlib.sha256(b"").hexdigest() + "\r\n").encode()
DATE = (2023, 11, 14, 22, 13, 20)


def info(name, method=zipfile.ZIP_DEFLATED):
    i = zipfile.ZipInfo(name, DATE)
    i.compress_type = method
    i.external_attr = 0x20
    i.create_system = 0
    return i


def archive(entries, comment=b""):
    """entries: (name, bytes[, method]); the marker goes first."""
    path = os.path.join(HERE, "tmp.zip")
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(info("enc"), MARKER)
        for e in entries:
            z.writestr(info(e[0], *e[2:]), e[1])
        z.comment = comment
    with open(path, "rb") as f:
        data = bytearray(f.read())
    os.remove(path)
    return data


def local_offset(data, name):
    """Offset of the local header of the entry called name."""
    raw = name.encode()
    pos = 0
    while True:
        pos = data.index(b"PK\x03\x04", pos)
        n, m = struct.unpack_from("<HH", data, pos + 26)
        if data[pos + 30:pos + 30 + n] == raw:
            return pos
        pos += 4


def central_offset(data, name):
    raw = name.encode()
    pos = 0
    while True:
        pos = data.index(b"PK\x01\x02", pos)
        n = struct.unpack_from("<H", data, pos + 28)[0]
        if data[pos + 46:pos + 46 + n] == raw:
            return pos
        pos += 4


def patch(data, name, local_field, central_field, fmt, value):
    """Sets a field in both headers of an entry (offsets within each header)."""
    struct.pack_into(fmt, data, local_offset(data, name) + local_field, value)
    struct.pack_into(fmt, data, central_offset(data, name) + central_field, value)


def shown(name):
    return name.replace("\\", "\\\\").replace("\n", "\\n")


EINS = b"Eins\r\n" * 50
ZWEI = bytes(range(256)) * 40
DREI = "Grüße aus Köln\r\n".encode() * 20
cases = {}


def write(file_name, data, imported, refused):
    with open(os.path.join(HERE, file_name), "wb") as f:
        f.write(data)
    cases[file_name] = {
        "imported": {k: hashlib.sha256(v).hexdigest() for k, v in imported.items()},
        "refused": {shown(k): v for k, v in refused.items()},
    }


def write_damaged(file_name, data, word):
    """An archive refused whole: nothing of it may be imported."""
    with open(os.path.join(HERE, file_name), "wb") as f:
        f.write(data)
    cases[file_name] = {"damaged": word, "imported": {}, "refused": {}}


def drop_central(data, name):
    """Removes the directory record of name, fixing the end record: the entry
    stays in the file but the directory no longer lists it."""
    start = central_offset(data, name)
    n, m, k = struct.unpack_from("<HHH", data, start + 28)
    size = 46 + n + m + k
    del data[start:start + size]
    end = data.rindex(b"PK\x05\x06")
    count, dir_size = struct.unpack_from("<HI", data, end + 10)
    struct.pack_into("<HHI", data, end + 8, count - 1, count - 1, dir_size - size)


good = archive([("eins.txt", EINS), ("zwei.bin", ZWEI), ("drei äöü.txt", DREI)])

# Cut inside the data of the second entry: no directory at the end.
cut = local_offset(good, "zwei.bin") + 30 + len("zwei.bin") + 10
write_damaged("truncated.trx", good[:cut], "fehlt")

# Cut right after a whole entry: what is there looks sound, but whatever
# followed is lost without a trace.
write_damaged("cut-after-entry.trx", good[:local_offset(good, "zwei.bin")], "fehlt")

# Central directory and end record cut away.
write_damaged("no-end-record.trx", good[:good.index(b"PK\x01\x02")], "fehlt")

# An entry in the file that the directory does not list.
hidden = bytearray(good)
drop_central(hidden, "zwei.bin")
write_damaged("unlisted-entry.trx", hidden, "passen nicht")

# The directory names an entry otherwise than its local header.
renamed = bytearray(good)
struct.pack_into("8s", renamed, central_offset(renamed, "zwei.bin") + 46, b"zwei.exe")
write_damaged("renamed-entry.trx", renamed, "passen nicht")

# The directory's compressed size of an entry differs from its local header's.
resized = bytearray(good)
struct.pack_into("<I", resized, central_offset(resized, "eins.txt") + 20, 7)
write_damaged("sizes-disagree.trx", resized, "passen nicht")

# Two directory records pointing at the same local header.
shared = bytearray(good)
first = struct.unpack_from("<I", shared, central_offset(shared, "eins.txt") + 42)[0]
struct.pack_into("<I", shared, central_offset(shared, "zwei.bin") + 42, first)
write_damaged("shared-header.trx", shared, "passen nicht")

# The largest comment the end record can carry.
comment = bytes((i * 7 + 3) % 251 for i in range(65535))
write("comment-65535.trx", archive([("eins.txt", EINS), ("zwei.bin", ZWEI)], comment),
      {"eins.txt": EINS, "zwei.bin": ZWEI}, {})

# A CRC-32 that does not match the content.
bad = archive([("eins.txt", EINS), ("zwei.bin", ZWEI)])
patch(bad, "zwei.bin", 14, 16, "<I", zlib.crc32(ZWEI) ^ 0x5A5A5A5A)
write("bad-crc.trx", bad, {"eins.txt": EINS}, {"zwei.bin": "CRC"})

# Declared sizes that lie: one inflates to far more than it declares (the
# reading must stop at the declared size), one to less.
bomb = b"\0" * (4 << 20)
lie = archive([("bombe.bin", bomb), ("kurz.txt", EINS), ("eins.txt", EINS)])
patch(lie, "bombe.bin", 22, 24, "<I", 1000)
patch(lie, "kurz.txt", 22, 24, "<I", len(EINS) + 100)
write("size-lie.trx", lie, {"eins.txt": EINS},
      {"bombe.bin": "größer", "kurz.txt": "kleiner"})

# Names that would leave the import folder or cannot be file names there.
unsafe = ["../ausbruch.txt", "../../ausbruch2.txt", "/absolut.txt", "ordner/datei.txt",
          "..\\fenster.txt", "C:laufwerk.txt", "..", ".", "zeile\nbruch.txt"]
write("path-traversal.trx",
      archive([(n, EINS) for n in unsafe] + [("eins.txt", EINS)]),
      {"eins.txt": EINS},
      {n: "Name" for n in unsafe})

# A method other than 0 and 8, and the flag of ZIP's own encryption.
methods = archive([("bzip2.txt", ZWEI, zipfile.ZIP_BZIP2), ("geschuetzt.txt", EINS),
                   ("eins.txt", EINS)])
patch(methods, "geschuetzt.txt", 6, 8, "<H", 0x0001)
write("methods.trx", methods, {"eins.txt": EINS},
      {"bzip2.txt": "Kompressionsmethode 12", "geschuetzt.txt": "Verschlüsselung"})

# Written as a stream: sizes and CRC follow each entry's data in a data
# descriptor, the local headers hold zeros. A sound archive.
class Unseekable(io.RawIOBase):
    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


stream = Unseekable()
with zipfile.ZipFile(stream, "w") as z:
    for name, content in [("enc", MARKER), ("eins.txt", EINS), ("zwei.bin", ZWEI)]:
        with z.open(info(name), "w") as entry:
            entry.write(content)
write("data-descriptor.trx", bytes(stream.data), {"eins.txt": EINS, "zwei.bin": ZWEI}, {})

with open(os.path.join(HERE, "archives.json"), "w", encoding="utf-8") as f:
    json.dump(cases, f, ensure_ascii=False, indent=1, sort_keys=True)
    f.write("\n")
