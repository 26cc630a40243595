"""The tool's manual page and shell completions against the tool itself: every option
that --help lists is described in the manual page and offered by each completion, the
page renders without warnings, and the bash, zsh and fish completions offer what they
should for the same command lines.

Run by CTest with pytest; the environment names the files:
  VELTRAX_TOOL         the veltrax program
  VELTRAX_MAN_PAGE     the manual page as installed (the build's veltrax.1)
  VELTRAX_COMPLETIONS  the folder of the completion scripts
"""
import os
import re
import shlex
import shutil
import subprocess

import pytest

TOOL = os.path.abspath(os.environ["VELTRAX_TOOL"]) if os.environ.get("VELTRAX_TOOL") else ""
MAN_PAGE = os.path.abspath(os.environ.get("VELTRAX_MAN_PAGE", ""))
COMPLETIONS = os.path.abspath(os.environ.get("VELTRAX_COMPLETIONS", ""))
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


def tool_output(*arguments):
    done = subprocess.run([TOOL, *arguments], capture_output=True, text=True, check=True)
    return done.stdout


def help_options():
    """Every option spelling of the Options section of --help: ["-h", "--help", ...]."""
    text = tool_output("--help")
    section = text.split("Options:", 1)[1].split("\n\n", 1)[0]
    options = []
    for line in section.splitlines():
        names = line.strip().split("  ", 1)[0]  # "-o,--output FILE"
        options += re.findall(r"(?<![\w-])--?[A-Za-z][\w-]*", names)
    assert "--help" in options and "--version" in options
    return options


def help_modes():
    """The modes --help names on its MODE line: ["encode", "decode", "check"]."""
    line = re.search(r"^  MODE +(.*)$", tool_output("--help"), re.M).group(1)
    modes = [word for word in re.split(r"[ ,]+", line) if word and word != "or"]
    assert "encode" in modes and "decode" in modes
    return modes


def help_exit_codes():
    section = tool_output("--help").split("Exit codes:", 1)[1].split("\n\n", 1)[0]
    return re.findall(r"^  (\d+)  ", section, re.M)


def man_source():
    with open(MAN_PAGE, encoding="utf-8") as f:
        return f.read()


def man_text():
    """The page as man shows it, on 80 columns, without hyphenation marks."""
    done = subprocess.run(["groff", "-man", "-Tutf8", "-rLL=78n", "-P-cbou"],
                          stdin=open(MAN_PAGE, "rb"), capture_output=True, check=True)
    return done.stdout.decode("utf-8").replace("\u2010", "-")


@pytest.mark.parametrize("option", help_options() if TOOL else [])
def test_every_help_option_is_described_in_the_manual_page(option):
    described = man_text().split("\nOPTIONS\n", 1)[1].split("\nPASSWORD\n", 1)[0]
    assert re.search(r"^ {7}(?! ).*(?<![\w-])" + re.escape(option) + r"(?![\w-])", described, re.M), \
        f"{option} has no entry under OPTIONS"


@pytest.mark.parametrize("mode", help_modes() if TOOL else [])
def test_every_mode_is_in_the_manual_page(mode):
    synopsis = man_text().split("\nSYNOPSIS\n", 1)[1].split("\nDESCRIPTION\n", 1)[0]
    assert re.search(r"(?<![\w-])" + mode + r"(?![\w-])", synopsis), mode


def test_the_manual_page_has_its_sections_and_warning():
    text = man_text()
    for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "PASSWORD",
                    "OUTPUT NAMES AND SAFETY", "EXIT STATUS", "EXAMPLES"):
        assert re.search(r"^" + section + r"$", text, re.M), section
    flat = " ".join(text.split())
    assert "The coded format is an obfuscation, not encryption." in flat
    status = flat.split("EXIT STATUS", 1)[1].split("EXAMPLES", 1)[0]
    for code in help_exit_codes():
        assert re.search(r"(?<!\d)" + code + r"(?!\d)", status), f"exit status {code}"


def test_the_manual_page_carries_the_tool_version():
    version = tool_output("--version").split()[-1]
    assert re.search(r'^\.TH VELTRAX 1 \S+ "Veltrax ' + re.escape(version) + '"', man_source(),
                     re.M)


def test_the_manual_page_renders_without_warnings():
    done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], stdin=open(MAN_PAGE, "rb"),
                          capture_output=True, text=True)
    assert done.returncode == 0 and done.stderr == "", done.stderr
    if shutil.which("man"):
        done = subprocess.run(["man", "--warnings", "-l", MAN_PAGE], capture_output=True, text=True,
                              env={**os.environ, "MANPAGER": "cat", "MANWIDTH": "80"})
        assert done.returncode == 0 and done.stderr == "", done.stderr


