#!/usr/bin/python3
"""The web page in headless Chromium, against the native program.

Every case runs the native korvex on a set of files, then the page on the
same files with the same options, and compares the files the page offers
for download with the native score files, byte for byte; an error case
compares the message the page shows with the native one. The browser's
own log of network traffic must show no request but the page's (and, when
served, the server's one page). The page is tested from file:// and from a
static server; a screenshot after a run is saved.

Usage: page_test.py KORVEX PAGE_DIR WORK_DIR [SCREENSHOT]"""
import functools
import http.server
import os
import pathlib
import re
import shutil
import subprocess
import sys
import threading

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from pagedriver import Page

ROOT = pathlib.Path(__file__).resolve().parents[2]
KORVEX, PAGE_DIR, WORK = (pathlib.Path(a).resolve() for a in sys.argv[1:4])
SCREENSHOT = pathlib.Path(sys.argv[4]).resolve() if len(sys.argv) > 4 else None
FILES = WORK / "files"
DOWNLOADS = WORK / "downloads"

WINE_NAMES = ("alcohol malic_acid ash alcalinity_of_ash magnesium total_phenols flavanoids "
              "nonflavanoid_phenols proanthocyanins color_intensity hue "
              "od280/od315_of_diluted_wines proline").split()


def make_files():
    """The wine example, the model with names, and tables made from it."""
    shutil.rmtree(WORK, ignore_errors=True)
    FILES.mkdir(parents=True)
    DOWNLOADS.mkdir()
    for name in ("wine.fsc", "wine.dat"):
        shutil.copy(ROOT / "examples" / name, FILES / name)
    fsc = (ROOT / "examples" / "wine.fsc").read_text().splitlines(keepends=True)
    names = ",".join(f'"{n}"' for n in WINE_NAMES)
    factors = ",".join(f"PC{i + 1}" for i in range(len(WINE_NAMES)))
    at = next(i for i, line in enumerate(fsc) if line.startswith("[FSC_SORTED]"))
    fsc[at:at] = [f"# variables: {names}\n", f"# factors: {factors}\n"]
    (FILES / "model.fsc").write_text("".join(fsc))
    rows = [line.split() for line in (FILES / "wine.dat").read_text().splitlines()
            if line.strip() and not line.startswith("#")]
    # The columns in another order than the model's, with an id in front.
    order = list(reversed(range(len(WINE_NAMES))))

    def table(path, sep, decimal=".", missing=()):
        lines = [sep.join(["id"] + [WINE_NAMES[j] for j in order])]
        for i, row in enumerate(rows):
            values = [row[j].replace(".", decimal) for j in order]
            for r, c in missing:
                if r == i:
                    values[c] = "NA"
            lines.append(sep.join([f"w{i + 1}"] + values))
        (FILES / path).write_text("\n".join(lines) + "\n")

    table("table.csv", ",")
    table("euro.csv", ";", decimal=",")
    table("gaps.csv", ",", missing=[(3, 0), (10, 5), (11, 12)])
    # A header without the model's "proline".
    bad = (FILES / "table.csv").read_text().replace("proline", "prolin", 1)
    (FILES / "bad.csv").write_text(bad)
    shutil.copy(FILES / "wine.dat", FILES / "second.dat")
    # Every number form the reader takes, with wide exponents and
    # subnormals, for the arithmetic and the formatting of extreme values.
    subprocess.run(["awk", "-v", "seed=7", "-v", "n=12", "-v", "rows=20000",
                    "-v", f"dat={FILES / 'x.dat'}", "-v", f"fsc={FILES / 'x.fsc'}",
                    "-f", str(ROOT / "scripts" / "number-forms.awk")], check=True)
    # A row with one value too many, on line 3.
    wide = (FILES / "wine.dat").read_text().splitlines(keepends=True)
    wide[2] = wide[2].rstrip("\n") + " 1.5\n"
    (FILES / "wide.dat").write_text("".join(wide))


