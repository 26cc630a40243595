#!/usr/bin/env python3
"""Password recovery on real files: gathers files that others made from this machine
(/usr/share, /usr/include, the Python library, Russian manual pages turned into
Windows-1251 and CP866, tars of documentation folders made by GNU tar and Python's
tarfile, and gzip files of its texts made as gzip makes a file of one's own), codes each
with a password of the kinds people use, runs `veltrax recover --hex` on it, and prints
the share found per kind of file and per kind of password, the times, and any wrong
password (there must be none).

    recover_real.py [--cases N] [--seed S] [--veltrax PATH] [--dir DIR] [--markdown]
                    [--kinds K,K] [--passwords P,P]

The corpus is built on the machine each run and never committed. Exit status 0 when no
wrong password was reported, 1 otherwise (the shares are figures, not a pass mark).
"""
import argparse
import collections
import gzip
import json
import os
import random
import statistics
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "testdata", "vectors"))
import reference_coder  # noqa: E402

ROOTS = ["/usr/share", "/usr/include", "/usr/lib/python3", "/usr/lib/python3.11", "/usr/lib/x86_64-linux-gnu"]

# Kinds of file by extension; text kinds are taken only where the bytes are text.
TYPED = {
    ".png": "png", ".bmp": "bmp", ".gif": "gif", ".jpg": "jpeg", ".jpeg": "jpeg", ".pdf": "pdf",
    ".wav": "wav", ".ttf": "font", ".otf": "font", ".ico": "ico", ".dll": "pe", ".exe": "pe",
    ".so": "elf", ".mo": "mo", ".jar": "zip", ".zip": "zip", ".odt": "zip", ".tar": "tar",
    ".gz": "gzip", ".oga": "ogg", ".ogg": "ogg", ".tif": "tiff", ".tiff": "tiff", ".svg": "svg",
}
TEXT = {
    ".txt": "prose", ".md": "prose", ".rst": "prose", ".pod": "prose", ".1": "manual",
    ".h": "code", ".hpp": "code", ".c": "code", ".py": "code", ".pm": "code", ".pl": "code",
    ".vim": "code", ".js": "code", ".sh": "code", ".css": "code", ".tcl": "code", ".cmake": "code",
    ".html": "markup", ".htm": "markup", ".xml": "markup", ".json": "data", ".csv": "data",
    ".conf": "data", ".cfg": "data", ".sql": "code",
}

WORDS = ("sunshine dragon monkey shadow master summer flower hunter freedom orange silver "
         "purple cookie banana secret winter pepper ginger butter rocket garden friend window "
         "coffee yellow castle spring forest planet river mountain tiger falcon violet").split()
NAMES = ("Natasha Anna Maria Olga Ivan Sergey Alexander Michael Jennifer Jessica Robert David "
         "Daniel Thomas Elena Dmitry Svetlana Andrew Sophie Pierre").split()
RUSSIAN = ("солнышко котик зайка любовь пароль привет москва наташа весна радуга ромашка "
           "звезда малыш дружба мечта").split()


def human_password(rng, kind):
    if kind == "word":
        pw = rng.choice(WORDS) + rng.choice(["", "", "1", "123", "!"])
    elif kind == "name+digits":
        pw = rng.choice(NAMES) + str(rng.choice([rng.randint(1950, 2012), rng.randint(1, 99)]))
    elif kind == "phrase":
        pw = " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 4)))
    elif kind == "cyrillic-utf8":
        return (rng.choice(RUSSIAN) + rng.choice(["", "1", "2024"])).encode("utf-8")[:24]
    else:
        return (rng.choice(RUSSIAN) + rng.choice(["", "1", "2024"])).encode("cp1251")
    return pw.encode()[:24]


def random_password(rng, low, high):
    return bytes(rng.randint(0x21, 0x7E) for _ in range(rng.randint(low, high)))


def is_text(data):
    if b"\0" in data[:65536]:
        return False
    try:
        data[:65536].decode("utf-8")
        return True
    except UnicodeDecodeError as e:
        return e.start > 65530


def make_tars(rng, folder, count):
    """Tars of the machine's documentation folders, made by GNU tar (its own format) and by
    Python's tarfile (POSIX ustar, and PAX, which adds an extended header where a value asks
    for one), half each: the machine holds few tars of its own."""
    import tarfile
    os.makedirs(folder, exist_ok=True)
    docs = sorted(d for d in os.listdir("/usr/share/doc") if os.path.isdir(os.path.join("/usr/share/doc", d)))
    rng.shuffle(docs)
    made = []
    for number, name in enumerate(docs[:count]):
        path = os.path.join(folder, "%03d-%s.tar" % (number, name))
        if not os.path.exists(path):
            if number % 2 == 0:
                subprocess.run(["tar", "cf", path, "-C", "/usr/share/doc", name], check=True,
                               stderr=subprocess.DEVNULL)
            else:
                with tarfile.open(path, "w", format=tarfile.USTAR_FORMAT if number % 4 == 1
                                  else tarfile.PAX_FORMAT) as tar:
                    tar.add(os.path.join("/usr/share/doc", name), arcname=name)
        made.append(path)
    return made


