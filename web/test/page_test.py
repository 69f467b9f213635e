#!/usr/bin/python3
"""The page in a real browser: headless chromium, driven through its WebDriver, opens kelpix.html
from file:// and is used as a person would use it (file pickers, the keyword list, the buttons).
Every edit made through the page is made again by the command line (the native kelpix) in a
folder of its own, and the two must agree byte for byte: the image, bios.rom, the messages (both
streams as the command line writes them into one pipe) and the exit status. The table and the
bars are checked against `kelpix --check --json`, the logo's canvas against the picture
`kelpix --extract` writes. A screenshot of each state is saved in the output folder, with the
byte-identity table (identity.md) and the times the page took (figures.txt).

    /usr/bin/python3 web/test/page_test.py --build build --page build-web/kelpix.html --out build-web/page-test

Ends with "N passed, N failed" and exit status 0 only when every scenario passed.
"""

import argparse
import base64
import hashlib
import json
import os
import random
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import traceback

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
except ImportError:
    raise SystemExit("no selenium for this Python: apt-get install python3-selenium, and run the test with /usr/bin/python3")

SEABIOS = "/usr/share/seabios"


def chromium_path():
    """The browser: CHROMIUM when set, else the first chromium on PATH, else Debian's."""
    for candidate in [os.environ.get("CHROMIUM"), shutil.which("chromium"), "/usr/bin/chromium"]:
        if candidate and os.path.exists(candidate):
            return candidate
    raise SystemExit("no chromium found: apt-get install chromium chromium-driver (or set CHROMIUM)")


def driver_path():
    for candidate in [os.environ.get("CHROMEDRIVER"), shutil.which("chromedriver"), "/usr/bin/chromedriver"]:
        if candidate and os.path.exists(candidate):
            return candidate
    raise SystemExit("no chromedriver found: apt-get install chromium-driver (or set CHROMEDRIVER)")


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def digest(data):
    return "-" if data is None else hashlib.sha256(data).hexdigest()[:12]


