#!/usr/bin/env python3
"""Writes IMAGE: a small volume whose boot sector reads as FAT16 with a volume serial number.

Wine reads a drive's serial number from the drive's raw device; a mapped folder drive gets
this image as its raw device, so that it has a serial number and does not read as NTFS.
  make-fat-device.py IMAGE [SERIAL_HEX]   (default serial 1234ABCD)
"""
import struct
import sys


def main() -> int:
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    serial = int(sys.argv[2], 16) if len(sys.argv) == 3 else 0x1234ABCD
    sector = bytearray(512)
    # Jump, OEM name, 512-byte sectors, 1 sector a cluster, 1 reserved, 2 FATs, 512 root
    # entries, 2,048 sectors, media F8, 8 sectors a FAT.
    sector[0:24] = bytes([0xEB, 0x3C, 0x90]) + b"MSDOS5.0" + bytes(
        [0, 2, 1, 1, 0, 2, 0, 2, 0, 8, 0xF8, 8, 0])
    sector[0x26] = 0x29  # extended boot signature: serial and label follow
    sector[0x27:0x2B] = struct.pack("<I", serial)
    sector[0x36:0x3E] = b"FAT16   "
    sector[510:512] = b"\x55\xAA"
    with open(sys.argv[1], "wb") as f:
        f.write(bytes(sector) + bytes(1 << 20))
    return 0


if __name__ == "__main__":
    sys.exit(main())