def gather(rng, per_kind, tars=""):
    found = collections.defaultdict(list)
    named = []  # texts to gzip as a user would: with their name and time
    if tars:
        # A generator of their own, so that the other kinds' picks stay as without tars.
        made = make_tars(random.Random(17), tars, 4 * per_kind)
        found["tar"].extend(p for p in made if 4096 <= os.path.getsize(p) <= (16 << 20))
    for root in ROOTS:
        for folder, _, names in os.walk(root):
            for name in names:
                path = os.path.join(folder, name)
                try:
                    # Files whose path hashes even taught the text model
                    # (scripts/learn-recovery-models): only the others are measured.
                    if zlib.crc32(path.encode()) % 2 == 0:
                        continue
                    if os.path.islink(path) or not os.path.isfile(path):
                        continue
                    size = os.path.getsize(path)
                except OSError:
                    continue
                extension = os.path.splitext(name)[1].lower()
                if name.endswith(".pdf.gz"):
                    found["pdf"].append(path)
                elif extension == ".gz" and "/man/ru/" in path:
                    found["manual-ru"].append(path)
                elif extension == ".gz" and "/doc/" in path and "changelog" in name:
                    found["changelog"].append(path)
                elif 4096 <= size <= (16 << 20):
                    kind = TYPED.get(extension) or TEXT.get(extension)
                    if ".so." in name and kind is None:
                        kind = "elf"
                    if kind:
                        found[kind].append(path)
                    if extension in TEXT and size >= 3 * 4096:
                        named.append(path)
    files = []
    for kind, paths in sorted(found.items()):
        rng.shuffle(paths)
        taken = 0
        for path in paths:
            if taken >= per_kind:
                break
            with open(path, "rb") as f:
                data = f.read()
            if kind in ("manual-ru", "changelog") or path.endswith(".pdf.gz"):
                try:
                    data = gzip.decompress(data)
                except OSError:
                    continue
            if len(data) < 4096:
                continue
            if kind in TEXT.values() or kind in ("manual-ru", "changelog"):
                if not is_text(data):
                    continue
            if kind == "manual-ru":
                text = data.decode("utf-8", "replace")
                variants = [("utf8", data)]
                for charset in ("cp1251", "cp866"):
                    try:
                        variants.append((charset, text.encode(charset)))
                    except UnicodeEncodeError:
                        pass
                for charset, bytes_ in variants:
                    files.append(("manual-ru-" + charset, path, bytes_))
            else:
                files.append((kind, path, data))
            taken += 1
    # gzip files as gzip makes them of one's own files (the name and the time stored),
    # made here from texts of the machine, after the other kinds so that their picks and
    # passwords stay as they were. A generator of their own, like the tars'.
    picker = random.Random(19)
    picker.shuffle(named)
    taken = 0
    for path in named:
        if taken >= per_kind:
            break
        with open(path, "rb") as f:
            data = f.read()
        if is_text(data):
            files.append(("gzip-named", path, data))
            taken += 1
    return files


def gzip_as_user(data, stored, source):
    """data compressed as `gzip` compresses a file named `stored`: the name and the time
    of the source in the header."""
    import io
    buffer = io.BytesIO()
    with gzip.GzipFile(filename=stored, mode="wb", fileobj=buffer, mtime=int(os.path.getmtime(source))) as f:
        f.write(data)
    return buffer.getvalue()


PASSWORD_KINDS = ["random-1-8", "random-9-16", "random-17-32", "word", "name+digits", "phrase",
                  "cyrillic-utf8", "cyrillic-cp1251"]


