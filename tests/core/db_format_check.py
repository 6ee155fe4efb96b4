#!/usr/bin/env python3
"""Independent check of the station database file format.

  db_format_check.py build FILE   writes an image with markers at known offsets
  db_format_check.py check FILE   checks an image that the station saved

Offsets are written out here from the file layout, not taken from the C++
code; the CRC is binascii.crc_hqx (CRC-16/CCITT, initial 0xFFFF) over the
whole image with its CRC field taken as 0.
"""
import binascii
import os
import stat
import struct
import sys

SIZE = 563728
CHANNELS = 0
OWN = 18504
OTHER = 18984
NETS = 537384
KEYS = 539704
CONFIG = 539784
AMD_INDEX = 551716
AMD = 551720
LAST_AGE = 563720
CRC = 563724


def chan(n):
    return CHANNELS + n * 72


def own(i):
    return OWN + i * 24


def other(i):
    return OTHER + i * 5184


def cell(i, c):
    return other(i) + 44 + c * 20


def net(i):
    return NETS + i * 116


def key(k):
    return KEYS + k * 16


def amd(k):
    return AMD + k * 120


def crc_of(image):
    body = bytes(image[:CRC]) + b"\0\0\0\0"
    return binascii.crc_hqx(body, 0xFFFF)


def put_int(img, off, v):
    struct.pack_into("<i", img, off, v)


def put_text(img, off, size, text):
    raw = text.encode("ascii")
    assert len(raw) < size
    img[off:off + size] = raw + b"\0" * (size - len(raw))


def build(path):
    img = bytearray(SIZE)
    put_int(img, chan(1) + 4, 1)                 # in use
    put_int(img, chan(1) + 16, 3)                # permission TX and RX
    put_int(img, chan(1) + 32, 0x0003)           # scan groups 0 and 1
    put_int(img, chan(1) + 36, 0)                # rx mode LSB
    put_int(img, chan(1) + 48, 2)                # key index
    put_int(img, chan(1) + 52, 7100500)          # tx Hz
    put_int(img, chan(1) + 56, 7100000)          # rx Hz
    put_int(img, chan(1) + 60, 33)               # sounding countdown (cleared by the load)
    put_int(img, chan(256) + 4, 1)
    put_int(img, chan(256) + 56, 29000000)
    img[own(3)] = 3
    put_int(img, own(3) + 4, 1)
    put_text(img, own(3) + 8, 16, "OWN3")
    img[other(99)] = 99
    put_int(img, other(99) + 4, 1)
    put_int(img, other(99) + 8, 1)               # dynamic
    put_text(img, other(99) + 12, 16, "FAR99")
    put_int(img, other(99) + 28, 3000)           # TWR ms
    put_int(img, other(99) + 32, 1500)           # TT ms
    put_int(img, other(99) + 36, 42)             # age min
    img[other(99) + 40] = 9                      # last channel
    put_int(img, cell(99, 256) + 0, 12 | (20 << 6) | (3 << 12))
    put_int(img, cell(99, 256) + 4, 7)
    put_int(img, cell(99, 256) + 8, 5 | (6 << 6) | (1 << 12))
    put_int(img, cell(99, 256) + 12, 8)
    img[net(19)] = 19
    put_int(img, net(19) + 4, 1)
    put_text(img, net(19) + 8, 16, "NET19")
    img[net(19) + 24] = 3                        # self index
    img[net(19) + 25] = 2                        # member count
    put_int(img, net(19) + 28, 3)                # slot 0: own address 3
    put_int(img, net(19) + 32, 99)               # slot 1: other address 99
    put_int(img, net(19) + 108, 1)               # self member number
    put_int(img, net(19) + 112, 0)               # self slot
    put_int(img, key(4) + 0, 0x123456)
    put_int(img, key(4) + 4, 0x789ABCDE)
    put_int(img, key(4) + 8, 7)
    put_int(img, key(4) + 12, 1)
    put_int(img, CONFIG + 0, 1)                  # current scan group
    put_text(img, CONFIG + 4 + 640, 40, "GROUP ONE")
    put_int(img, CONFIG + 10248, 777)            # TWA s
    put_int(img, CONFIG + 10252, 58)             # radio model SGC2000: no ageing
    put_text(img, CONFIG + 10316, 17, "OWN3")
    img[CONFIG + 11357:CONFIG + 11381] = bytes(range(1, 25))
    put_text(img, CONFIG + 11392, 92, "HELLO WORLD")
    put_int(img, CONFIG + 11552, 17)             # TXAL
    img[CONFIG + 11720] = 1                      # recorder enabled
    put_int(img, CONFIG + 11764 + 36, 300)       # FS-1052 minimum ARQ rate
    put_text(img, CONFIG + 11812, 52, "1200L")
    put_int(img, CONFIG + 11928, 2)              # antenna-switch type
    put_int(img, AMD_INDEX, 1)
    put_int(img, amd(0) + 0, 1)
    put_int(img, amd(0) + 4, 1234567890)
    put_text(img, amd(0) + 8, 16, "FAR99")
    put_text(img, amd(0) + 24, 91, "TEST MSG")
    put_int(img, amd(0) + 116, 1)
    put_int(img, LAST_AGE, 1797595200)
    put_int(img, CRC, crc_of(img))
    with open(path, "wb") as f:
        f.write(img)
    return 0


