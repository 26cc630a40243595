#!/usr/bin/env python3
"""Known answers for the coding core, worked out with a plain model of the coding
formulas that shares nothing with the C++ code, printed as a C++ data file.

The build never runs this; its output is kept in the repository. To regenerate:

    python3 tests/core/vectors/make_vectors.py > tests/core/known_answers.inc

Everything is deterministic (a fixed xorshift generator, no library randomness), so
the same script prints the same file on every machine and Python version.
"""
import sys

SEED = 0x5B  # starting value of the running key sum; part of the coded format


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

def encode(pw, data, rows=None):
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
# Deterministic bytes.

class XorShift:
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


# ---------------------------------------------------------------------------
# Checks of the model itself, against values worked out by hand.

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
    # The closed form of the key stream agrees with the step-by-step one.
    rng = XorShift(7)
    for n in (1, 2, 3, 128, 129, 255):
        pw = bytes(rng.bytes(n, low=1))
        assert key_stream(pw) == key_stream_closed_form(pw)
    # Decoding undoes encoding.
    for n in (1, 2, 3, 17, 600):
        pw = bytes(rng.bytes(1 + n % 9, low=1))
        data = rng.bytes(n)
        assert decode(pw, encode(pw, data)) == data


# ---------------------------------------------------------------------------
# Output.

def c_string(data):
    """A C++ string literal of the bytes; octal escapes end after three digits, so
    they never swallow a following character."""
    out = []
    for b in data:
        c = chr(b)
        if 0x20 <= b < 0x7F and c not in '"\\?':
            out.append(c)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def c_bytes(data, indent="    "):
    lines = []
    for i in range(0, len(data), 16):
        lines.append(indent + ", ".join("0x%02X" % b for b in data[i:i + 16]) + ",")
    return "\n".join(lines)


def password_note(pw):
    return "%d bytes" % len(pw)


