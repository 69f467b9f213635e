#!/usr/bin/python3
"""The web bench: the page's engine (WebAssembly, under Node.js, whose V8 is the browser's engine
too) beside the native kelpix on the same commands, in alternating pairs, in one sitting.

Native: the CPU time (user + system) of the whole kelpix process, from os.wait4, with its folder
on tmpfs (/dev/shm, where the durable save's syncs cost least), and on /tmp's file system. Page: the CPU
time of the page's work for the command in a live engine (laying out the run folder, the run,
reading the image and bios.rom back), as bench/web_runner.js measures it; the engine is made
once, as a page makes it once when it is opened. Medians of PAIRS runs each, and their ratio.

    /usr/bin/python3 bench/web.py BUILD WEB_BUILD [PAIRS]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

build, web_build = sys.argv[1], sys.argv[2]
pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 15
kelpix = os.path.abspath(os.path.join(build, "kelpix"))
sample = os.path.abspath(os.path.join(build, "kelpix-sample"))
engine = os.path.abspath(os.path.join(web_build, "kelpix-engine.js"))
node = shutil.which("node") or "/usr/bin/node"
work = tempfile.mkdtemp(prefix="kelpix-web-bench-")
inputs = os.path.join(work, "inputs")
os.makedirs(inputs)
subprocess.run([sample, "7k2mq000.bin"], cwd=inputs, check=True, stdout=subprocess.DEVNULL)
subprocess.run([sample, "large.bin", "--large", "--module", "NCR.ROM@0800:0=12000", "--second", "AHA.ROM@1000:0=9000"],
               cwd=inputs, check=True, stdout=subprocess.DEVNULL)
shutil.copyfile("/usr/share/seabios/vgabios-stdvga.bin", os.path.join(inputs, "VGA.BIN"))
# The 256 KB image of the reading rows: both halves in use, a VGA BIOS and a logo besides.
subprocess.run([sample, "--bitmap", "LOGO.BMP", "640", "480"], cwd=inputs, check=True, stdout=subprocess.DEVNULL)
subprocess.run([kelpix, "large.bin", "/vga", "VGA.BIN", "/logo", "LOGO.BMP"], cwd=inputs, check=True,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

rows = [
    ("edit: /vga of a 40 KB VGA BIOS (classic encoder)", ["7k2mq000.bin", "/vga", "VGA.BIN"], ["7k2mq000.bin", "VGA.BIN"]),
    ("edit: --best /vga of the same", ["--best", "7k2mq000.bin", "/vga", "VGA.BIN"], ["7k2mq000.bin", "VGA.BIN"]),
    ("open: --check --json of a 256 KB image", ["--check", "large.bin", "--json"], ["large.bin"]),
    ("open: --extract of the same", ["--extract", "large.bin"], ["large.bin"]),
]

runner = subprocess.Popen([node, os.path.join(os.path.dirname(__file__), "web_runner.js"), engine],
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)


native_on = {"tmpfs": tempfile.mkdtemp(prefix="kelpix-web-bench-", dir="/dev/shm") if os.path.isdir("/dev/shm") else work,
             "/tmp": work}


def native(words, files, where="tmpfs"):
    folder = os.path.join(native_on[where], "native")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name in files:
        shutil.copyfile(os.path.join(inputs, name), os.path.join(folder, name))
    pid = os.fork()
    if pid == 0:
        os.chdir(folder)
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.dup2(null, 2)
        os.execv(kelpix, [kelpix, *words])
    _, status, usage = os.wait4(pid, 0)
    return os.waitstatus_to_exitcode(status), (usage.ru_utime + usage.ru_stime) * 1e6


def page(words, files):
    request = {"files": {name: os.path.join(inputs, name) for name in files}, "words": words,
               "read": [files[0], "bios.rom"]}
    runner.stdin.write(json.dumps(request) + "\n")
    runner.stdin.flush()
    answer = json.loads(runner.stdout.readline())
    return answer["status"], answer["cpu_us"]


print(f"The page's engine (WebAssembly under Node.js {subprocess.run([node, '--version'], stdout=subprocess.PIPE, text=True).stdout.strip()}) "
      f"beside the native kelpix, CPU time, medians of {pairs} alternating pairs")
print(f"{'command':52} {'native ms':>10} {'page ms':>10} {'page/native':>12} {'native, /tmp':>13} {'page/that':>10}")
for label, words, files in rows:
    page(words, files)  # once first, as a page that has run a command before
    times = {"tmpfs": [], "/tmp": [], "page": []}
    runs = {"tmpfs": lambda w, f: native(w, f, "tmpfs"), "/tmp": lambda w, f: native(w, f, "/tmp"), "page": page}
    for i in range(pairs):
        order = ["tmpfs", "page", "/tmp"] if i % 2 == 0 else ["page", "/tmp", "tmpfs"]
        for kind in order:
            status, cpu = runs[kind](words, files)
            if status != 0:
                sys.exit(f"{label}: exit status {status} from the run ({kind})")
            times[kind].append(cpu)
    n, p, t = (statistics.median(times[k]) / 1000 for k in ("tmpfs", "page", "/tmp"))
    print(f"{label:52} {n:10.2f} {p:10.2f} {p / n:11.2f}x {t:13.2f} {p / t:9.2f}x")
runner.stdin.close()
runner.wait()
shutil.rmtree(work, ignore_errors=True)
shutil.rmtree(native_on["tmpfs"], ignore_errors=True)
