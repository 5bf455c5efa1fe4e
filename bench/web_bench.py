#!/usr/bin/python3
"""The web page against the native program on one large data file: the
wine example's rows repeated to SIZE megabytes, scored forward (plain
numbers) and as a --csv table. Prints the native time with one thread and
with every thread, the page's time (from the click to the last score
piece, in headless Chromium), the page's speed as a share of the
one-thread native speed, and the memory the WebAssembly program had at
the end of its run; the downloaded score file must be the native bytes.

Needs a Release build in build/ and the page in build-web/page
(scripts/web-build); scripts/web-test installs the browser.

Usage: bench/web_bench.py [--size MB] [--runs N] [--page DIR] [WORK_DIR]"""
import argparse
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "web"))
from pagedriver import Page  # noqa: E402

NAMES = ("alcohol malic_acid ash alcalinity_of_ash magnesium total_phenols flavanoids "
         "nonflavanoid_phenols proanthocyanins color_intensity hue "
         "od280/od315_of_diluted_wines proline").split()


def make_files(work, megabytes):
    files = work / "files"
    stamp = files / f"stamp-{megabytes}"
    if stamp.exists():
        return files
    shutil.rmtree(files, ignore_errors=True)
    files.mkdir(parents=True)
    shutil.copy(ROOT / "examples" / "wine.fsc", files / "wine.fsc")
    fsc = (ROOT / "examples" / "wine.fsc").read_text()
    names = ",".join(f'"{n}"' for n in NAMES)
    (files / "model.fsc").write_text(fsc.replace("[FSC_SORTED]", f"# variables: {names}\n[FSC_SORTED]", 1))
    rows = [line for line in (ROOT / "examples" / "wine.dat").read_text().splitlines()
            if line.strip() and not line.startswith("#")]
    block = "\n".join(rows) + "\n"
    csv_block = "\n".join(",".join(r.split()) for r in rows) + "\n"
    target = megabytes << 20
    with open(files / "big.dat", "w") as dat, open(files / "big.csv", "w") as csv:
        csv.write(",".join(NAMES) + "\n")
        written = 0
        while written < target:
            dat.write(block)
            csv.write(csv_block)
            written += len(block)
    stamp.touch()
    return files


def native(korvex, files, args, score, threads):
    run = files.parent / "native"
    shutil.rmtree(run, ignore_errors=True)
    run.mkdir()
    for name in ("wine.fsc", "model.fsc", "big.dat", "big.csv"):
        os.link(files / name, run / name)
    env = dict(os.environ, KORVEX_SYNC="0")
    if threads:
        env["KORVEX_THREADS"] = str(threads)
    t0 = time.perf_counter()
    subprocess.run([str(korvex), "-q"] + args, cwd=run, env=env, check=True,
                   stdout=subprocess.DEVNULL)
    seconds = time.perf_counter() - t0
    digest = hashlib.sha256((run / score).read_bytes()).hexdigest()
    return seconds, digest


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=256, help="data file size in MB")
    parser.add_argument("--runs", type=int, default=3, help="runs of each, the best taken")
    parser.add_argument("--page", default=str(ROOT / "build-web" / "page"),
                        help="the directory of the page's index.html")
    parser.add_argument("work", nargs="?", default=str(ROOT / "build-web" / "bench"))
    a = parser.parse_args()
    work = pathlib.Path(a.work).resolve()
    files = make_files(work, a.size)
    downloads = work / "downloads"
    downloads.mkdir(parents=True, exist_ok=True)
    korvex = ROOT / "build" / "korvex"
    page_url = (pathlib.Path(a.page).resolve() / "index.html").as_uri()
    cases = [("plain", ["-f", "wine.fsc", "big.dat"], dict(fsc="wine.fsc", data=["big.dat"]),
              "big.sco"),
             ("--csv", ["--csv", "-f", "model.fsc", "big.csv"],
              dict(fsc="model.fsc", data=["big.csv"], csv=True), "big.sco")]
    page = Page(files, downloads)
    print(f"data file: {(files / 'big.dat').stat().st_size / 1e6:.0f} MB "
          f"({(files / 'big.csv').stat().st_size / 1e6:.0f} MB as a table)")
    print(f"{'case':8} {'native 1 thread':>16} {'native all':>11} {'page':>8} "
          f"{'page/native1':>13} {'wasm memory':>12}")
    try:
        for name, args, given, score in cases:
            one = min(native(korvex, files, args, score, 1) for _ in range(a.runs))
            every = min(native(korvex, files, args, score, 0) for _ in range(a.runs))
            best, memory = None, 0
            for _ in range(a.runs):
                page.open(page_url)
                progress, messages, links = page.run(timeout=3600, **given)
                assert progress.startswith("Done"), (progress, messages)
                seconds = float(page.find("progress-text").get_attribute("data-seconds"))
                memory = int(page.find("progress-text").get_attribute("data-memory"))
                best = seconds if best is None else min(best, seconds)
            got, _ = page.download(links, False, timeout=600)
            same = hashlib.sha256(got[score]).hexdigest() == one[1] == every[1]
            print(f"{name:8} {one[0]:15.2f}s {every[0]:10.2f}s {best:7.2f}s "
                  f"{one[0] / best:12.2f}x {memory / 2**20:10.0f} MB"
                  + ("" if same else "  OUTPUT DIFFERS"))
            if not same:
                sys.exit("the page's scores differ from the native program's")
    finally:
        page.quit()


main()
