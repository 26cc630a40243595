#!/usr/bin/env python3
"""A plain reference coder of the Veltrax format, written from its description
(docs/format.md) and sharing nothing with the C++ code: every rule is one line
of Python, with no table, shortcut or speed-up. It checks the vector corpus and
codes single files.

    python3 reference_coder.py check [vectors.json]        # every vector, both ways
    python3 reference_coder.py encode PASSWORD_HEX IN OUT  # or decode

A password is given in hex, because the format takes its bytes as they are.
"""
import json
import os
import sys

SEED = 0x5B  # starting value of the running key sum; part of the coded format
MAX_LENGTH = 2**31 - 1  # the last position is 2^31 - 2
MAX_PASSWORD = 255


def signed(b):
    """A byte read as a signed 8-bit value."""
    b &= 0xFF
    return b - 256 if b >= 128 else b


# ---------------------------------------------------------------------------
# The key stream: two key bytes per password byte, then the final sum added to all.

def key_stream(pw):
    """(key bytes, final sum) of a password given as bytes, step by step."""
    total = SEED
    key = [0] * (2 * len(pw))
    for i, ch in enumerate(pw):
        total = (total + ch) % 256
        key[2 * i] = (ch + (2 * i) % 256 + total) % 256
        key[2 * i + 1] = (ch + (2 * i + 1) % 256) % 256
    key = [(b + total) % 256 for b in key]
    return key, total


def key_stream_closed_form(pw):
    """The same from the closed form: 2i -> S_i + 2ch + 2i + S, 2i+1 -> ch + 2i + 1 + S."""
    final = (SEED + sum(pw)) % 256
    key = []
    before = SEED
    for i, ch in enumerate(pw):
        key.append((before + 2 * ch + 2 * i + final) % 256)
        key.append((ch + 2 * i + 1 + final) % 256)
        before = (before + ch) % 256
    return key, final


# ---------------------------------------------------------------------------
# The offset of one position. Returns (offset, row) where row names the case and,
# where the case has two rows, the parity of p ("2o" = case 2, p odd); case 5 with
# an even p also says whether k = j ("5e=") or k < j ("5e<").

