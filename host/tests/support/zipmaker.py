#!/usr/bin/env python3
"""Writes ZIP archives for the installer's tests.

Reads a JSON description on stdin and writes the archive to argv[1]:
  {"writer": "raw" | "zipfile",
   "entries": [{"name": str, "name_hex": str?, "text": str?, "size": int?, "zeros": int?,
                "method": "stored" | "deflate" | "bzip2" | "lzma" | "xz" | "zstd",
                "link": bool?, "dir": bool?, "utf8": bool?, "declared_size": int?}],
   "corrupt_crc": bool?, "truncate": int?}
"raw" lays out every header by hand, so names may hold NUL bytes or
arbitrary code-page bytes and every method of the reader can be written.
"zeros" is data that compresses a thousandfold; "declared_size" puts another
uncompressed size in the headers (one beyond 32 bits goes into a ZIP64 field).
"""

import bz2
import json
import lzma
import struct
import subprocess
import sys
import zipfile
import zlib

METHODS = {"stored": 0, "deflate": 8, "bzip2": 12, "lzma": 14, "zstd": 93, "xz": 95}


def compress(method, data):
    if method == "stored":
        return data
    if method == "deflate":
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
        return c.compress(data) + c.flush()
    if method == "bzip2":
        return bz2.compress(data)
    if method == "lzma":
        # Version 5.2, then the properties, then the raw LZMA1 stream.
        filters = [{"id": lzma.FILTER_LZMA1}]
        props = lzma._encode_filter_properties(filters[0])
        raw = lzma.compress(data, format=lzma.FORMAT_RAW, filters=filters)
        return struct.pack("<BBH", 5, 2, len(props)) + props + raw
    if method == "xz":
        return lzma.compress(data, format=lzma.FORMAT_XZ)
    if method == "zstd":
        return subprocess.run(["zstd", "-q", "-c"], input=data, capture_output=True, check=True).stdout
    raise ValueError(method)


def entry_data(entry):
    if "size" in entry:
        return bytes((i * 7 + 3) % 251 for i in range(entry["size"]))
    if "zeros" in entry:
        return bytes(entry["zeros"])
    return entry.get("text", "").encode()


def raw_archive(layout):
    body, central = b"", b""
    for entry in layout["entries"]:
        name = bytes.fromhex(entry["name_hex"]) if "name_hex" in entry else entry["name"].encode()
        data = entry_data(entry)
        method = entry.get("method", "stored")
        comp = compress(method, data)
        crc = zlib.crc32(data)
        flags = 0x800 if entry.get("utf8", "name_hex" not in entry) else 0
        if entry.get("link"):
            mode = 0o120777
        elif entry.get("dir"):
            mode = 0o40755
        else:
            mode = 0o100644
        version = 63
        size, extra = entry.get("declared_size", len(data)), b""
        if size > 0xFFFFFFFE:
            size, extra = 0xFFFFFFFF, struct.pack("<HHQ", 0x0001, 8, size)
        local = (
            struct.pack(
                "<IHHHHHIIIHH",
                0x04034B50,
                version,
                flags,
                METHODS[method],
                0,
                0x21,
                crc,
                len(comp),
                size,
                len(name),
                len(extra),
            )
            + name
            + extra
        )
        central += (
            struct.pack(
                "<IHHHHHHIIIHHHHHII",
                0x02014B50,
                (3 << 8) | version,
                version,
                flags,
                METHODS[method],
                0,
                0x21,
                crc,
                len(comp),
                size,
                len(name),
                len(extra),
                0,
                0,
                0,
                mode << 16,
                len(body),
            )
            + name
            + extra
        )
        body += local + comp
    count = len(layout["entries"])
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), len(body), 0)
    return body + central + end


def zipfile_archive(path, layout):
    kinds = {
        "stored": zipfile.ZIP_STORED,
        "deflate": zipfile.ZIP_DEFLATED,
        "bzip2": zipfile.ZIP_BZIP2,
        "lzma": zipfile.ZIP_LZMA,
    }
    with zipfile.ZipFile(path, "w") as archive:
        for entry in layout["entries"]:
            info = zipfile.ZipInfo(entry["name"])
            info.compress_type = kinds[entry.get("method", "stored")]
            info.external_attr = (0o40755 if entry.get("dir") else 0o100644) << 16
            archive.writestr(info, b"" if entry.get("dir") else entry_data(entry))
    with open(path, "rb") as f:
        return f.read()


def main():
    path = sys.argv[1]
    layout = json.load(sys.stdin)
    data = zipfile_archive(path, layout) if layout.get("writer") == "zipfile" else raw_archive(layout)
    if layout.get("corrupt_crc"):
        # Flip a byte of the first entry's stored data; the headers stay valid.
        first = layout["entries"][0]
        name_len = len(first["name"].encode())
        at = 30 + name_len
        data = data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1 :]
    if "truncate" in layout:
        data = data[: layout["truncate"]]
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
