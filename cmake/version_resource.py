#!/usr/bin/env python3
"""Copies the version resource out of a compiled resource file (.res), as the bytes a PE file
holds, for makensis's PEAddResource.

    cmake/version_resource.py INPUT.res OUTPUT
"""
import struct
import sys

RT_VERSION = 16


def name_or_id(data, offset):
    """Returns a resource header's type or name field and the offset after it."""
    if struct.unpack_from("<H", data, offset)[0] == 0xFFFF:
        return struct.unpack_from("<H", data, offset + 2)[0], offset + 4
    end = offset
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[offset:end].decode("utf-16-le"), end + 2


def main(source, output):
    data = open(source, "rb").read()
    offset = 0
    found = []
    while offset + 8 <= len(data):
        size, header_size = struct.unpack_from("<II", data, offset)
        kind, _ = name_or_id(data, offset + 8)
        if kind == RT_VERSION:
            found.append(data[offset + header_size:offset + header_size + size])
        offset = (offset + header_size + size + 3) & ~3
    if len(found) != 1:
        sys.exit(f"version_resource.py: {source} holds {len(found)} version resources, not one")
    open(output, "wb").write(found[0])


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
