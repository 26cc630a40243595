"""The command-line tool against the corpus of coded-format vectors
(testdata/vectors): each vector's plain bytes encode to its coded bytes and its
coded bytes decode to its plain bytes, through the real program and real files.

Run by CTest with pytest; the environment names the program and the corpus:
  VELTRAX_TOOL      the veltrax (or veltrax.exe) to run
  VELTRAX_EMULATOR  what runs it, when it is not native (wine)
  VELTRAX_VECTORS   vectors.json
"""
import json
import os
import subprocess
import tempfile

import pytest

TOOL = os.environ.get("VELTRAX_TOOL", "")
EMULATOR = os.environ.get("VELTRAX_EMULATOR", "")
CORPUS = os.environ.get("VELTRAX_VECTORS", os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "testdata", "vectors", "vectors.json"))


def load_vectors():
    folder = os.path.dirname(os.path.abspath(CORPUS))
    with open(CORPUS, encoding="utf-8") as f:
        document = json.load(f)
    vectors = []
    for entry in document["vectors"] if isinstance(document, dict) else document:
        def data(kind):
            if kind + "_hex" in entry:
                return bytes.fromhex(entry[kind + "_hex"])
            with open(os.path.join(folder, entry[kind + "_file"]), "rb") as f:
                return f.read()
        vectors.append(pytest.param(bytes.fromhex(entry["password_hex"]), data("plain"),
                                    data("coded"), id=entry["name"]))
    return vectors


VECTORS = load_vectors()


def run_tool(arguments, folder):
    """Runs the tool in folder; returns (exit code, standard error). The output goes to
    files, not pipes: a wineserver started by Wine would hold a pipe open for seconds."""
    command = ([EMULATOR] if EMULATOR else []) + [os.path.abspath(TOOL)] + arguments
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        done = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, stdout=out,
                              stderr=err, timeout=300)
        err.seek(0)
        return done.returncode, err.read().decode("utf-8", "replace")


def code_file(folder, mode, name, data, password):
    """Writes data to name, codes it with the password's bytes from a password file
    (the corpus's passwords hold no line break) and returns the output's bytes."""
    with open(os.path.join(folder, "password"), "wb") as f:
        f.write(password + b"\n")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    code, err = run_tool([mode, "-q", "--password-file", "password", name], folder)
    assert code == 0, f"veltrax {mode} ended with {code}: {err}"
    assert err == ""
    output = name + "_code" if mode == "encode" else name[:-len("_code")]
    with open(os.path.join(folder, output), "rb") as f:
        return f.read()


def test_corpus_is_there():
    assert TOOL, "VELTRAX_TOOL names no program"
    assert len(VECTORS) >= 20


@pytest.mark.parametrize("password,plain,coded", VECTORS)
def test_encoding_gives_the_coded_bytes(tmp_path, password, plain, coded):
    assert code_file(str(tmp_path), "encode", "plain.bin", plain, password) == coded


@pytest.mark.parametrize("password,plain,coded", VECTORS)
def test_decoding_gives_the_plain_bytes(tmp_path, password, plain, coded):
    assert code_file(str(tmp_path), "decode", "coded.bin_code", coded, password) == plain