class CommandLine:
    """A folder where the native kelpix runs the same commands the page runs."""

    def __init__(self, kelpix, folder, files):
        self.kelpix = kelpix
        self.folder = folder
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, path in files.items():
            shutil.copyfile(path, os.path.join(folder, name))

    def put(self, name, path):
        shutil.copyfile(path, os.path.join(self.folder, name))

    def run(self, words):
        """Runs kelpix with `words`; standard output and error into one pipe, as a terminal gets them."""
        done = subprocess.run([self.kelpix, *words], cwd=self.folder, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env={"PATH": "/usr/bin:/bin"})
        return done.returncode, done.stdout.decode("utf-8", "replace")

    def read(self, name):
        path = os.path.join(self.folder, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()


class Page:
    """The page in the browser, used through its controls."""

    def __init__(self, driver, url, out):
        self.driver = driver
        self.url = url
        self.out = out

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait(self, condition, what, seconds=20):
        end = time.time() + seconds
        while time.time() < end:
            value = condition()
            if value:
                return value
            time.sleep(0.02)
        raise Failure("timed out waiting for " + what)

    def body(self, key):
        return self.js("return document.body.dataset[arguments[0]] || ''", key)

    def load(self):
        self.driver.get(self.url)
        self.wait(lambda: self.body("ready") == "true", "the engine to start")

    def open_image(self, path):
        before = int(self.body("inspections") or 0)
        started = time.time()
        self.driver.find_element(By.ID, "image-file").send_keys(os.path.abspath(path))
        self.wait(lambda: int(self.body("inspections") or 0) > before, "the image to be shown")
        return time.time() - started, float(self.body("inspected"))

    def choose(self, keyword, path=None, address=None):
        Select(self.driver.find_element(By.ID, "keyword")).select_by_value(keyword)
        if address is not None:
            field = self.driver.find_element(By.ID, "address")
            field.clear()
            field.send_keys(address)
        if path is not None:
            self.driver.find_element(By.ID, "step-file").send_keys(os.path.abspath(path))
            name = os.path.basename(path)
            self.wait(lambda: self.body("stepFile") == name, "the step's file to be read")

    def options(self, given):
        """Ticks the options before the image in `given` ("--best", ...) and clears the others."""
        for option in ["--best", "--fix-rom-checksum", "--dry-run"]:
            box = self.driver.find_element(By.ID, option[2:])
            if box.is_selected() != (option in given):
                box.click()

    def press(self, button):
        """Presses a button and returns the console entry the step added."""
        before = int(self.body("entries") or 0)
        self.driver.find_element(By.ID, button).click()
        self.wait(lambda: int(self.body("entries") or 0) > before, "the step's messages")
        return self.last_entry()

    def compare_with(self, path):
        """Chooses the image to compare with in the "Compare with…" picker; returns the console entry."""
        before = int(self.body("comparisons") or 0)
        self.driver.find_element(By.ID, "compare-file").send_keys(os.path.abspath(path))
        self.wait(lambda: int(self.body("comparisons") or 0) > before, "the comparison")
        return self.last_entry()

    def drop(self, path, target):
        """Drops the file at `path` on the element `target`, as a file dragged from the desktop."""
        with open(path, "rb") as f:
            data = base64.b64encode(f.read()).decode()
        before = int(self.body("comparisons") or 0), int(self.body("inspections") or 0)
        self.js("""
            const bytes = Uint8Array.from(atob(arguments[1]), (c) => c.charCodeAt(0));
            const files = new DataTransfer();
            files.items.add(new File([bytes], arguments[2]));
            const target = document.getElementById(arguments[0]);
            for (const type of ['dragenter', 'dragover', 'drop'])
                target.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: files}));""",
                target, data, os.path.basename(path))
        self.wait(lambda: (int(self.body("comparisons") or 0), int(self.body("inspections") or 0)) != before, "the dropped file")
        return self.last_entry()

    def comparison(self):
        """The comparison's tables and the marks on the bars, as the page shows them."""
        return self.js("""
            const rows = (id) => [...document.querySelectorAll('#' + id + ' tbody tr')].map(
                tr => ({data: {...tr.dataset}, cells: [...tr.children].map(td => td.textContent)}));
            return {shown: !document.getElementById('comparison').hidden,
                    summary: document.getElementById('comparison-summary').textContent,
                    stale: !document.getElementById('comparison-stale').hidden,
                    lines: [...document.querySelectorAll('#comparison-lines li')].map(li => li.textContent),
                    pairs: rows('pair-table'), regions: rows('region-table'),
                    marks: [...document.querySelectorAll('#bars .block[data-compare]')].map(
                        b => ({module: b.dataset.module ?? null, compare: b.dataset.compare, cls: b.className})),
                    missing: [...document.querySelectorAll('#bars .half-missing')].map(
                        m => ({half: Number(m.closest('.half').dataset.half), segment: Number(m.dataset.segment)}))};""")

    def last_entry(self):
        return self.js("""
            const e = document.getElementById('console').lastElementChild;
            const command = e.querySelector('.command');
            let text = '';
            for (const n of e.childNodes) if (n.nodeType === Node.TEXT_NODE) text += n.textContent;
            return {command: command ? command.textContent : null, text, status: e.dataset.status ?? null,
                    note: e.querySelector('.note') ? e.querySelector('.note').textContent : null};""")

    def bytes_of(self, expression):
        """The bytes of a Uint8Array the page holds, or None."""
        encoded = self.js("""
            const a = %s;
            if (!a) return null;
            let s = '';
            for (let i = 0; i < a.length; i += 0x8000) s += String.fromCharCode.apply(null, a.subarray(i, i + 0x8000));
            return btoa(s);""" % expression)
        return None if encoded is None else base64.b64decode(encoded)

    def image(self):
        return self.bytes_of("kelpixPage.state.steps[kelpixPage.state.steps.length - 1].image")

    def bios_rom(self):
        return self.bytes_of("kelpixPage.state.steps[kelpixPage.state.steps.length - 1].biosRom")

    def steps(self):
        return int(self.body("steps") or 0)

    def keep_history(self):
        """Keeps a copy of every step the page holds for undo (its words, image and bios.rom), in the page."""
        self.js("""window.keptHistory = kelpixPage.state.steps.map(
            s => ({words: JSON.stringify(s.words), image: s.image.slice(), biosRom: s.biosRom && s.biosRom.slice()}));""")

    def history_kept(self, more=0):
        """Whether the page holds the steps kept, byte for byte, and `more` steps after them."""
        return self.js("""
            const same = (a, b) => a === b || (a && b && a.length === b.length && a.every((x, i) => x === b[i]));
            const steps = kelpixPage.state.steps, kept = window.keptHistory;
            return steps.length === kept.length + arguments[0] && kept.every((k, i) => k.words === JSON.stringify(steps[i].words)
                && same(k.image, steps[i].image) && same(k.biosRom, steps[i].biosRom));""", more)

    def table(self):
        return self.js("""
            return [...document.querySelectorAll('#module-table tbody tr')].map(
                tr => [...tr.children].slice(0, 10).map(td => td.textContent));""")

    def blocks(self):
        return self.js("""
            return [...document.querySelectorAll('#bars .half')].map(h => ({
                half: Number(h.dataset.half),
                blocks: [...h.querySelectorAll('.block')].map(b => ({cls: b.className, module: b.dataset.module ?? null,
                    bytes: b.dataset.bytes ?? null, free: b.dataset.free ?? null, damage: b.dataset.damage ?? null,
                    width: b.getBoundingClientRect().width})),
                room: Number(h.querySelector('.half-room').dataset.room),
                barWidth: h.querySelector('.bar').getBoundingClientRect().width}));""")

    def canvas_pixels(self, canvas_id):
        found = self.js("""
            const c = document.getElementById(arguments[0]);
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let s = '';
            for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
            return {width: c.width, height: c.height, scale: Number(c.dataset.scale), cssWidth: c.getBoundingClientRect().width,
                    data: btoa(s)};""", canvas_id)
        found["data"] = base64.b64decode(found["data"])
        return found

    def screenshot(self, name):
        path = os.path.join(self.out, name)
        # The whole page, not only the window: the window is made as tall as the document first.
        height = self.js("return Math.max(document.documentElement.scrollHeight, 900)")
        self.driver.set_window_size(1280, min(height + 40, 6000))
        self.js("window.scrollTo(0, 0)")
        self.driver.save_screenshot(path)
        self.driver.set_window_size(1280, 1000)
        return path


def bitmap_pixels(data):
    """RGBA pixels, top row first, of a 16-colour bitmap as --extract writes the logo."""
    data_at, = struct.unpack_from("<I", data, 10)
    header, width, height = struct.unpack_from("<Iii", data, 14)
    bits, = struct.unpack_from("<H", data, 28)
    assert bits == 4
    palette = data[14 + header:14 + header + 64]
    row = (width + 7) // 8 * 4
    out = bytearray()
    for y in range(height):
        start = data_at + (height - 1 - y) * row
        for x in range(width):
            pair = data[start + x // 2]
            index = pair & 0x0F if x & 1 else pair >> 4
            b, g, r = palette[4 * index], palette[4 * index + 1], palette[4 * index + 2]
            out += bytes([r, g, b, 255])
    return width, height, bytes(out)


class Scenarios:
    def __init__(self, args, driver):
        self.args = args
        self.kelpix = os.path.abspath(os.path.join(args.build, "kelpix"))
        self.sample = os.path.abspath(os.path.join(args.build, "kelpix-sample"))
        self.out = args.out
        self.inputs = os.path.join(args.out, "inputs")
        self.page = Page(driver, "file://" + os.path.abspath(args.page), args.out)
        self.identity = []   # rows of the byte-identity table
        self.figures = []    # lines of figures.txt
        self.downloads = os.path.join(args.out, "downloads")
        self.make_inputs()

    # -- inputs, all made here: sample images and ROMs from kelpix-sample, VGA BIOSes from seabios

    def make(self, *words):
        subprocess.run([self.sample, *words], cwd=self.inputs, check=True, stdout=subprocess.DEVNULL)

    def make_inputs(self):
        shutil.rmtree(self.inputs, ignore_errors=True)
        os.makedirs(self.inputs)
        self.make("7k2mq000.bin", "--module", "NCR.ROM@0800:0=12000")
        self.make("large.bin", "--large", "--module", "NCR.ROM@0800:0=12000", "--second", "AHA.ROM@1000:0=9000")
        self.make("--rom", "YYY.ROM", "4096")
        self.make("--rom", "BIG.ROM", "30720")
        self.make("--bitmap", "LOGO.BMP", "160", "96")
        self.make("--bitmap", "WIDE.BMP", "320", "64")
        shutil.copyfile(os.path.join(SEABIOS, "vgabios-stdvga.bin"), os.path.join(self.inputs, "VGA.BIN"))
        shutil.copyfile(os.path.join(SEABIOS, "vgabios-cirrus.bin"), os.path.join(self.inputs, "CIRRUS.BIN"))
        # Bytes that do not compress, more than the module area holds: a refusal for space.
        noise = random.Random(7).randbytes(50000)
        with open(os.path.join(self.inputs, "NOISE.BIN"), "wb") as f:
            f.write(noise)
        # A module whose data is damaged: one byte of the NCR module's data changed, so that its
        # CRC fails; and a chain whose second header holds a method that is none.
        with open(os.path.join(self.inputs, "7k2mq000.bin"), "rb") as f:
            image = bytearray(f.read())
        report = json.loads(subprocess.run([self.kelpix, "--check", os.path.join(self.inputs, "7k2mq000.bin"), "--json"],
                                           stdout=subprocess.PIPE, check=True).stdout)
        ncr = next(m for m in report["modules"] if m["name"] == "NCR.ROM")
        damaged = bytearray(image)
        damaged[ncr["file_offset"] + 200] ^= 0xFF
        with open(os.path.join(self.inputs, "damaged.bin"), "wb") as f:
            f.write(damaged)
        # A damaged chain: the VGA module's header, behind the NCR module, given a method that is none.
        chain = os.path.join(self.inputs, "chain.bin")
        shutil.copyfile(os.path.join(self.inputs, "7k2mq000.bin"), chain)
        shutil.copyfile(os.path.join(SEABIOS, "vgabios-stdvga.bin"), os.path.join(self.inputs, "CHAINVGA.BIN"))
        subprocess.run([self.kelpix, "chain.bin", "/vga", "CHAINVGA.BIN"], cwd=self.inputs, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.remove(os.path.join(self.inputs, "bios.rom"))
        report = json.loads(subprocess.run([self.kelpix, "--check", chain, "--json"], stdout=subprocess.PIPE, check=True).stdout)
        vga = next(m for m in report["modules"] if m["name"] == "CHAINVGA.BIN")
        with open(chain, "r+b") as f:
            f.seek(vga["file_offset"] + 2)
            f.write(b"-lh9-")
        # An option ROM whose checksum is wrong: one byte of a good one changed.
        with open(os.path.join(self.inputs, "YYY.ROM"), "rb") as f:
            rom = bytearray(f.read())
        rom[100] ^= 0x5A
        with open(os.path.join(self.inputs, "SUM.ROM"), "wb") as f:
            f.write(rom)
        # A ready-made member for another load address than the step's: a wrong file.
        scratch = os.path.join(self.inputs, "scratch")
        os.makedirs(scratch)
        shutil.copyfile(os.path.join(self.inputs, "7k2mq000.bin"), os.path.join(scratch, "S.BIN"))
        shutil.copyfile(os.path.join(self.inputs, "YYY.ROM"), os.path.join(scratch, "YYY.ROM"))
        subprocess.run([self.kelpix, "S.BIN", "/other", "9000:0", "YYY.ROM"], cwd=scratch, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.copyfile(os.path.join(scratch, "bios.rom"), os.path.join(self.inputs, "M.LZH"))
        shutil.rmtree(scratch)
        # An image whose name a shell must have quoted.
        shutil.copyfile(os.path.join(self.inputs, "7k2mq000.bin"), os.path.join(self.inputs, "Carte mère's.bin"))
        # A file too short to be an image.
        with open(os.path.join(self.inputs, "short.bin"), "wb") as f:
            f.write(b"\xff" * 1000)

    def path(self, name):
        return os.path.join(self.inputs, name)

    # -- what every edit must show

    def same_as_command_line(self, cli, label, words, entry):
        """The page's last step against the same command run by the command line."""
        status, transcript = cli.run(words)
        page_image, page_rom = self.page.image(), self.page.bios_rom()
        cli_image, cli_rom = cli.read(self.image_name), cli.read("bios.rom")
        row = {"edit": label, "command": "kelpix " + shlex.join(words), "status": status,
               "image": digest(cli_image), "bios.rom": digest(cli_rom),
               "same image": page_image == cli_image, "same bios.rom": page_rom == cli_rom,
               "same messages": entry["text"] == transcript and str(status) == entry["status"]}
        self.identity.append(row)
        check(entry["command"] == "$ kelpix " + shlex.join(words), f"{label}: the page ran {entry['command']!r}")
        check(entry["text"] == transcript, f"{label}: the page printed {entry['text']!r}, the command line {transcript!r}")
        check(entry["status"] == str(status), f"{label}: exit status {entry['status']} on the page, {status} on the command line")
        check(page_image == cli_image, f"{label}: the images differ")
        check(page_rom == cli_rom, f"{label}: bios.rom differs")
        return status, transcript

    def comparison_matches(self, cli, label, other_word, other_path, entry, other_first=True):
        """The page's last comparison against `kelpix --diff` of the same two images in a folder laid
        out as the page lays out its own (the other image as `other_word`): the console's text byte
        for byte and the exit status; the tables and the bars' marks against its --json. The
        comparison changes nothing of the page's image."""
        diff = CommandLine(self.kelpix, os.path.join(self.out, "cli-diff"), {self.image_name: os.path.join(cli.folder, self.image_name)})
        os.makedirs(os.path.dirname(os.path.join(diff.folder, other_word)), exist_ok=True)
        diff.put(other_word, other_path)
        images = [other_word, self.image_name] if other_first else [self.image_name, other_word]
        words = ["--diff", *images]
        status, transcript = diff.run(words)
        said = subprocess.run([self.kelpix, *words, "--json"], cwd=diff.folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        report = json.loads(said) if said else None
        page_image = self.page.image()
        self.identity.append({"edit": label, "command": "kelpix " + shlex.join(words), "status": status,
                              "image": digest(page_image), "bios.rom": digest(self.page.bios_rom()),
                              "same image": page_image == cli.read(self.image_name),
                              "same bios.rom": self.page.bios_rom() == cli.read("bios.rom"),
                              "same messages": entry["text"] == transcript and str(status) == entry["status"]})
        check(entry["command"] == "$ kelpix " + shlex.join(words), f"{label}: the page ran {entry['command']!r}")
        check(entry["text"] == transcript, f"{label}: the page printed {entry['text']!r}, the command line {transcript!r}")
        check(entry["status"] == str(status), f"{label}: exit status {entry['status']} on the page, {status} on the command line")
        check(page_image == cli.read(self.image_name), f"{label}: the comparison changed the page's image")
        shown = self.page.comparison()
        check(shown["shown"] and not shown["stale"], f"{label}: the comparison is shown as of the image as it stands")
        if report is None:
            check(shown["summary"] == transcript.strip() and not shown["pairs"], f"{label}: {shown['summary']!r} and no tables")
            return None
        check(shown["summary"] == transcript.rstrip("\n").split("\n")[-1], f"{label}: summary {shown['summary']!r}")
        check(len(shown["pairs"]) == len(report["modules"]), f"{label}: {len(shown['pairs'])} rows for {len(report['modules'])} pairs")
        for row, p in zip(shown["pairs"], report["modules"]):
            a, b = p["image1"], p["image2"]
            name = (a or b)["name"] if not (a and b) or a["name"] == b["name"] else f"{a['name']} → {b['name']}"
            check(row["data"]["status"] == p["status"] and row["data"]["segment"] == str(p["load_segment"])
                  and row["cells"][3] == name, f"{label}: pair row {row} against {p}")
        check([r["data"]["region"] for r in shown["regions"]] == [g["region"] for g in report["regions"]],
              f"{label}: region rows {shown['regions']}")
        damage = [f"{d['image']}: {d['what']}" for d in report["damage"]]
        check([line for line in shown["lines"] if line in damage] == damage and all(d in transcript for d in damage),
              f"{label}: damage lines {shown['lines']}")
        here, there = ("image2", "image1") if other_first else ("image1", "image2")
        marks = [{"module": str(p[here]["number"]), "compare": p["status"]} for p in report["modules"] if p[here] and p["half"] is not None]
        marks += [{"module": None, "compare": "changed"} for g in report["regions"]
                  if g["region"] == "free space" and g["image1"] and g["image2"] and g["differing_bytes"]]
        got = [{"module": m["module"], "compare": m["compare"]} for m in shown["marks"]]
        key = lambda m: (m["module"] or "", m["compare"])
        check(sorted(got, key=key) == sorted(marks, key=key), f"{label}: marks {got}, expected {marks}")
        for m in shown["marks"]:
            check(("cmp-changed" in m["cls"]) == (m["compare"] == "changed")
                  and ("cmp-only-here" in m["cls"]) == (m["compare"] == f"only_in_{here}"), f"{label}: mark {m}")
        missing = [{"half": p["half"], "segment": p["load_segment"]} for p in report["modules"] if not p[here] and p["half"] is not None]
        check(shown["missing"] == missing, f"{label}: modules only in the other image {shown['missing']}, expected {missing}")
        return report

    def table_matches_check(self, image_path):
        report = json.loads(subprocess.run([self.kelpix, "--check", image_path, "--json"], stdout=subprocess.PIPE).stdout)
        rows = self.page.table()
        check(len(rows) == len(report["modules"]), f"{len(rows)} rows in the table, {len(report['modules'])} modules")
        for row, m in zip(rows, report["modules"]):
            expected_status = "ok" if m["status"] == "ok" else "damaged: " + m["reason"]
            check(row[0] == str(m["number"]) and row[1] == "%05Xh" % m["file_offset"] and row[2] == m["load_address"]
                  and row[4] == m["method"] and row[5] == str(m["original_size"]) and row[6] == str(m["compressed_size"])
                  and row[7] == m["name"] and row[8] == expected_status, f"row {row} against {m}")
            rom = m.get("option_rom")
            if rom:
                check(row[9].startswith(f"{rom['declared_size']} bytes, ") and all(p in row[9] for p in rom["problems"])
                      and (not rom["pci"] or f"class {rom['pci']['class_text']}" in row[9]), f"option ROM {row[9]!r} against {rom}")
            else:
                check(row[9] == "", f"option-ROM facts {row[9]!r} for a module that is no option ROM")
        halves = self.page.blocks()
        check(len(halves) == len(report["halves"]), "one bar for each half")
        for bar, h in zip(halves, report["halves"]):
            in_half = sorted((m for m in report["modules"] if m["half"] == bar["half"]), key=lambda m: m["file_offset"])
            blocks = [b for b in bar["blocks"] if b["module"] is not None]
            check([int(b["module"]) for b in blocks] == [m["number"] for m in in_half], f"blocks {blocks} for {in_half}")
            ends = [m["file_offset"] for m in in_half[1:]] + [h["chain_end"]]
            for b, m, end in zip(blocks, in_half, ends):
                check(int(b["bytes"]) == end - m["file_offset"], f"block of module {m['number']}: {b['bytes']} bytes")
                check(("damaged" in b["cls"]) == (m["status"] != "ok"), f"block of module {m['number']} marked {b['cls']}")
                share = (end - m["file_offset"]) / (h["area_end"] - h["area_start"])
                check(abs(b["width"] - share * bar["barWidth"]) < 2.5, f"block of module {m['number']} is {b['width']} px wide")
            check(bar["room"] == h["room"], f"room {bar['room']} shown, {h['room']} reported")
            free = [b for b in bar["blocks"] if b["free"] is not None]
            if h["damage"] is None:
                check(len(free) == 1 and int(free[0]["free"]) == h["area_end"] - h["chain_end"], f"free block {free}")
            else:
                check(any(b["damage"] == "header" for b in bar["blocks"]), "the damaged header is marked")
        return report

    # -- the scenarios

    def open_fresh(self, name, size_text=None, screenshot=None):
        """A new page with the image `name` of the inputs opened, its table and bars checked."""
        self.page.load()
        self.image_name = name
        seconds, inspected = self.page.open_image(self.path(name))
        if size_text:
            self.figures.append(f"{size_text} image shown {seconds * 1000:.0f} ms after it was chosen "
                                f"(the page's own look at it: {inspected:.0f} ms)")
        report = self.table_matches_check(self.path(name))
        if screenshot:
            self.page.screenshot(screenshot)
        return report, CommandLine(self.kelpix, os.path.join(self.out, "cli-" + name), {name: self.path(name)})

    def edit(self, cli, label, step, file_name=None, address=None, options=(), button=None):
        """One step through the page's controls (the keyword, /other's address, the file, the
        options before the image, the button), then the same command on the command line; the two
        must agree."""
        page = self.page
        page.options(options)
        page.choose(step[0], self.path(file_name) if file_name else None, address)
        if file_name:
            cli.put(file_name, self.path(file_name))
        entry = page.press(button or ("release" if step[-1] == "release" else "add"))
        words = [o for o in ["--fix-rom-checksum", "--best", "--dry-run"] if o in options] + [self.image_name] + step
        return self.same_as_command_line(cli, label, words, entry)

    def opened_128(self):
        """A 128 KB image: the table and the bar as --check has them; then edits, each the command line's."""
        page = self.page
        _, cli = self.open_fresh("7k2mq000.bin", "128 KB", "opened-128k.png")
        # Nothing was fetched: the page and its engine are one file, the image stays in the tab.
        fetched = page.js("return performance.getEntriesByType('resource').map(e => e.name)")
        check(fetched == [], f"the page fetched {fetched}")

        self.edit(cli, "add a VGA BIOS", ["/vga", "VGA.BIN"], "VGA.BIN")
        self.figures.append(f"/vga of a 40 KB VGA BIOS (classic encoder): {float(page.body('lastRun')):.0f} ms in the page")
        self.edit(cli, "add an /other ROM", ["/other", "9000:0", "YYY.ROM"], "YYY.ROM", "9000:0")
        self.edit(cli, "release the NCR module", ["/ncr", "release"])
        self.edit(cli, "add the logo", ["/logo", "LOGO.BMP"], "LOGO.BMP")
        self.logo_matches_extract(cli)
        page.screenshot("logo.png")
        self.edit(cli, "replace the VGA BIOS with --best", ["/vga", "CIRRUS.BIN"], "CIRRUS.BIN", options=["--best"])
        _, transcript = self.edit(cli, "add a ROM whose checksum is wrong, with --fix-rom-checksum",
                                  ["/other", "A000:0", "SUM.ROM"], "SUM.ROM", "A000:0", options=["--fix-rom-checksum"])
        check("its option-ROM checksum is made 00h in the module" in transcript, "the checksum made right")
        self.edit(cli, "replace the logo", ["/logo", "WIDE.BMP"], "WIDE.BMP")
        self.logo_matches_extract(cli)
        self.edit(cli, "release the /other ROM", ["/other", "9000:0", "release"], address="9000:0")
        self.table_matches_check(os.path.join(cli.folder, "7k2mq000.bin"))

        # The downloads are the same bytes: the image under a name of the user's, and bios.rom.
        shutil.rmtree(self.downloads, ignore_errors=True)
        os.makedirs(self.downloads)
        page.driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": os.path.abspath(self.downloads)})
        name_field = page.driver.find_element(By.ID, "save-name")
        name_field.clear()
        name_field.send_keys("7k2mq000-edited.bin")
        page.driver.find_element(By.ID, "download-image").click()
        page.driver.find_element(By.ID, "download-bios-rom").click()
        got_image = page.wait(lambda: self.downloaded("7k2mq000-edited.bin"), "the image's download")
        got_rom = page.wait(lambda: self.downloaded("bios.rom"), "bios.rom's download")
        check(got_image == cli.read("7k2mq000.bin"), "the downloaded image is the command line's")
        check(got_rom == cli.read("bios.rom"), "the downloaded bios.rom is the command line's")
        self.identity.append({"edit": "download after the edits above", "command": "(the page's downloads)", "status": 0,
                              "image": digest(got_image), "bios.rom": digest(got_rom), "same image": True,
                              "same bios.rom": True, "same messages": True})

        # Undo goes back one step, and all the way to the image as opened.
        steps = page.steps()
        page.driver.find_element(By.ID, "undo").click()
        check(page.steps() == steps - 1, "undo takes one step back")
        page.driver.find_element(By.ID, "undo-all").click()
        with open(self.path("7k2mq000.bin"), "rb") as f:
            check(page.image() == f.read(), "undo all gives the image as opened")
        check(page.bios_rom() is None, "undo all gives the folder as it was: no bios.rom")

    def downloaded(self, name):
        path = os.path.join(self.downloads, name)
        if not os.path.exists(path) or os.path.exists(path + ".crdownload"):
            return None
        with open(path, "rb") as f:
            return f.read()

    def logo_matches_extract(self, cli):
        """The logo drawn on the page is the picture --extract writes of the logo module, pixel for
        pixel; the preview of the bitmap before it was added showed the same."""
        folder = os.path.join(self.out, "extract-logo")
        shutil.rmtree(folder, ignore_errors=True)
        subprocess.run([self.kelpix, "--extract", os.path.join(cli.folder, self.image_name), folder],
                       stdout=subprocess.DEVNULL, check=True)
        picture = next(n for n in os.listdir(folder) if n.endswith(".bmp"))
        with open(os.path.join(folder, picture), "rb") as f:
            width, height, rgba = bitmap_pixels(f.read())
        drawn = self.page.canvas_pixels("logo-canvas")
        check((drawn["width"], drawn["height"]) == (width, height), f"logo drawn {drawn['width']} x {drawn['height']}")
        check(drawn["data"] == rgba, "the logo's canvas holds the decoded logo's pixels")
        check(drawn["scale"] >= 1 and abs(drawn["cssWidth"] - width * drawn["scale"]) < 1, "scaled by whole pixels")
        preview = self.page.canvas_pixels("preview-canvas")
        check(preview["data"] == rgba, "the preview showed the logo as it was added")

    def opened_256(self):
        """A 256 KB image: both halves, and edits that reach the second."""
        page = self.page
        _, cli = self.open_fresh("large.bin", "256 KB", "opened-256k.png")
        self.edit(cli, "256 KB: release the module of the second half", ["/aha", "release"])
        self.edit(cli, "256 KB: add a VGA BIOS", ["/vga", "VGA.BIN"], "VGA.BIN")
        self.edit(cli, "256 KB: add a ROM that fits the first half", ["/other", "B000:0", "BIG.ROM"], "BIG.ROM", "B000:0")
        self.edit(cli, "256 KB: add a ROM that goes to the second half", ["/other", "A000:0", "NOISE.BIN"], "NOISE.BIN", "A000:0")
        entry = page.press("repack")
        self.same_as_command_line(cli, "256 KB: --repack", ["--repack", "large.bin"], entry)
        report = self.table_matches_check(os.path.join(cli.folder, "large.bin"))
        check(any(m["name"] == "NOISE.BIN" and m["half"] == 1 for m in report["modules"]), "a module went to the second half")
        page.screenshot("edited-256k.png")
        # The view of the README: the first screen of the page after these edits.
        page.js("window.scrollTo(0, 0)")
        page.driver.save_screenshot(os.path.join(self.out, "readme.png"))

    def refusal(self):
        """Refusals: no room, an /other address the command line refuses, a wrong file; the image unchanged."""
        page = self.page
        _, cli = self.open_fresh("7k2mq000.bin")
        opened = page.image()
        status, transcript = self.edit(cli, "refused: no room", ["/other", "9000:0", "NOISE.BIN"], "NOISE.BIN", "9000:0")
        check(status == 1 and "have not enough space for adding ROM" in transcript, "the refusal for space")
        check(page.image() == opened, "the image is unchanged after the refusal")
        page.screenshot("refusal.png")
        page.choose("/other", address="12G4:0")
        check(page.js("return document.getElementById('address').classList.contains('wrong')"),
              "the address field is marked wrong as the command line reads it")
        status, transcript = self.edit(cli, "refused: a wrong /other address", ["/other", "12G4:0", "YYY.ROM"], "YYY.ROM", "12G4:0")
        check(status == 1 and "Input parameter 12G4:0 error." in transcript, "the refusal of the address")
        check(page.image() == opened, "the image is unchanged after the wrong address")
        status, transcript = self.edit(cli, "refused: a member made for another address", ["/other", "9100:0", "M.LZH"], "M.LZH", "9100:0")
        check(status == 1 and "is a module for 9000:0000, not for 9100:0" in transcript, "the refusal of the wrong file")
        check(page.image() == opened, "the image is unchanged after the wrong file")

        # An image whose name holds a space, a letter beyond ASCII and a quote: named as it is.
        _, cli = self.open_fresh("Carte mère's.bin")
        self.edit(cli, "an image named Carte mère's.bin: add a VGA BIOS", ["/vga", "VGA.BIN"], "VGA.BIN")

    def compare(self):
        """Comparisons: the edited image with the one as opened and with a damaged image, as --diff has them."""
        page = self.page
        _, cli = self.open_fresh("7k2mq000.bin")
        self.edit(cli, "compare: add a VGA BIOS", ["/vga", "VGA.BIN"], "VGA.BIN")
        self.edit(cli, "compare: replace the NCR module", ["/ncr", "YYY.ROM"], "YYY.ROM")
        opened = self.path("7k2mq000.bin")
        # The file as opened, chosen in the picker: it has the image's name, so it stands in a folder of its own.
        report = self.comparison_matches(cli, "compare: with the file as opened, chosen", "other/7k2mq000.bin", opened,
                                         page.compare_with(opened))
        check(sorted(p["status"] for p in report["modules"]) == ["changed", "only_in_image2", "same"], "a module of each kind")
        page.screenshot("compare.png")
        # The view of the README: from the console's command down to the comparison's tables.
        page.js("document.getElementById('console-panel').scrollIntoView()")
        page.driver.save_screenshot(os.path.join(self.out, "readme-compare.png"))
        # The same through the page's own copy of the image as opened, and the two swapped.
        self.comparison_matches(cli, "compare: with the image as opened", "opened/7k2mq000.bin", opened, page.press("compare-opened"))
        self.comparison_matches(cli, "compare: the two swapped", "opened/7k2mq000.bin", opened, page.press("compare-swap"),
                                other_first=False)
        # A step since: the comparison is shown as made before, and leaves the bars unmarked.
        self.edit(cli, "compare: release the VGA BIOS", ["/vga", "release"])
        shown = page.comparison()
        check(shown["stale"] and not shown["marks"] and not shown["missing"], f"a comparison made before a step: {shown}")
        # A damaged image dropped on the comparison's place: compared as far as it can be read.
        damaged = self.path("damaged.bin")
        report = self.comparison_matches(cli, "compare: with a damaged image, dropped", "damaged.bin", damaged,
                                         page.drop(damaged, "compare-target"))
        check(report["damaged"] and report["damage"], "the damage said")
        page.screenshot("compare-damaged.png")
        # A file that is no image: what --diff says of it, and no tables.
        self.comparison_matches(cli, "compare: with a file that is no image", "short.bin", self.path("short.bin"),
                                page.compare_with(self.path("short.bin")))

    def dry_run(self):
        """Dry runs: a step tried first says what the command line's dry run says, and leaves the image,
        bios.rom and the undo history as they were."""
        page = self.page
        _, cli = self.open_fresh("7k2mq000.bin")
        self.edit(cli, "dry run: a VGA BIOS added first", ["/vga", "VGA.BIN"], "VGA.BIN")
        page.keep_history()
        tries = [
            ("dry run: refused for room", ["/other", "9000:0", "NOISE.BIN"], "NOISE.BIN", "9000:0", [], 1),
            ("dry run: release the NCR module", ["/ncr", "release"], None, None, [], 0),
            ("dry run: replace the VGA BIOS, with --fix-rom-checksum", ["/vga", "CIRRUS.BIN"], "CIRRUS.BIN", None,
             ["--fix-rom-checksum"], 0),
            ("dry run: add an /other ROM", ["/other", "9000:0", "YYY.ROM"], "YYY.ROM", "9000:0", [], 0),
        ]
        do_it = lambda: page.js("const b = document.getElementById('do-tried'); return b.hidden ? null : b.textContent")
        for label, step, file_name, address, options, expected in tries:
            status, transcript = self.edit(cli, label, step, file_name, address, options=["--dry-run", *options])
            check(status == expected and "Dry run: nothing was written" in transcript, f"{label}: {status} {transcript!r}")
            check(page.history_kept(), f"{label}: the undo history changed")
            words = [*options, self.image_name, *step]
            check(do_it() == (None if status else "Do it: kelpix " + shlex.join(words)), f"{label}: {do_it()!r} offered")
        page.screenshot("dry-run.png")
        page.js("window.scrollTo(0, 0)")
        page.driver.save_screenshot(os.path.join(self.out, "readme-dry-run.png"))
        entry = page.press("repack")
        self.same_as_command_line(cli, "dry run: --repack", ["--dry-run", "--repack", self.image_name], entry)
        check(page.history_kept(), "dry run of --repack: the undo history changed")
        # The folders of their own that the dry runs made in the engine's temporary folder are gone.
        left = page.js("return kelpixPage.engine.module.FS.readdir('/tmp').filter(n => n !== '.' && n !== '..')")
        check(left == [], f"the dry runs left {left} in the engine's /tmp")
        check(do_it() == f"Do it: kelpix --repack {self.image_name}", f"after the repack tried, {do_it()!r} offered")
        # The /other ROM tried again and then done as it was tried: the command line's step; undo
        # goes back past it to the image as opened.
        self.edit(cli, "dry run: add an /other ROM, once more", ["/other", "9000:0", "YYY.ROM"], "YYY.ROM", "9000:0",
                  options=["--dry-run"])
        entry = page.press("do-tried")
        self.same_as_command_line(cli, "the /other ROM tried, then done", [self.image_name, "/other", "9000:0", "YYY.ROM"], entry)
        check(page.history_kept(more=1), "one step more")
        check(do_it() is None, "a step done is not offered again")
        page.driver.find_element(By.ID, "undo-all").click()
        with open(self.path(self.image_name), "rb") as f:
            check(page.image() == f.read() and page.steps() == 0, "undo all gives the image as opened")

    def damaged(self):
        """A damaged image: the row and the block marked, and the module released all the same,
        as the command line does it."""
        report, cli = self.open_fresh("damaged.bin", screenshot="damaged.png")
        check(not report["sound"] and any(m["status"] != "ok" for m in report["modules"]), "the sample is damaged")
        self.edit(cli, "damaged: release the damaged module", ["/ncr", "release"])

        # A damaged chain: the header marked on the bar, and every edit refused as the command line refuses it.
        report, cli = self.open_fresh("chain.bin", screenshot="damaged-chain.png")
        check(report["halves"][0]["damage"] is not None, "the sample's chain is damaged")
        opened = self.page.image()
        status, transcript = self.edit(cli, "damaged chain: an addition refused", ["/other", "9000:0", "YYY.ROM"], "YYY.ROM", "9000:0")
        check(status == 1 and "damaged module chain" in transcript, "the refusal of a damaged chain")
        check(self.page.image() == opened, "the image is unchanged after the refusal")

        # A file that is no image: what --check says of it, and no table.
        self.page.load()
        self.page.open_image(self.path("short.bin"))
        said = subprocess.run([self.kelpix, "--check", "short.bin", "--json"], cwd=self.inputs, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE).stderr.decode()
        note = self.page.last_entry()
        check(said and said in note["text"], f"the page said {note} of a file that is no image, --check {said!r}")
        check(self.page.js("return document.getElementById('modules').hidden"), "no table for a file that is no image")

    def run(self):
        passed, failed = 0, 0
        for scenario in [self.opened_128, self.opened_256, self.refusal, self.damaged, self.compare, self.dry_run]:
            name = scenario.__name__
            try:
                scenario()
                passed += 1
                print(f"ok     {name}: {scenario.__doc__.splitlines()[0]}")
            except Exception:  # a failure or an error of the page: the others still run
                failed += 1
                print(f"FAILED {name}")
                traceback.print_exc()
                try:
                    self.page.screenshot(f"failed-{name}.png")
                except Exception:
                    pass
        self.write_reports()
        print(f"{passed} passed, {failed} failed")
        return failed == 0

    def write_reports(self):
        with open(os.path.join(self.out, "identity.md"), "w") as f:
            f.write("| edit | command | exit | image (sha256) | bios.rom (sha256) | same image | same bios.rom | same messages |\n")
            f.write("|---|---|---|---|---|---|---|---|\n")
            for r in self.identity:
                yes = lambda v: "yes" if v else "NO"
                f.write(f"| {r['edit']} | `{r['command']}` | {r['status']} | {r['image']} | {r['bios.rom']} | "
                        f"{yes(r['same image'])} | {yes(r['same bios.rom'])} | {yes(r['same messages'])} |\n")
        with open(os.path.join(self.out, "figures.txt"), "w") as f:
            f.write("\n".join(self.figures) + "\n")
        print(open(os.path.join(self.out, "identity.md")).read())
        print("\n".join(self.figures))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the native build, with kelpix and kelpix-sample")
    parser.add_argument("--page", required=True, help="kelpix.html")
    parser.add_argument("--out", required=True, help="the folder for screenshots, downloads and reports")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    options = webdriver.ChromeOptions()
    options.binary_location = chromium_path()
    profile = tempfile.mkdtemp(prefix="kelpix-page-test-")
    for flag in ["--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1280,1000",
                 "--force-device-scale-factor=1", f"--user-data-dir={profile}"]:
        options.add_argument(flag)
    # Chromium will not start as root without giving up its sandbox; a user's run keeps it.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(driver_path()), options=options)
    try:
        ok = Scenarios(args, driver).run()
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