# Each case: name, the native command line (after the program), what the
# page is given (coefficient file, data files), its options, and the score
# files expected. The inverse case reads the forward case's scores.
CASES = [
    ("wine forward", ["-f", "wine.fsc", "wine.dat"],
     dict(fsc="wine.fsc", data=["wine.dat"]), ["wine.sco"]),
    ("wine inverse, all scores", ["-i", "-a", "-f", "wine.fsc", "wine.sco"],
     dict(fsc="wine.fsc", data=["wine.sco"], inverse=True, all=True), ["wine.tad"]),
    ("inverse with an include list", ["-i", "-s", "5", "-b", "1-2,4", "-f", "wine.fsc", "wine.sco"],
     dict(fsc="wine.fsc", data=["wine.sco"], inverse=True, scores="5", include="1-2,4"),
     ["wine.tad"]),
    ("forward, no mean subtracted, the smallest std. dev.",
     ["--no-mean-input", "-g", "-f", "wine.fsc", "wine.dat"],
     dict(fsc="wine.fsc", data=["wine.dat"], no_mean=True, glob=True), ["wine.sco"]),
    ("inverse, no mean added", ["-i", "-m", "-f", "wine.fsc", "wine.sco"],
     dict(fsc="wine.fsc", data=["wine.sco"], inverse=True, no_mean=True), ["wine.tad"]),
    ("two files, five scores: a zip", ["-s", "5", "-f", "wine.fsc", "wine.dat", "second.dat"],
     dict(fsc="wine.fsc", data=["wine.dat", "second.dat"], scores="5"),
     ["wine.sco", "second.sco"]),
    ("every number form, all scores", ["-a", "-f", "x.fsc", "x.dat"],
     dict(fsc="x.fsc", data=["x.dat"], all=True), ["x.sco"]),
    ("every number form back", ["-a", "-i", "-f", "x.fsc", "x.sco"],
     dict(fsc="x.fsc", data=["x.sco"], inverse=True, all=True), ["x.tad"]),
    ("csv with a header, an id kept", ["--csv", "--keep=id", "-f", "model.fsc", "table.csv"],
     dict(fsc="model.fsc", data=["table.csv"], csv=True, keep="id"), ["table.sco"]),
    ("semicolons and decimal commas",
     ["--csv", "--sep=;", "--decimal=,", "-s", "4", "-f", "model.fsc", "euro.csv"],
     dict(fsc="model.fsc", data=["euro.csv"], csv=True, sep=";", decimal=",", scores="4"),
     ["euro.sco"]),
    ("missing values", ["--csv", "--na=NA", "-a", "-f", "model.fsc", "gaps.csv"],
     dict(fsc="model.fsc", data=["gaps.csv"], csv=True, na="NA", all=True), ["gaps.sco"]),
]
# The page tells a warning in plain words; the native run's line, without
# its place in the source.
DIAGNOSTIC = re.compile(r"^\S+:\d+:: (error|warning): (.*)$")


def native(args, outputs):
    run = FILES.parent / "native"
    shutil.rmtree(run, ignore_errors=True)
    shutil.copytree(FILES, run)
    result = subprocess.run([str(KORVEX)] + args, cwd=run, capture_output=True, text=True,
                            env=dict(os.environ, KORVEX_SYNC="0"))
    found = {name: (run / name).read_bytes() for name in outputs if (run / name).exists()}
    # A message's further lines joined to it, as the page joins them.
    messages = []
    for line in result.stderr.splitlines():
        d = DIAGNOSTIC.match(line)
        if d:
            messages.append([d[1], d[2].strip()])
        elif messages and line.strip():
            messages[-1][1] = (messages[-1][1] + " " + line.strip()).strip()
    return result.returncode, found, messages


failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def check_labels(page):
    """Every control can be reached by keyboard and has a label."""
    unlabelled = page.driver.execute_script("""
        return [...document.querySelectorAll('input, select, button')]
          .filter(e => !e.hidden && !(e.labels && e.labels.length) && !e.getAttribute('aria-label')
                       && !(e.tagName === 'BUTTON' && e.textContent.trim()))
          .map(e => e.id || e.outerHTML);""")
    check(not unlabelled, f"every control is labelled {unlabelled}")
    untabbable = page.driver.execute_script("""
        return [...document.querySelectorAll('input, select, button, a[href]')]
          .filter(e => e.tabIndex < 0).map(e => e.id || e.outerHTML);""")
    check(not untabbable, f"every control is in the tab order {untabbable}")