def step_offset(j, k, e, p, q0, q1):
    assert 1 <= j <= 2**31 - 1 and 0 <= k <= j and k < 510
    assert all(-128 <= v <= 127 for v in (e, p, q0, q1))
    odd = p & 1 == 1
    if e <= -55 and q0 <= -60:
        return (j // (k + 1) + j // 3 + 7 * k + j + p - e) % 256, "1"
    if e >= 71:
        if odd:
            return (j // (k + 1) + j + k + p - e) % 256, "2o"
        return (j // (k + 1) + j // 3 + p - e) % 256, "2e"
    if q1 >= 120 or e <= 9:
        if odd:
            return (j // (k + 1) + j // 3 + k + p - e) % 256, "3o"
        return (j // (k + 3) + j // 2 + j + k + p - e) % 256, "3e"
    if e <= 49 or q1 <= -3:
        if odd:
            return (j // 3 + j + k + p - e) % 256, "4o"
        return (j // (k + 1) + j // 3 + j + p - e + 7) % 256, "4e"
    if odd:
        return (2 * e - j // 3 - j - k - p) % 256, "5o"
    bound = min(e, j) if k % 2 == 1 else max(e, j)
    m = max(p, bound) if k == j else min(p, bound)
    t = j if j > k * k else k * k
    return (t + j - j // 3 - j // (k + 1) - m - 7) % 256, ("5e=" if k == j else "5e<")


# ---------------------------------------------------------------------------
# The passes, written as the per-position rules say: encoding walks up from
# position 0, decoding walks down and does position 0 last.

def check_arguments(pw, data):
    if not 1 <= len(pw) <= MAX_PASSWORD or 0 in pw:
        raise ValueError("a password has 1 to 255 bytes, none of them 0")
    if not 1 <= len(data) <= MAX_LENGTH:
        raise ValueError("the data have 1 to 2^31 - 1 bytes")


def encode(pw, data, rows=None):
    """The coded bytes of data; rows, when given, collects the rows of the step met."""
    check_arguments(pw, data)
    key, total = key_stream(pw)
    n = len(key)
    q0, q1 = signed(key[0]), signed(key[1])
    buf = list(data)
    buf[0] = (buf[0] + pw[0] + total) % 256
    for j in range(1, len(buf)):
        k = j % n
        off, row = step_offset(j, k, signed(key[k]), signed(buf[j - 1]), q0, q1)
        if rows is not None:
            rows.add(row)
        buf[j] = (buf[j] + off) % 256
    return buf


def decode(pw, data):
    check_arguments(pw, data)
    key, total = key_stream(pw)
    n = len(key)
    q0, q1 = signed(key[0]), signed(key[1])
    buf = list(data)
    for j in range(len(buf) - 1, 0, -1):
        k = j % n
        off, _ = step_offset(j, k, signed(key[k]), signed(buf[j - 1]), q0, q1)
        buf[j] = (buf[j] - off) % 256
    buf[0] = (buf[0] - pw[0] - total) % 256
    return buf


def encode_run(pw, start, previous, data):
    """Encodes bytes standing at positions start, start + 1, ... of longer data whose
    coded byte at start - 1 is previous. Returns the coded bytes."""
    key, _ = key_stream(pw)
    n = len(key)
    q0, q1 = signed(key[0]), signed(key[1])
    out = []
    p = previous
    for i, b in enumerate(data):
        j = start + i
        k = j % n
        off, _ = step_offset(j, k, signed(key[k]), signed(p), q0, q1)
        p = (b + off) % 256
        out.append(p)
    return out


def decode_run(pw, start, previous, coded):
    key, _ = key_stream(pw)
    n = len(key)
    q0, q1 = signed(key[0]), signed(key[1])
    out = []
    p = previous
    for i, b in enumerate(coded):
        j = start + i
        k = j % n
        off, _ = step_offset(j, k, signed(key[k]), signed(p), q0, q1)
        out.append((b - off) % 256)
        p = b
    return out


# ---------------------------------------------------------------------------
# Checks of the model itself, against values worked out by hand (docs/format.md
# works the first of them through in full).

def self_checks():
    # Password "A" (0x41 = 65), seed 91: S = 91 + 65 = 156 (0x9C).
    #   key 0 = S_0 + 2ch + 0 + S = 91 + 130 + 156 = 377 = 121 (0x79) mod 256
    #   key 1 = ch + 1 + S = 65 + 1 + 156 = 222 (0xDE)
    #   byte 0 gets ch + S = 65 + 156 = 221 (0xDD)
    assert key_stream(b"A") == ([0x79, 0xDE], 0x9C)
    # Encoding 00 00 with "A": byte 0 becomes DD. Position 1: k = 1, e = DE = -34,
    # q0 = 121, q1 = -34, p = DD = -35 (odd). Not case 1 (e > -55), not case 2,
    # case 3 (e <= 9), odd row: 1/2 + 1/3 + 1 + (-35) - (-34) = 0. So DD 00.
    assert step_offset(1, 1, -34, -35, 121, -34) == (0, "3o")
    assert encode(b"A", [0, 0]) == [0xDD, 0x00]
    # Case 1: j = 10, k = 4, e = -55, p = 3, q0 = -60:
    #   10/5 + 10/3 + 7*4 + 10 + 3 + 55 = 2 + 3 + 28 + 10 + 3 + 55 = 101.
    assert step_offset(10, 4, -55, 3, -60, 0) == (101, "1")
    # Case 5, p even, k = j = 4 (even), e = 60, p = 20: bound = max(60, 4) = 60,
    # M = max(20, 60) = 60, T = 4*4 = 16 (4 is not above 16):
    #   16 + 4 - 4/3 - 4/5 - 60 - 7 = 16 + 4 - 1 - 0 - 60 - 7 = -48 = 208 (0xD0).
    assert step_offset(4, 4, 60, 20, 0, 0) == (208, "5e=")
    # Case 5, p even, k = j = 508: bound = max(e, 508) = 508, M = max(p, 508) = 508
    # counts as 508 mod 256 = 252; T = 508*508 = 258064 = 16 mod 256.
    #   16 + 252 - 169 - 0 - 252 - 7 = -160 = 96 (508/3 = 169 = 0xA9).
    assert step_offset(508, 508, 60, 20, 0, 0) == (96, "5e=")
    # Case 4, p even, j = 300, k = 0, e = 30: 300/1 + 300/3 + 300 + p - 30 + 7
    # with p = -8: 300 + 100 + 300 - 8 - 30 + 7 = 669 = 157 mod 256.
    assert step_offset(300, 0, 30, -8, 0, 0) == (157, "4e")
    # "MYSECRET" over "Hi": the worked example of docs/format.md.
    assert key_stream(b"MYSECRET")[1] == 0xC7
    assert encode(b"MYSECRET", b"Hi") == [0x5C, 0xB8]
    # The closed form of the key stream agrees with the step-by-step one.
    for pw in (b"A", b"pw", bytes(range(1, 129)), bytes(range(1, 130)), bytes(range(1, 256))):
        assert key_stream(pw) == key_stream_closed_form(pw)


# ---------------------------------------------------------------------------
# The corpus.

def load_vectors(path):
    """The vectors of a corpus file as (name, password, plain, coded) with bytes."""
    folder = os.path.dirname(os.path.abspath(path))
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    entries = document["vectors"] if isinstance(document, dict) else document
    vectors = []
    for entry in entries:
        def data(kind):
            if kind + "_hex" in entry:
                return bytes.fromhex(entry[kind + "_hex"])
            with open(os.path.join(folder, entry[kind + "_file"]), "rb") as f:
                return f.read()
        vectors.append((entry["name"], bytes.fromhex(entry["password_hex"]), data("plain"),
                        data("coded")))
    return vectors


def check_corpus(path):
    """Codes every vector both ways; prints one line per vector and a summary."""
    passed = failed = 0
    for name, pw, plain, coded in load_vectors(path):
        problems = []
        if bytes(encode(pw, plain)) != coded:
            problems.append("encoding the plain bytes does not give the coded ones")
        if bytes(decode(pw, coded)) != plain:
            problems.append("decoding the coded bytes does not give the plain ones")
        if problems:
            failed += 1
            print(f"FAIL {name}: {'; '.join(problems)}")
        else:
            passed += 1
            print(f"ok   {name} ({len(plain)} bytes, password of {len(pw)} bytes)")
    print(f"{passed} passed, {failed} failed")
    return failed == 0 and passed > 0


def main(argv):
    self_checks()
    if len(argv) >= 2 and argv[1] == "check" and len(argv) <= 3:
        default = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vectors.json")
        return 0 if check_corpus(argv[2] if len(argv) == 3 else default) else 1
    if len(argv) == 5 and argv[1] in ("encode", "decode"):
        pw = bytes.fromhex(argv[2])
        with open(argv[3], "rb") as f:
            data = f.read()
        out = encode(pw, data) if argv[1] == "encode" else decode(pw, data)
        with open(argv[4], "wb") as f:
            f.write(bytes(out))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
