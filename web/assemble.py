#!/usr/bin/env python3
"""Puts the web page together: web/index.html with its style, its script
and the worker's source (the WebAssembly program's korvex.js followed by
web/worker.js) written into it, so that the page is one file that works
from file:// and from any server. The Content-Security-Policy allows the
page's own inline style and script (by their SHA-256), a worker made from
that source (blob:) and the compiling of WebAssembly, and nothing else: no
connection, no other script, style, image, font or frame.

Usage: assemble.py KORVEX_JS OUT_DIR"""
import base64
import hashlib
import pathlib
import sys

WEB = pathlib.Path(__file__).resolve().parent


def sha256(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


def check_inline(name, text):
    # Raw text inside <script> and <style> ends at the first "</" of its tag
    # and "<!--" changes how the parser reads it: neither may appear.
    lowered = text.lower()
    for bad in ("</script", "</style", "<!--"):
        if bad in lowered:
            sys.exit(f"assemble.py: {name} holds {bad!r}, which cannot be inlined")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    korvex_js = pathlib.Path(sys.argv[1]).read_text()
    out = pathlib.Path(sys.argv[2])
    style = (WEB / "style.css").read_text()
    script = (WEB / "zip.js").read_text() + "\n" + (WEB / "page.js").read_text()
    worker = korvex_js + "\n" + (WEB / "worker.js").read_text()
    for name, text in (("style.css", style), ("page script", script), ("worker", worker)):
        check_inline(name, text)
    csp = "; ".join([
        "default-src 'none'",
        f"script-src {sha256(script)} 'wasm-unsafe-eval'",
        f"style-src {sha256(style)}",
        "worker-src blob:",
        "connect-src 'none'",
        "img-src 'none'",
        "form-action 'none'",
        "base-uri 'none'",
    ])
    page = (WEB / "index.html").read_text()
    for key, value in (("@CSP@", csp), ("@STYLE@", style), ("@WORKER@", worker),
                       ("@SCRIPT@", script)):
        if page.count(key) != 1:
            sys.exit(f"assemble.py: index.html must hold {key} once")
        page = page.replace(key, value)
    out.mkdir(parents=True, exist_ok=True)
    (out / "index.html").write_text(page)


main()