def main():
    self_checks()
    out = []
    w = out.append
    w("// Known answers for the coding core. Generated by tests/core/vectors/make_vectors.py,")
    w("// a plain model written from the coding formulas, apart from the C++ code; do not edit.")
    w("// Regenerate with: python3 tests/core/vectors/make_vectors.py > tests/core/known_answers.inc")
    w("")

    # --- Key streams -------------------------------------------------------
    rng = XorShift(0x5EED0001)
    long_pw = bytes((i * 37 + 11) % 255 + 1 for i in range(255))  # all 255 values but one, high bits too
    key_cases = [
        ("one character: N = 2, hand-worked (79 DE, sum 9C)", b"A"),
        ("the window's initial password", b"MYSECRET"),
        ("Cyrillic in Windows-1251 (high bit set)", "Пароль".encode("cp1251")),
        ("all bytes 0xFF", b"\xff" * 7),
        ("128 characters: indexes reach 255", bytes(rng.bytes(128, low=1))),
        ("129 characters: indexes 256 and 257 add 0 and 1", bytes(rng.bytes(129, low=1))),
        ("255 characters (the longest), N = 510", long_pw),
    ]
    w("const KeyStreamAnswer kKeyStreamAnswers[] = {")
    for note, pw in key_cases:
        key, total = key_stream(pw)
        w("  {\"%s\", %s, 0x%02X, %d, {" % (note, c_string(pw), total, len(key)))
        w(c_bytes(key))
        w("  }},")
    w("};")
    w("")

    # --- StepOffset, one or more inputs made to land in each row --------------
    # (note, j, k, e, p, q0, q1, expected row): the expected row is what the inputs
    # were chosen for; the model's own choice is asserted equal.
    picked = [
        ("case 1, p odd; hand-worked = 101", 10, 4, -55, 3, -60, 0, "1"),
        ("case 1, p even, lowest e and q0", 300, 299, -128, -2, -128, 5, "1"),
        ("case 1 before case 3 (q1 >= 120)", 77, 12, -60, 8, -60, 127, "1"),
        ("case 1 needs e <= -55: e = -54 falls to case 3", 10, 4, -54, 3, -60, 0, "3o"),
        ("case 1 needs q0 <= -60: q0 = -59 falls to case 3", 10, 4, -55, 3, -59, 0, "3o"),
        ("case 2, p odd, e = 71", 40, 7, 71, 9, 0, 0, "2o"),
        ("case 2, p even, e = 127", 40, 7, 127, -10, 0, 0, "2e"),
        ("case 2 before case 3 (q1 >= 120)", 41, 41, 100, 2, 0, 120, "2e"),
        ("case 2 needs e >= 71: e = 70 is case 5", 40, 7, 70, 9, 0, 0, "5o"),
        ("case 3 by q1 = 120, p odd", 5, 3, 60, 1, 0, 120, "3o"),
        ("case 3 by q1 = 120, p even", 5, 3, 60, 0, 0, 120, "3e"),
        ("case 3 by e = 9, p odd", 1000, 3, 9, -1, 0, 0, "3o"),
        ("case 3 by e = 9, p even", 1000, 3, 9, -128, 0, 0, "3e"),
        ("case 3 by e = 0 (a key byte 0), p even", 257, 1, 0, 4, 0, 0, "3e"),
        ("case 3 by e = -128 with q0 > -60", 999, 9, -128, 6, -59, 0, "3e"),
        ("case 3 needs q1 >= 120: q1 = 119 is case 5", 5, 3, 60, 1, 0, 119, "5o"),
        ("case 3 needs e <= 9: e = 10 is case 4", 1000, 3, 10, -1, 0, 0, "4o"),
        ("case 4 by e = 49, p odd", 300, 17, 49, 127, 0, 0, "4o"),
        ("case 4 by e = 49, p even", 300, 17, 49, 126, 0, 0, "4e"),
        ("case 4 by q1 = -3, p odd", 300, 17, 60, 33, 0, -3, "4o"),
        ("case 4 by q1 = -3, p even; k = 0", 300, 0, 60, 34, 0, -3, "4e"),
        ("case 4, p even, k = 0: hand-worked = 157", 300, 0, 30, -8, 0, 0, "4e"),
        ("case 4 needs e <= 49: e = 50 is case 5", 300, 17, 50, 127, 0, 0, "5o"),
        ("case 4 needs q1 <= -3: q1 = -2 is case 5", 300, 17, 60, 33, 0, -2, "5o"),
        ("case 5, p odd, lowest q1 and e", 2, 1, 50, -127, 5, -2, "5o"),
        ("case 5, p odd, highest q1 and e", 600, 90, 70, 5, 5, 119, "5o"),
        ("case 5, p even, k = j odd: bound = min(e, j) = j = 3, M = max(p, 3) = p",
         3, 3, 60, 10, 0, 0, "5e="),
        ("case 5, p even, k = j odd: negative p is the smaller, M = bound = 3",
         3, 3, 60, -4, 0, 0, "5e="),
        ("case 5, p even, k = j even: hand-worked = 208 (M = e = 60, T = 16)",
         4, 4, 60, 20, 0, 0, "5e="),
        ("case 5, p even, k = j even: M = p = 100 above the bound", 4, 4, 60, 100, 0, 0, "5e="),
        ("case 5, p even, k = j = 508: M = j counts as 252, T = j*j; hand-worked = 96",
         508, 508, 60, 20, 0, 0, "5e="),
        ("case 5, p even, k = j = 1: T = 1", 1, 1, 55, 0, 0, 0, "5e="),
        ("case 5, p even, k < j, k odd: bound = e = 55, M = p = -100", 301, 1, 55, -100, 0, 0, "5e<"),
        ("case 5, p even, k < j, k odd: bound = e = 55, M = 55 below p = 80",
         301, 1, 55, 80, 0, 0, "5e<"),
        ("case 5, p even, k < j, k = 0: bound = j, M = p, T = j", 301, 0, 66, 64, 0, 0, "5e<"),
        ("case 5, p even, k < j, k even: j <= k*k so T = k*k = 400", 300, 20, 60, 12, 0, 0, "5e<"),
        ("case 5, p even, k < j, k even: j > k*k so T = j", 300, 10, 60, 12, 0, 0, "5e<"),
        ("case 5, p even, k < j, k odd: j = k*k is not above, T = k*k = 441", 441, 21, 60, 2, 0, 0, "5e<"),
        ("case 5, p even, k < j, k odd, j = 2^31 - 2: bound = e", 2**31 - 2, 509, 61, 20, 0, 0, "5e<"),
        ("case 5, p even, k < j, k even, j = 2^31 - 2: bound = j, M = p", 2**31 - 2, 508, 60, 20, 0, 0, "5e<"),
        ("case 5, p even, k < j, k odd, j = 56 below e = 60: bound = j, M = min(58, 56)",
         56, 3, 60, 58, 0, 0, "5e<"),
        ("case 1 at j = 2^31 - 1, k = 509", 2**31 - 1, 509, -90, 17, -100, 3, "1"),
        ("case 2 at j = 2^31 - 1, p odd: the quotient uses all of j", 2**31 - 1, 255, 88, 1, 0, 0, "2o"),
        ("case 3 at j = 2^31 - 1, p even: j/(k+3) and j/2", 2**31 - 1, 254, 0, 0, 0, 0, "3e"),
        ("case 4 at j = 256: j counts as 0 in the sum, 85 in j/3", 256, 5, 20, 1, 0, 0, "4o"),
        ("case 5, p odd, at j = 2^31 - 1", 2**31 - 1, 100, 69, 3, 0, 0, "5o"),
    ]
    step_rows = []
    for note, j, k, e, p, q0, q1, row in picked:
        off, got = step_offset(j, k, e, p, q0, q1)
        assert got == row, (note, got, row)
        step_rows.append((note, j, k, e, p, q0, q1, off))

    # Random inputs over the whole domain, half with small positions, half large.
    rng = XorShift(0x5EED0002)
    for i in range(120):
        j = 1 + rng.next() % (600 if i % 2 == 0 else 2**31 - 1)
        k = rng.next() % (min(j, 509) + 1)
        if i % 5 == 0:
            k = min(j, 509)  # k = j where j < 510
        e, p, q0, q1 = (signed(rng.next()) for _ in range(4))
        if i % 3 == 0:
            e = 50 + rng.next() % 21  # land often in case 5
            q1 = -2 + rng.next() % 122
        off, row = step_offset(j, k, e, p, q0, q1)
        step_rows.append(("random, row %s" % row, j, k, e, p, q0, q1, off))

    w("// (what it pins, j, k, e, p, q0, q1, offset)")
    w("const StepOffsetAnswer kStepOffsetAnswers[] = {")
    for note, j, k, e, p, q0, q1, off in step_rows:
        w("  {\"%s\", %d, %d, %d, %d, %d, %d, 0x%02X}," % (note, j, k, e, p, q0, q1, off))
    w("};")
    w("")

    # --- Whole-buffer encodings ----------------------------------------------
    rng = XorShift(0x5EED0003)

    def find_password(want, tries=200000):
        """The first password from a fixed sequence whose key stream satisfies want."""
        search = XorShift(0x5EED0004)
        for _ in range(tries):
            pw = bytes(search.bytes(1 + search.next() % 8, low=1))
            if want(pw):
                return pw
        raise SystemExit("no password found")

    zero_key_pw = find_password(lambda pw: 0 in key_stream(pw)[0][2:] and len(pw) >= 3)
    zero_index = key_stream(zero_key_pw)[0].index(0, 2)

    def covers_all(pw):
        rows = set()
        encode(pw, rng_data_all, rows)
        return {"1", "2o", "2e", "5o", "5e=", "5e<"} <= rows and len(pw) >= 5
    rng_data_all = XorShift(0x5EED0005).bytes(1200)
    all_rows_pw = find_password(covers_all)

    def q1_high(pw):
        return signed(key_stream(pw)[0][1]) >= 120 and len(pw) >= 3
    q1_high_pw = find_password(q1_high)

    def q1_low(pw):
        key = key_stream(pw)[0]
        return signed(key[1]) <= -3 and signed(key[0]) > -60 and len(pw) >= 3
    q1_low_pw = find_password(q1_low)

    text = b"The quick brown fox jumps over the lazy dog. 0123456789\r\n"
    coding_cases = [
        ("L = 1, one-character password: byte 0 alone, hand-worked 00 -> DD", b"A", [0x00]),
        ("L = 2: one step at j = k = 1, hand-worked 00 00 -> DD 00", b"A", [0x00, 0x00]),
        ("one-character password: k is 1 at odd and 0 at even positions", b"A", list(text)),
        ("the window's initial password over text", b"MYSECRET", list(text * 2)),
        ("Cyrillic password and text in Windows-1251", "Пароль".encode("cp1251"),
         list("Кодирование выполнено успешно. Ёё Яя".encode("cp1251"))),
        ("L < N: every position has k = j", long_pw[:40], rng.bytes(50)),
        ("255-character password, L = 1100: k = j up to 509, then k < j, positions past 256",
         long_pw, rng.bytes(1100)),
        ("two-character password, L = 777: many turns of the key walk, positions past 256",
         b"pw", rng.bytes(777)),
        ("a key byte 0 at index %d of the stream is used like any other" % zero_index,
         zero_key_pw, rng.bytes(9 * len(zero_key_pw) + 5)),
        ("q1 >= 120: every position outside cases 1 and 2 is case 3", q1_high_pw, rng.bytes(300)),
        ("q1 <= -3: positions with e from 10 to 70 are case 4", q1_low_pw, rng.bytes(300)),
        ("every case 1, 2 and 5 row met, both k = j and k < j in case 5", all_rows_pw, rng_data_all),
        ("all zero bytes", b"zero", [0] * 64),
        ("all 0xFF bytes", "ЯЯЯ".encode("cp1251"), [0xFF] * 64),
    ]
    seen = set()
    notes = []
    for note, pw, plain in coding_cases:
        rows = set()
        coded = encode(pw, plain, rows)
        assert decode(pw, coded) == list(plain)
        seen |= rows
        notes.append((note, pw, plain, coded, rows))
    every_row = {"1", "2o", "2e", "3o", "3e", "4o", "4e", "5o", "5e=", "5e<"}
    assert every_row <= seen, every_row - seen

    w("// Whole buffers: (what it shows, password, plain, coded); the rows of StepOffset")
    w("// that each one meets are in the comment above it.")
    for i, (note, pw, plain, coded, rows) in enumerate(notes):
        w("// %s; rows met: %s" % (note, " ".join(sorted(rows)) or "none"))
        w("const std::uint8_t kPlain%d[] = {\n%s\n};" % (i, c_bytes(plain)))
        w("const std::uint8_t kCoded%d[] = {\n%s\n};" % (i, c_bytes(coded)))
    w("const CodingAnswer kCodingAnswers[] = {")
    for i, (note, pw, plain, coded, rows) in enumerate(notes):
        w("  {\"%s\", %s, %d, kPlain%d, kCoded%d}," % (note, c_string(pw), len(plain), i, i))
    w("};")
    w("")

    # --- Runs far into the data -------------------------------------------
    rng = XorShift(0x5EED0006)
    run_cases = [
        ("the last 40 positions before 2^31 - 1", b"MYSECRET", 2**31 - 1 - 40, 0x9A, rng.bytes(40)),
        ("600 positions up to 2^31 - 1, 255-character password", long_pw, 2**31 - 1 - 600, 0x00, rng.bytes(600)),
        ("positions from 1000000007, Cyrillic password", "Пароль".encode("cp1251"), 1000000007, 0xF1,
         rng.bytes(100)),
        ("positions from 65536, one-character password", b"A", 65536, 0x42, rng.bytes(64)),
    ]
    w("// Runs that start far into the data: (what, password, start, coded byte before")
    w("// start, plain, coded).")
    for i, (note, pw, start, prev, plain) in enumerate(run_cases):
        assert start + len(plain) <= 2**31 - 1  # the last position is at most 2^31 - 2
        coded = encode_run(pw, start, prev, plain)
        assert decode_run(pw, start, prev, coded) == plain
        w("const std::uint8_t kRunPlain%d[] = {\n%s\n};" % (i, c_bytes(plain)))
        w("const std::uint8_t kRunCoded%d[] = {\n%s\n};" % (i, c_bytes(coded)))
    w("const RunAnswer kRunAnswers[] = {")
    for i, (note, pw, start, prev, plain) in enumerate(run_cases):
        w("  {\"%s\", %s, %du, 0x%02X, %d, kRunPlain%d, kRunCoded%d}," %
          (note, c_string(pw), start, prev, len(plain), i, i))
    w("};")

    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
