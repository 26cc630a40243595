"""The tool's manual page, shell completions and the README against the tool itself: every
option that --help lists is described in the manual page and offered by each completion, the
page renders without warnings, the bash, zsh and fish completions offer what they should for
the same command lines, the README's first session gives what the README shows, its commands
use modes and options the tool has, and the links between the documents lead somewhere.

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

from cli_support import TerminalRun

TOOL = os.path.abspath(os.environ["VELTRAX_TOOL"]) if os.environ.get("VELTRAX_TOOL") else ""
MAN_PAGE = os.path.abspath(os.environ.get("VELTRAX_MAN_PAGE", ""))
COMPLETIONS = os.path.abspath(os.environ.get("VELTRAX_COMPLETIONS", ""))
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
README = os.path.join(SOURCE, "README.md")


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


def readme_blocks():
    """The README's code blocks (indented by four spaces), each a list of its lines."""
    with open(README, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks, block = [], []
    for line in lines + ["end"]:
        if line.startswith("    ") or (block and not line.strip()):
            block.append(line[4:])
        elif block:
            while not block[-1].strip():
                block.pop()
            blocks.append(block)
            block = []
    return blocks


def readme_session():
    """The README's first run: [(command, passwords typed at its prompts, output shown)]."""
    block = next(b for b in readme_blocks() if b[0].startswith("$ "))
    steps = []
    for line in block:
        if line.startswith("$ "):
            command = line[2:]
            typed = re.search(r"#.*?\btype (\S+?),?( twice)?(?: |$)", command)
            passwords = [typed.group(1)] * (2 if typed.group(2) else 1) if typed else []
            steps.append((command, passwords, []))
        else:
            steps[-1][2].append(line)
    return steps


@pytest.mark.skipif(not TOOL or not os.path.exists("/usr/share/common-licenses/GPL-3"),
                    reason="needs the native tool and Debian's licence texts")
def test_the_readme_first_run_shows_what_the_tool_prints(tmp_path):
    steps = readme_session()
    assert any(passwords for _, passwords, _ in steps), "the session types no password"
    environment = {"PATH": os.path.dirname(TOOL) + os.pathsep + os.environ["PATH"],
                   "LC_ALL": "C.UTF-8", "COLUMNS": "200"}
    for command, passwords, shown in steps:
        run = TerminalRun(None, [], str(tmp_path), command=["/bin/bash", "-c", command],
                          env=environment)
        at = 0
        for password in passwords:
            at = run.wait_for(b":", run.wait_for(b"Password", at))
            run.send(password.encode() + b"\n")
        run.finish()
        text = run.text().replace("\r\n", "\n").rstrip()
        printed = [line.rstrip() for line in text.split("\n")] if text else []
        assert printed == [line.rstrip() for line in shown], \
            f"{command!r} prints {printed}, the README shows {shown}"


def readme_tool_arguments():
    """The words after `veltrax` in every command line of the README's code blocks."""
    found = []
    for block in readme_blocks():
        for line in block:
            line = line[2:] if line.startswith("$ ") else line
            if not re.match(r"(\S+ )*veltrax ", line) or " veltrax: " in " " + line:
                continue
            words = shlex.split(line, comments=True)
            for start in [i + 1 for i, word in enumerate(words) if word == "veltrax"]:
                arguments = []
                for word in words[start:]:
                    if word in ("|", ">", "&&", ";"):
                        break
                    arguments.append(word)
                found.append((line, arguments))
    return found


def test_the_readme_commands_use_the_tool_modes_and_options():
    if not TOOL:
        pytest.skip("needs the tool")
    commands = readme_tool_arguments()
    assert len({tuple(arguments[:1]) for _, arguments in commands}) >= 3, commands
    options, modes = set(help_options()), set(help_modes())
    for line, arguments in commands:
        named = [word for word in arguments if not word.startswith(("-", "["))]
        assert named and set(named[0].split("|")) <= modes, f"{line}: no mode of --help"
        for word in arguments:
            if re.match(r"^--[A-Za-z]", word):
                assert word.split("=", 1)[0] in options, f"{line}: {word} is not in --help"
            elif re.match(r"^-[A-Za-z]+$", word):
                for letter in word[1:]:
                    assert "-" + letter in options, f"{line}: -{letter} is not in --help"


def test_the_package_names_carry_the_tool_version():
    if not TOOL:
        pytest.skip("needs the tool")
    version = tool_output("--version").split()[-1]
    names = [f"veltrax_{version}-1_amd64.deb", f"veltrax-{version}-win32-setup.exe",
             f"veltrax-{version}-win32.zip"]
    for document in (README, os.path.join(SOURCE, "docs", "development.md")):
        with open(document, encoding="utf-8") as f:
            text = f.read()
        for name in names:
            assert name in text, f"{os.path.basename(document)} does not name {name}"
        for written in re.findall(r"veltrax[_-](\d+\.\d+\.\d+)", text):
            assert written == version, f"{os.path.basename(document)} names version {written}"


def heading_anchors(path):
    """The anchors of a Markdown file's headings, as GitHub makes them."""
    with open(path, encoding="utf-8") as f:
        headings = re.findall(r"^#+ +(.*?) *$", f.read(), re.M)
    return {re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-") for heading in headings}


@pytest.mark.parametrize("document", ["README.md"] + sorted(
    "docs/" + name for name in os.listdir(os.path.join(SOURCE, "docs")) if name.endswith(".md")))
def test_the_links_between_the_documents_lead_somewhere(document):
    path = os.path.join(SOURCE, document)
    with open(path, encoding="utf-8") as f:
        links = re.findall(r"\]\(([^)\s]+)\)", f.read())
    for link in links:
        if re.match(r"^[a-z]+:", link):
            continue
        target, _, anchor = link.partition("#")
        target = os.path.normpath(os.path.join(os.path.dirname(path), target)) if target else path
        assert os.path.exists(target), f"{document}: {link} leads nowhere"
        if anchor:
            assert anchor in heading_anchors(target), f"{document}: {link} has no such heading"
