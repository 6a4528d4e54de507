#!/usr/bin/env python3
"""Mixed-use soak of the real Nestrel under Xvfb with openbox.

Every 100-500 ms it copies something (short texts ending in an emoji, an accented letter, CJK,
Hebrew or a ZWJ family, a small HTML table, file URLs, small PNGs, colours, long texts) or acts on
the window like a user: hotkey and Esc, moving through the list, searching, pinning, deleting and
toggling the details pane (v), its position (t) and the row height (h).

It passes when Nestrel is still running at the end and its output holds no sanitizer report.

Usage: bench/soak_mixed.py [--duration 150] [--nestrel build/bin/Nestrel] [--basic] [--seed N]
                           [--shots SECONDS] [--keep DIR] [--clipsource build/bin/nestrel_clipsource]
Run it as root (it enters a PID namespace of its own, so other Nestrel processes on the machine
do not count) or as a user alone on the machine.
"""

import argparse
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

ENDINGS = ["\U0001F600", "\U0001F389", "\u00e9", "\u4e2d\u6587", "\u05e9\u05dc\u05d5\u05dd",
           "\U0001F468\u200d\U0001F469\u200d\U0001F467"]
WORDS = ["alpha", "Beta", "gamma", "delta", "note", "clip", "x", "lorem", "ipsum", "123"]


def outer(args):
    """Re-enters itself inside a PID namespace and an X session of its own."""
    env = dict(os.environ)
    env["SOAK_INNER"] = "1"
    # A lock of its own: a long soak must not hold the lock the test suite's X sessions share.
    env["NESTREL_X11_LOCK"] = tempfile.gettempdir() + "/nestrel-soak-%d.lock" % os.getpid()
    cmd = [os.path.join(ROOT, "scripts", "x11-run.sh"), "--wm", "--",
           sys.executable, os.path.abspath(__file__)] + sys.argv[1:]
    if os.geteuid() == 0 and shutil.which("unshare"):
        cmd = ["unshare", "-p", "-f", "--mount-proc"] + cmd
    return subprocess.call(cmd, env=env)