def check(path):
    errors = []
    with open(path, "rb") as f:
        img = f.read()

    def expect(what, got, want):
        if got != want:
            errors.append("%s: got %r, want %r" % (what, got, want))

    def get_int(off):
        return struct.unpack_from("<i", img, off)[0]

    def get_text(off, size):
        return img[off:off + size].split(b"\0", 1)[0].decode("ascii", "replace")

    expect("size", len(img), SIZE)
    if len(img) == SIZE:
        expect("crc", get_int(CRC), crc_of(img))
        expect("mode", stat.S_IMODE(os.stat(path).st_mode), 0o600)
        expect("channel 7 number", img[chan(7)], 7)
        expect("channel 7 in use", get_int(chan(7) + 4), 1)
        expect("channel 7 rx Hz", get_int(chan(7) + 56), 14109000)
        expect("channel 7 tx Hz", get_int(chan(7) + 52), 14109500)
        expect("channel 7 groups", get_int(chan(7) + 32), 0x20)
        expect("channel 256 number byte", img[chan(256)], 0)
        expect("channel 256 rx Hz", get_int(chan(256) + 56), 28000000)
        expect("channel 0 groups", get_int(chan(0) + 32), 0xFFFF)
        expect("own 2 name", get_text(own(2) + 8, 16), "ABC")
        expect("own 2 in use", get_int(own(2) + 4), 1)
        expect("other 0 name", get_text(other(0) + 12, 16), "XYZ")
        expect("other 0 TWR", get_int(other(0) + 28), 2048)
        expect("other 0 TT", get_int(other(0) + 32), 1045)
        expect("other 0 age never", get_int(other(0) + 36), 2147483647)
        expect("other 0 cell 7 OTHER", get_int(cell(0, 7)), 49 | (49 << 6) | (7 << 12))
        expect("key 1 low", get_int(key(1) + 4), 0x01020304)
        expect("key 1 valid", get_int(key(1) + 12), 1)
        expect("TWA", get_int(CONFIG + 10248), 4321)
        expect("MOTD", get_text(CONFIG + 11392, 92), "SAVED BY C++")
        expect("data rate", get_text(CONFIG + 11812, 52), "2400S")
        for t in range(6):
            expect("trace %d" % t, get_int(CONFIG + 11696 + 4 * t), 0)
        expect("data-link trace", img[CONFIG + 11764 + 24], 0)
        expect("AMD index", get_int(AMD_INDEX), 1)
        expect("AMD 0 sender", get_text(amd(0) + 8, 16), "XYZ")
        expect("AMD 0 text", get_text(amd(0) + 24, 91), "FROM THE TEST")
        expect("AMD 0 channel", get_int(amd(0) + 116), 7)
        expect("last ageing", get_int(LAST_AGE), 1797595200)
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("build", "check"):
        print(__doc__)
        sys.exit(2)
    sys.exit(build(sys.argv[2]) if sys.argv[1] == "build" else check(sys.argv[2]))
