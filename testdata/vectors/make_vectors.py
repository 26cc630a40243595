#!/usr/bin/env python3
"""Writes the corpus of test vectors (vectors.json and the data files beside it) with
the plain reference coder (reference_coder.py). The build never runs this; its output
is kept in the repository, and any change to it is a change of the coded format.

    python3 testdata/vectors/make_vectors.py

Everything is deterministic (a fixed xorshift generator, no library randomness), so
the same script writes the same files on every machine and Python version. It checks
that the corpus reaches every case and row of the step and the other edge cases that
docs/format.md lists, and that decoding restores every vector.
"""
import json
import os
import sys

from reference_coder import decode, encode, key_stream, self_checks, signed

HERE = os.path.dirname(os.path.abspath(__file__))
INLINE_LIMIT = 4096  # longer data go to files beside the JSON


class XorShift:
    """A 32-bit xorshift generator: the same numbers everywhere."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF or 1

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x

    def bytes(self, count, low=0):
        """count bytes in low..255."""
        return [low + self.next() % (256 - low) for _ in range(count)]


def line_safe(pw):
    """No vector's password holds a line feed or ends in a carriage return, so a tool
    that takes its password as one line of a file can run every vector."""
    return b"\n" not in pw and not pw.endswith(b"\r")


def find_password(want, seed, tries=200000):
    """The first password from a fixed sequence for which want(pw) holds."""
    search = XorShift(seed)
    for _ in range(tries):
        pw = bytes(search.bytes(1 + search.next() % 8, low=1))
        if line_safe(pw) and want(pw):
            return pw
    raise SystemExit("no password found")


def main():
    self_checks()
    rng = XorShift(0x7E57_0001)

    # 255 bytes: every value from 1 to 255 once in a scattered order, except that the
    # line feed and carriage return are replaced by 0x8A and 0x8D (which then occur twice).
    longest = bytes((b + 0x80 if b in (0x0A, 0x0D) else b)
                    for b in (((i * 37 + 11) % 255) + 1 for i in range(255)))
    cyrillic = "Пароль".encode("cp1251")
    text = b"The quick brown fox jumps over the lazy dog. 0123456789\r\n"

    zero_key = find_password(lambda pw: 0 in key_stream(pw)[0][2:] and len(pw) >= 3, 0x7E57_0002)
    zero_index = key_stream(zero_key)[0].index(0, 2)

    rows_data = XorShift(0x7E57_0003).bytes(1200)

    def case5_both_ways(pw):
        rows = set()
        encode(pw, rows_data, rows)
        return {"1", "2o", "2e", "5o", "5e=", "5e<"} <= rows and len(pw) >= 5
    all_rows = find_password(case5_both_ways, 0x7E57_0004)
    q1_high = find_password(lambda pw: signed(key_stream(pw)[0][1]) >= 120 and len(pw) >= 3,
                            0x7E57_0005)
    q1_low = find_password(lambda pw: signed(key_stream(pw)[0][1]) <= -3
                           and signed(key_stream(pw)[0][0]) > -60 and len(pw) >= 3, 0x7E57_0006)

    # (name, what it shows, password, plain bytes)
    cases = [
        ("length-1", "L = 1 with a one-byte password: byte 0 alone (00 -> DD by hand)",
         b"A", bytes([0x00])),
        ("length-1-ff", "L = 1: byte 0 wraps around (FF + 'p' + S)", b"p", bytes([0xFF])),
        ("length-2", "L = 2: one step, at j = k = 1 (00 00 -> DD 00 by hand)", b"A", bytes(2)),
        ("worked-example", "the worked example of docs/format.md", b"MYSECRET", b"Hello"),
        ("length-n", "L = N = 16: every position has k = j", b"MYSECRET", text[:16]),
        ("length-n-plus-1", "L = N + 1 = 17: the last position turns back to k = 0",
         b"MYSECRET", text[:17]),
        ("one-byte-password", "a one-byte password: k is 1 at odd and 0 at even positions",
         b"A", text),
        ("initial-window-password", "the window's initial password over text",
         b"MYSECRET", text * 2),
        ("cp1251-password", "a Windows-1251 password and text: bytes above 127, as they are",
         cyrillic, "Кодирование выполнено успешно. Ёё Яя".encode("cp1251")),
        ("cp1251-password-length-n", "a Windows-1251 password, L = N = 12", cyrillic,
         bytes(rng.bytes(12))),
        ("longest-password-short-data", "a 255-byte password, L = 40 < N: k = j throughout",
         longest, bytes(rng.bytes(40))),
        ("longest-password-length-n", "a 255-byte password, L = N = 510", longest,
         bytes(rng.bytes(510))),
        ("longest-password-length-n-plus-1", "a 255-byte password, L = N + 1 = 511", longest,
         bytes(rng.bytes(511))),
        ("longest-password", "a 255-byte password, L = 1100: k = j up to 509, then k < j",
         longest, bytes(rng.bytes(1100))),
        ("two-byte-password", "a two-byte password, L = 777: many turns of the key walk",
         b"pw", bytes(rng.bytes(777))),
        ("zero-key-byte", "key byte %d is 0 and is used like any other" % zero_index,
         zero_key, bytes(rng.bytes(9 * len(zero_key) + 5))),
        ("q1-high", "q1 >= 120: every position outside cases 1 and 2 is case 3", q1_high,
         bytes(rng.bytes(300))),
        ("q1-low", "q1 <= -3: positions with e from 10 to 70 are case 4", q1_low,
         bytes(rng.bytes(300))),
        ("every-row", "cases 1, 2 and 5 in both rows, case 5 with both k = j and k < j",
         all_rows, bytes(rows_data)),
        ("every-byte-value", "every byte value once, in order", b"Veltrax", bytes(range(256))),
        ("all-zero", "64 zero bytes", b"zero", bytes(64)),
        ("all-ff", "64 bytes 0xFF, password 'ЯЯЯ' in Windows-1251", "ЯЯЯ".encode("cp1251"),
         bytes([0xFF]) * 64),
        ("past-65536", "L = 70000 with a 255-byte password: positions past 65 536, "
         "where the sums take j's low 8 bits and the quotients all of it", longest,
         bytes(rng.bytes(70000))),
        ("past-65536-cp1251", "L = 65 600 with a Windows-1251 password", cyrillic,
         bytes(rng.bytes(65600))),
    ]

    entries = []
    seen_rows = set()
    names = set()
    for name, what, pw, plain in cases:
        assert name not in names and line_safe(pw) and 1 <= len(pw) <= 255 and 0 not in pw
        names.add(name)
        rows = set()
        coded = bytes(encode(pw, plain, rows))
        assert bytes(decode(pw, coded)) == plain
        seen_rows |= rows
        entry = {"name": name, "description": what, "password_hex": pw.hex(),
                 "rows": sorted(rows)}
        if len(plain) <= INLINE_LIMIT:
            entry["plain_hex"] = plain.hex()
            entry["coded_hex"] = coded.hex()
        else:
            entry["plain_file"] = name + ".plain"
            entry["coded_file"] = name + ".coded"
            for kind, data in (("plain", plain), ("coded", coded)):
                with open(os.path.join(HERE, entry[kind + "_file"]), "wb") as f:
                    f.write(data)
        entries.append(entry)

    # What the corpus must reach, together.
    every_row = {"1", "2o", "2e", "3o", "3e", "4o", "4e", "5o", "5e=", "5e<"}
    assert every_row <= seen_rows, every_row - seen_rows
    lengths = {len(plain) for _, _, _, plain in cases}
    assert {1, 2} <= lengths and max(lengths) > 65536
    for _, _, pw, plain in cases:
        if len(plain) == 2 * len(pw):
            break
    else:
        raise AssertionError("no vector with L = N")
    assert any(len(plain) == 2 * len(pw) + 1 for _, _, pw, plain in cases)
    assert {len(pw) for _, _, pw, _ in cases} >= {1, 255}
    zero_plain = next(plain for name, _, _, plain in cases if name == "zero-key-byte")
    assert len(zero_plain) > zero_index  # the walk reaches the zero key byte
    assert len(entries) >= 20

    document = {
        "description": "Test vectors of the Veltrax coded format (docs/format.md). Each "
                       "vector codes plain to coded with the password's bytes; decoding "
                       "coded gives plain back. Data are in hex or in files beside this one.",
        "vectors": entries,
    }
    with open(os.path.join(HERE, "vectors.json"), "w", encoding="utf-8") as f:
        json.dump(document, f, indent=1, ensure_ascii=False)
        f.write("\n")
    print("%d vectors, rows met: %s" % (len(entries), " ".join(sorted(seen_rows))))


if __name__ == "__main__":
    sys.exit(main())