def png_bytes(rng):
    w, h = rng.randint(4, 48), rng.randint(4, 48)
    r, g, b = rng.randrange(256), rng.randrange(256), rng.randrange(256)
    raw = b"".join(b"\x00" + bytes([r, g, (b + y) % 256]) * w for y in range(h))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Soak:
    def __init__(self, args, root):
        self.args = args
        self.rng = random.Random(args.seed)
        self.root = root
        self.files = []
        self.counter = 0
        self.clip = None
        self.proc = None
        self.counts = {}
        self.clipsource = args.clipsource if os.access(args.clipsource, os.X_OK) else None

    def env(self):
        env = dict(os.environ)
        home = os.path.join(self.root, "home")
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": home + "/.config",
            "XDG_DATA_HOME": home + "/.local/share",
            "XDG_CACHE_HOME": home + "/.cache",
            "XDG_RUNTIME_DIR": self.root + "/run",
            "TMPDIR": self.root + "/tmp",
            "XDG_CONFIG_DIRS": self.root + "/etc-xdg",
            "ASAN_OPTIONS": env.get("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"),
        })
        if self.args.basic:
            env["QSG_RENDER_LOOP"] = "basic"
        for d in (home + "/Documents", home + "/.config", home + "/.local/share", home + "/.cache",
                  self.root + "/tmp", self.root + "/run", self.root + "/files"):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.root + "/run", 0o700)
        return env

    # --- clipboard -------------------------------------------------------------------------
    def drop_owner(self):
        if self.clip and self.clip.poll() is None:
            self.clip.kill()
            self.clip.wait()

    def own_with(self, args):
        """Leaves the clipboard with the test source program, which offers several types at once."""
        self.drop_owner()
        self.clip = subprocess.Popen([self.clipsource] + args, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL,
                                     env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
        time.sleep(0.3)

    def own(self, target, data):
        """Leaves xclip owning the clipboard (one owner at a time, as a copying program does)."""
        self.drop_owner()
        self.clip = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", target, "-i"],
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.clip.stdin.write(data)
        self.clip.stdin.close()

    def copy(self):
        rng = self.rng
        self.counter += 1
        kind = rng.choices(["short", "html", "urls", "png", "colour", "long"],
                           [8, 2, 2, 2, 3, 1])[0]
        self.counts[kind] = self.counts.get(kind, 0) + 1
        if kind == "short":
            text = " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 6)))
            self.own("UTF8_STRING", ("%s %d %s" % (text, self.counter, rng.choice(ENDINGS))).encode())
        elif kind == "html":
            cells = "".join("<tr><td>%s</td><td>%d %s</td></tr>" % (rng.choice(WORDS), i,
                                                                   rng.choice(ENDINGS))
                            for i in range(rng.randint(1, 4)))
            html = "<html><body><p><b>t%d</b></p><table border=1>%s</table></body></html>" % (
                self.counter, cells)
            self.own("text/html", html.encode())
        elif kind == "urls":
            urls = []
            for _ in range(rng.randint(1, 5)):
                path = os.path.join(self.root, "files", "f%d_%d.%s" % (
                    self.counter, len(urls), rng.choice(["txt", "png", "pdf", "md"])))
                if rng.random() < 0.8:
                    with open(path, "w") as f:
                        f.write("x")
                urls.append("file://" + path)
            self.own("text/uri-list", ("\r\n".join(urls) + "\r\n").encode())
        elif kind == "png":
            self.own("image/png", png_bytes(rng))
        elif kind == "colour" and self.clipsource and rng.random() < 0.8:
            # A colour as colour programs offer it: the colour, with its notation or a name.
            clr = "#%06x" % rng.randrange(1 << 24)
            args = ["color", clr]
            if rng.random() < 0.7:
                args += ["text", "%s %d %s" % (rng.choice(WORDS), self.counter, rng.choice(ENDINGS))]
            self.own_with(args)
        elif kind == "colour":
            self.own("UTF8_STRING", rng.choice([
                "#%06X" % rng.randrange(1 << 24), "rgb(%d, %d, %d)" % (
                    rng.randrange(256), rng.randrange(256), rng.randrange(256)),
                "rgba(%d,%d,%d,0.5)" % (rng.randrange(256), rng.randrange(256), rng.randrange(256)),
            ]).encode())
        else:
            n = rng.randint(5000, 15000)
            piece = "%d %s %s\n" % (self.counter, " ".join(rng.choice(WORDS) for _ in range(8)),
                                    rng.choice(ENDINGS))
            self.own("UTF8_STRING", ((piece * (n // len(piece) + 1))[:n]).encode())

    # --- window ----------------------------------------------------------------------------
    def key(self, *keys):
        subprocess.call(["xdotool", "key", "--delay", "30"] + list(keys),
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def act(self):
        rng = self.rng
        kind = rng.choices(["hotkey", "esc", "move", "search", "pin", "delete", "v", "t", "h"],
                           [3, 2, 6, 1, 1, 1, 1, 1, 2])[0]
        self.counts[kind] = self.counts.get(kind, 0) + 1
        if kind == "hotkey":
            self.key("ctrl+shift+c")
        elif kind == "esc":
            self.key("Escape")
        elif kind == "move":
            self.key(*[rng.choice(["Down", "Up", "s", "w", "Next", "Prior", "Right", "Left"])
                       for _ in range(rng.randint(1, 4))])
        elif kind == "search":
            self.key("ctrl+f")
            subprocess.call(["xdotool", "type", "--delay", "20", rng.choice(WORDS)[:3]],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.2)
            self.key("ctrl+a", "BackSpace", "Tab")
        elif kind == "pin":
            self.key("p")
        elif kind == "delete":
            self.key("Delete")
        else:
            self.key(kind)

    def run(self):
        nestrel = os.path.abspath(self.args.nestrel)
        log = open(os.path.join(self.root, "nestrel.out"), "wb")
        self.proc = subprocess.Popen([nestrel], env=self.env(), stdout=log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        applog = os.path.join(self.root, "run", "Nestrel", "Nestrel.log")
        deadline = time.time() + 60
        while time.time() < deadline and self.proc.poll() is None:
            try:
                if "global shortcut main" in open(applog, errors="replace").read():
                    break
            except OSError:
                pass
            time.sleep(0.2)
        start = time.time()
        end = start + self.args.duration
        next_shot = start + self.args.shots if self.args.shots else end + 1
        while time.time() < end and self.proc.poll() is None:
            if time.time() >= next_shot:
                next_shot += self.args.shots
                subprocess.call(["import", "-window", "root", os.path.join(
                    self.root, "shot-%04d.png" % (time.time() - start))],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if self.rng.random() < 0.5:
                self.copy()
            else:
                self.act()
            time.sleep(self.rng.uniform(0.1, 0.5))
        lasted = time.time() - start
        alive = self.proc.poll() is None
        if alive:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.clip and self.clip.poll() is None:
            self.clip.kill()
        log.close()
        out = open(os.path.join(self.root, "nestrel.out"), errors="replace").read()
        report = "ERROR: AddressSanitizer" in out or "malloc(): " in out
        print("soak: %.0f s of %d s, %s, exit %s, sanitizer report: %s" % (
            lasted, self.args.duration, "alive" if alive else "DIED",
            self.proc.returncode, "YES" if report else "none"))
        print("soak: actions " + ", ".join("%s=%d" % kv for kv in sorted(self.counts.items())))
        if report or not alive:
            lines = out.splitlines()
            first = next((i for i, l in enumerate(lines)
                          if "AddressSanitizer" in l or "malloc(): " in l), max(0, len(lines) - 40))
            print("\n".join(lines[first:first + 60]))
        return 0 if alive and not report else 1


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--duration", type=int, default=150, help="seconds of mixed use")
    p.add_argument("--nestrel", default=os.path.join(ROOT, "build", "bin", "Nestrel"))
    p.add_argument("--clipsource", default=os.path.join(ROOT, "build", "bin", "nestrel_clipsource"),
                   help="program that offers a colour with a text (else colours go as text)")
    p.add_argument("--basic", action="store_true", help="QSG_RENDER_LOOP=basic")
    p.add_argument("--seed", type=int, default=None)
    p.add_argument("--shots", type=int, default=0, help="a screenshot every N seconds")
    p.add_argument("--keep", default=None, help="folder for the run's home and output")
    args = p.parse_args()
    if not os.environ.get("SOAK_INNER"):
        return outer(args)
    root = args.keep or tempfile.mkdtemp(prefix="nestrel-soak-")
    os.makedirs(root, exist_ok=True)
    print("soak: folder %s, seed %s" % (root, args.seed))
    rc = Soak(args, root).run()
    if not args.keep and rc == 0:
        shutil.rmtree(root, ignore_errors=True)
    return rc


if __name__ == "__main__":
    sys.exit(main())