def main():
    make_files()
    page = Page(FILES, DOWNLOADS)
    try:
        page_url = (PAGE_DIR / "index.html").as_uri()
        # The page names the version of the program it holds: the native
        # build's, which begins with the release in VERSION.
        shown = page.open(page_url)
        release = (ROOT / "VERSION").read_text().strip()
        native_version = subprocess.run([str(KORVEX), "--version"], capture_output=True,
                                        text=True).stdout.split()[2]
        check(native_version.startswith(release + "-") or native_version == release,
              f"the native program says release {release} ({native_version})")
        check(shown.startswith(f"korvex {native_version}, built "),
              f"the page names the version {native_version} ({shown!r})")
        for name, args, given, outputs in CASES:
            status, expected, native_messages = native(args, outputs)
            assert status == 0 and sorted(expected) == sorted(outputs), (name, status)
            # Later cases may read these scores (the inverse ones).
            for out in outputs:
                if not (FILES / out).exists():
                    (FILES / out).write_bytes(expected[out])
            page.open(page_url)
            progress, messages, links = page.run(**given)
            got, names = page.download(links, len(outputs) > 1)
            check(progress.startswith("Done"), f"{name}: the run ends well ({progress})")
            check(names == outputs, f"{name}: downloads named {names}")
            check(got == expected, f"{name}: the downloads are the native program's bytes")
            for kind, text in native_messages:
                check(f"{kind.capitalize()}: {text}" in messages, f"{name}: the page says {kind}: {text}")
            if name.startswith("csv") and SCREENSHOT:
                SCREENSHOT.parent.mkdir(parents=True, exist_ok=True)
                page.driver.save_screenshot(str(SCREENSHOT))
        check_labels(page)

        # Files dropped on the page: the .fsc file is the coefficient file,
        # the others data files.
        name, args, given, outputs = CASES[0]
        _, expected, _ = native(args, outputs)
        page.open(page_url)
        page.driver.execute_script("""
            const dt = new DataTransfer();
            dt.items.add(new File([arguments[0]], 'wine.dat'));
            dt.items.add(new File([arguments[1]], 'wine.fsc'));
            document.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true,
                                                           cancelable: true }));""",
            (FILES / "wine.dat").read_text(), (FILES / "wine.fsc").read_text())
        chosen = (page.find("fsc-name").text, page.find("data-list").text)
        # Compute reached with the Tab key from the top and pressed with Enter.
        page.driver.execute_script("document.activeElement.blur()")
        tabs = 0
        while page.driver.switch_to.active_element.get_attribute("id") != "run" and tabs < 40:
            ActionChains(page.driver).send_keys(Keys.TAB).perform()
            tabs += 1
        ActionChains(page.driver).send_keys(Keys.ENTER).perform()
        progress, _, links = page.run(None, [], start=False)
        got, _ = page.download(links, False)
        check(chosen[0].startswith("wine.fsc") and chosen[1].startswith("wine.dat")
              and got == expected, f"dropped files: chosen as {chosen}, the native bytes")
        check(5 < tabs < 40, f"Compute reached by keyboard ({tabs} tabs) and run with Enter")

        # A model variable missing from the header: the native message, and
        # no download.
        status, _, native_messages = native(["--csv", "-f", "model.fsc", "bad.csv"], [])
        assert status == 1 and native_messages and native_messages[0][0] == "error"
        page.open(page_url)
        progress, messages, links = page.run("model.fsc", ["bad.csv"], csv=True)
        text = "Error: " + native_messages[0][1]
        check(progress.startswith("Stopped") and text in messages and not links,
              f"bad header: the page shows {text!r} (shown: {messages})")

        seen = page.requests()
        check(page_url in seen, "the browser's network log is read (it holds the page)")
        # The page links the files by name into one directory: a data file
        # named as the coefficient file is refused before the run.
        page.open(page_url)
        progress, messages, links = page.run("wine.fsc", ["wine.fsc"])
        check(progress == "Not started" and not links and len(messages) == 1
              and "both named wine.fsc" in messages[0], f"same names: refused ({messages})")

        # A row too wide in the second file: the error, and the first
        # file's scores, which the native run keeps as well.
        status, expected, native_messages = native(["-f", "wine.fsc", "wine.dat", "wide.dat"],
                                                   ["wine.sco", "wide.sco"])
        assert status == 1 and list(expected) == ["wine.sco"] and native_messages
        page.open(page_url)
        progress, messages, links = page.run("wine.fsc", ["wine.dat", "wide.dat"])
        got, names = page.download(links, False)
        text = "Error: " + native_messages[0][1]
        check(progress.startswith("Stopped") and text in messages,
              f"wide row: the page shows {text!r} (shown: {messages})")
        check(got == expected, "wide row: the first file's scores are offered, the native bytes")

        seen += page.requests()
        sent = [u for u in seen if not re.match(r"^(file|data|blob):", u)]
        check(not sent, f"from file://, no request leaves the page {sent}")

        # From a static server: the same bytes, and no request but the page.
        asked = []

        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                asked.append(self.path)
                super().do_GET()

        handler = functools.partial(Quiet, directory=str(PAGE_DIR))
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        served = f"http://127.0.0.1:{server.server_address[1]}/index.html"
        try:
            name, args, given, outputs = CASES[0]
            _, expected, _ = native(args, outputs)
            page.open(served)
            progress, _, links = page.run(**given)
            got, _ = page.download(links, False)
            check(got == expected, "served: the downloads are the native program's bytes")
            seen = page.requests()
            check(served in seen, "served: the network log holds the page")
            sent = [u for u in seen
                    if not re.match(r"^(data|blob):", u) and u != served]
            check(not sent, f"served, no request but the page's {sent}")
            # The policy holds even against the page's own code: a request
            # to the very server the page came from is refused.
            refused = page.driver.execute_async_script("""
                const done = arguments[arguments.length - 1];
                fetch('/probe').then(() => done(false), () => done(true));""")
            check(refused and "/probe" not in asked,
                  f"served: the page's policy refuses a request (server saw {asked})")
        finally:
            server.shutdown()
    finally:
        page.quit()
    if failures:
        sys.exit(f"{len(failures)} checks failed")
    print("all checks passed")


main()