def make_password(rng, kind):
    if kind.startswith("random-"):
        low, high = map(int, kind.split("-")[1:])
        return random_password(rng, low, high)
    return human_password(rng, kind)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cases", type=int, default=2, help="passwords of each kind per file kind")
    parser.add_argument("--per-kind", type=int, default=6, help="files of each kind")
    parser.add_argument("--seed", type=int, default=5)
    parser.add_argument("--veltrax", default=os.path.join(HERE, "..", "build", "native", "bin", "veltrax"))
    parser.add_argument("--dir", default=os.path.join(HERE, "..", "build", "bench", "recover-real"))
    parser.add_argument("--kinds", default="", help="only these file kinds (comma-separated)")
    parser.add_argument("--passwords", default="", help="only these password kinds")
    parser.add_argument("--extra", default="", help="extra recover options, space-separated")
    parser.add_argument("--json", default="", help="write every case here")
    parser.add_argument("--mode", choices=["bytes", "known", "candidates"], default="bytes",
                        help="bytes: the coded file alone; known: with its first 200 plain bytes; "
                             "candidates: with a list of 1000 passwords holding the right one")
    args = parser.parse_args(argv)
    rng = random.Random(args.seed)
    os.makedirs(args.dir, exist_ok=True)
    wanted = args.kinds.split(",") if args.kinds else []
    files = gather(rng, args.per_kind, os.path.join(args.dir, "tars") if not wanted or "tar" in wanted else "")
    if wanted:
        files = [f for f in files if f[0] in wanted]
    kinds = [k for k in PASSWORD_KINDS if not args.passwords or k in args.passwords.split(",")]
    results = []
    for number, (kind, source, data) in enumerate(files):
        text_data = data
        for pkind in kinds:
            for _ in range(args.cases):
                if pkind == "random-17-32" and kind not in TEXT.values() and not kind.startswith(("manual", "changelog")):
                    continue
                pw = make_password(rng, pkind)
                name = "%04d-%s%s" % (number, kind, ".txt" if kind.startswith(("manual-ru", "changelog")) else ".pdf" if kind == "pdf" else os.path.splitext(source)[1])
                if kind == "gzip-named":
                    stored = "%04d-%s" % (number, os.path.basename(source))
                    name = stored + ".gz"
                    data = gzip_as_user(text_data, stored, source)
                plain = os.path.join(args.dir, name)
                with open(plain, "wb") as f:
                    f.write(data)
                coded = plain + "_code"
                if os.path.exists(coded):
                    os.remove(coded)
                for leftover in (plain + ".known", plain + ".list"):
                    if os.path.exists(leftover):
                        os.remove(leftover)
                env = dict(os.environb)
                env[b"VELTRAX_BENCH_PASSWORD"] = pw
                subprocess.run([args.veltrax, "encode", "-q", "--password-env", "VELTRAX_BENCH_PASSWORD", plain],
                               env=env, check=True)
                os.remove(plain)
                extra = args.extra.split()
                if args.mode == "known":
                    # The first 200 plain bytes, as a user who kept a copy of a file's start.
                    with open(plain + ".known", "wb") as f:
                        f.write(data[:200])
                    extra += ["--known", plain + ".known"]
                elif args.mode == "candidates":
                    # The password among a thousand others, as a list of the user's old ones.
                    others = [make_password(rng, rng.choice(PASSWORD_KINDS)) for _ in range(999)]
                    others.insert(rng.randrange(1000), pw)
                    with open(plain + ".list", "wb") as f:
                        f.write(b"".join(o + b"\n" for o in others if b"\n" not in o))
                    extra += ["--candidates", plain + ".list"]
                start = time.perf_counter()
                run = subprocess.run([args.veltrax, "recover", "--hex"] + extra + [coded],
                                     capture_output=True)
                seconds = time.perf_counter() - start
                found = run.returncode == 0
                right = False
                if found:
                    got = bytes.fromhex(run.stdout.decode().strip().split("\t")[-1])
                    right = reference_coder.key_stream(got) == reference_coder.key_stream(pw)
                os.remove(coded)
                for leftover in (plain + ".known", plain + ".list"):
                    if os.path.exists(leftover):
                        os.remove(leftover)
                results.append(dict(kind=kind, source=source, size=len(data), pkind=pkind, length=len(pw),
                                    password_hex=pw.hex(), found=found, right=right, seconds=seconds,
                                    exit=run.returncode, stderr=run.stderr.decode("utf-8", "replace")[-300:]))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)

    def share(rows):
        if not rows:
            return "-"
        return "%d/%d" % (sum(r["right"] for r in rows), len(rows))

    file_kinds = sorted({r["kind"] for r in results})
    print("| file kind | " + " | ".join(kinds) + " | all |")
    print("|---" * (len(kinds) + 2) + "|")
    for fk in file_kinds:
        rows = [r for r in results if r["kind"] == fk]
        print("| %s | %s | %s |" % (fk, " | ".join(share([r for r in rows if r["pkind"] == pk]) for pk in kinds),
                                   share(rows)))
    print("| all | %s | %s |" % (" | ".join(share([r for r in results if r["pkind"] == pk]) for pk in kinds),
                                 share(results)))
    wrong = [r for r in results if r["found"] and not r["right"]]
    times = [r["seconds"] for r in results]
    print("\n%d cases, %d found right, %d wrong; median %.3f s, max %.3f s" %
          (len(results), sum(r["right"] for r in results), len(wrong), statistics.median(times), max(times)))
    for r in wrong:
        print("WRONG:", r["kind"], r["source"], r["password_hex"])
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