@pytest.mark.parametrize("script", ["veltrax.bash", "_veltrax", "veltrax.fish"])
def test_every_completion_offers_every_help_option_and_mode(script):
    with open(os.path.join(COMPLETIONS, script), encoding="utf-8") as f:
        text = f.read()
    for option in help_options() + help_modes():
        if script == "veltrax.fish" and option.startswith("-"):
            # fish names options without their dashes: -s o, -l output
            flag = "-l " if option.startswith("--") else "-s "
            assert flag + option.lstrip("-") in text, option
        else:
            assert re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", text), option


def bash_complete(line, folder):
    """What the bash completion offers for a command line typed up to its end."""
    script = f"""
source {BASH_COMPLETION}
source {os.path.join(COMPLETIONS, "veltrax.bash")}
COMP_LINE='{line}'
COMP_POINT=${{#COMP_LINE}}
read -ra COMP_WORDS <<< "$COMP_LINE"
[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
COMP_CWORD=$((${{#COMP_WORDS[@]}} - 1))
_veltrax veltrax "${{COMP_WORDS[COMP_CWORD]}}" "${{COMP_WORDS[COMP_CWORD-1]}}"
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
    done = subprocess.run(["bash", "-c", script], cwd=folder, capture_output=True, text=True,
                          env={**os.environ, "VELTRAX_TEST_VARIABLE": "x"})
    assert done.returncode == 0, done.stderr
    return done.stdout.split("\n")


def zsh_complete(line, folder):
    """What the zsh completion offers, from an interactive zsh driven through a pty."""
    hits = os.path.join(folder, ".hits")
    driver = os.path.join(os.path.dirname(os.path.abspath(__file__)), "zsh_complete.zsh")
    done = subprocess.run(["zsh", "-f", driver, line], cwd=folder, capture_output=True,
                          text=True, timeout=60,
                          env={**os.environ, "VELTRAX_TEST_VARIABLE": "x",
                               "VELTRAX_COMPLETIONS": COMPLETIONS, "VELTRAX_HITS": hits})
    assert done.returncode == 0, "zsh did not answer: " + done.stderr
    with open(hits, encoding="utf-8") as f:
        offered = [name for name in f.read().split("\n") if name not in ("<ready>", "<done>")]
    os.remove(hits)
    return offered


def fish_complete(line, folder):
    """What the fish completion offers (fish's own complete -C, the first field)."""
    script = f"source {os.path.join(COMPLETIONS, 'veltrax.fish')}; complete -C {shlex.quote(line)}"
    done = subprocess.run(["fish", "--no-config", "-c", script], cwd=folder, capture_output=True,
                          text=True, env={**os.environ, "VELTRAX_TEST_VARIABLE": "x"})
    assert done.returncode == 0, done.stderr
    return [entry.split("\t", 1)[0] for entry in done.stdout.split("\n")]


SHELLS = {
    "bash": (bash_complete, os.path.exists(BASH_COMPLETION)),
    "zsh": (zsh_complete, shutil.which("zsh") is not None),
    "fish": (fish_complete, shutil.which("fish") is not None),
}


# The same expectations for every shell: modes first, option names, the values of
# --password-charset and --password-env, coded files (and folders) for decode and check,
# any file for encode, and "-" where a file may be a standard stream.
@pytest.mark.parametrize("shell", SHELLS)
@pytest.mark.parametrize("line,expected", [
    ("veltrax ", ["check", "decode", "encode", "recover"]),
    ("veltrax e", ["encode"]),
    ("veltrax -q ", ["check", "decode", "encode", "recover"]),
    ("veltrax check ", ["notes.txt_code", "sub/"]),
    ("veltrax recover ", ["notes.txt_code", "sub/"]),
    ("veltrax recover --type x", ["xls", "xlsx", "xml"]),
    ("veltrax decode --password-charset CP", ["CP1251", "CP866"]),
    ("veltrax encode --pass", ["--password-charset", "--password-env", "--password-file",
                               "--password-out"]),
    ("veltrax decode --password-env VELTRAX_TEST_VA", ["VELTRAX_TEST_VARIABLE"]),
    ("veltrax encode ", ["notes.txt", "notes.txt_code", "sub/"]),
    ("veltrax decode ", ["notes.txt_code", "sub/"]),
    ("veltrax decode -o ", ["-", "notes.txt", "notes.txt_code", "sub/"]),
    ("veltrax encode --password-file ", ["-", "notes.txt", "notes.txt_code", "sub/"]),
])
def test_completion_offers_modes_options_and_files(tmp_path, shell, line, expected):
    complete, installed = SHELLS[shell]
    if not installed:
        pytest.skip(shell + " is not installed")
    (tmp_path / "notes.txt").write_bytes(b"x")
    (tmp_path / "notes.txt_code").write_bytes(b"y")
    (tmp_path / "sub").mkdir()
    # Folders are shown with a slash, whether the shell adds it to the match or not.
    offered = sorted({name.rstrip("/") + "/" if (tmp_path / name.rstrip("/")).is_dir() else name
                      for name in complete(line, str(tmp_path)) if name})
    assert offered == expected
