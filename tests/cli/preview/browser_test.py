#!/usr/bin/env python3
"""The preview page in a real browser: headless Chromium, driven over its
DevTools pipe (--remote-debugging-pipe) with the standard library only.

It starts `pellux-stretch preview INPUT --port 0`, opens the page and, with
the mouse and keyboard as a person would:
- lets a draft's answer arrive after the newer frame's, and checks that
  the page keeps showing the newer frame;
- drags the Protected Area slider, and checks that the picture shown changed
  and that its decoded pixels equal what `pellux-stretch render` writes for
  the same settings;
- moves the Output format popup to 21:9, then to Custom, comparing each time;
- checks that Custom Aspect Ratio is greyed out unless the format is Custom
  (the README: "custom uses --aspect R");
- switches the overlay on with the toolbar's toggle, comparing again;
- clicks "Save preset" and checks that the file equals what
  `render --save-preset` writes for those settings, and that
  `render --preset` with it writes the same file, byte for byte, as render
  with the options.
Expected pictures come from `pellux-stretch render`, never from the page.

Exit status: 0 passed, 1 failed, 77 skipped (no browser can run here).
    browser_test.py --program build/linux/CommandLine/pellux-stretch \\
        --input demo/coffee.png --work DIR [--screenshot docs/preview-page.png]
"""
import argparse
import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77
WAIT_SECONDS = 60


class Skip(Exception):
    pass


class Failure(Exception):
    pass


# --- Pictures ---------------------------------------------------------------

def decode_png(data):
    """(width, height, channels, rows of samples) of a non-interlaced PNG of
    8 or 16 bits per channel, grey, grey+alpha, RGB or RGBA."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if interlace != 0 or depth not in (8, 16) or colour not in (0, 2, 4, 6):
        raise Failure("a PNG variant this test does not read: %r" % (header,))
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
    step = channels * depth // 8
    stride = width * step
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride if kind != 0 else 0):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line) if depth == 8 else
                    struct.unpack(">%dH" % (stride // 2), bytes(line)))
        previous = line
    return width, height, channels, rows


def same_pixels(a, b):
    """A reason why two decoded pictures differ, or None."""
    if a[:3] != b[:3]:
        return "size or channels differ: %r against %r" % (a[:3], b[:3])
    for y, (ra, rb) in enumerate(zip(a[3], b[3])):
        if ra != rb:
            x = next(i for i in range(len(ra)) if ra[i] != rb[i]) // a[2]
            return "first difference at pixel (%d, %d)" % (x, y)
    return None


# --- The browser over its DevTools pipe --------------------------------------

class Browser:
    def __init__(self, chromium, profile):
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        def pipes():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + profile, "--remote-debugging-pipe",
                "--window-size=1400,1000", "--hide-scrollbars", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.log = open(os.path.join(profile, "chromium.log"), "wb")
        self.process = subprocess.Popen(args, preexec_fn=pipes, close_fds=False,
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def close(self):
        try:
            self.call("Browser.close", session=False)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        self.log.close()

    def _read_message(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise Skip("Chromium closed its DevTools pipe; see its log")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            reply = self._read_message()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise Failure("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def open(self, url):
        target = self.call("Target.createTarget", {"url": "about:blank"}, session=False)
        attached = self.call("Target.attachToTarget",
                             {"targetId": target["targetId"], "flatten": True}, session=False)
        self.session = attached["sessionId"]
        self.call("Page.enable")
        self.call("Runtime.enable")
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": 1400, "height": 1000, "deviceScaleFactor": 1, "mobile": False})
        self.call("Page.navigate", {"url": url})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            raise Failure("page script failed: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def wait_for(self, expression, what):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if self.evaluate(expression):
                return
            time.sleep(0.05)
        status = self.evaluate("document.getElementById('status').textContent")
        raise Failure("waited in vain for %s; the page says: %s" % (what, status))

    def mouse(self, kind, x, y, buttons):
        self.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                               "buttons": buttons, "clickCount": 1})

    def key(self, key, code, keycode):
        for kind in ("rawKeyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", {"type": kind, "key": key, "code": code,
                                                 "windowsVirtualKeyCode": keycode})

    def screenshot(self, path):
        shot = self.call("Page.captureScreenshot", {"format": "png"})
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))


# --- The test ---------------------------------------------------------------

class PreviewTest:
    def __init__(self, options):
        self.options = options
        self.work = options.work
        self.program = options.program
        self.input = options.input
        self.passed = 0
        self.failed = 0

    def check(self, condition, what):
        if condition:
            self.passed += 1
            print("ok:", what)
        else:
            self.failed += 1
            print("FAILED:", what)

    def run_tool(self, *args):
        done = subprocess.run([self.program, *args], capture_output=True, text=True)
        if done.returncode != 0:
            raise Failure("pellux-stretch %s failed: %s" % (" ".join(args), done.stderr))

    def rendered(self, name, options):
        """What pellux-stretch render writes for `options`: (path, decoded)."""
        path = os.path.join(self.work, name + ".png")
        self.run_tool("render", self.input, "-o", path, "--overwrite", *options)
        with open(path, "rb") as f:
            return path, decode_png(f.read())

    def shown(self, browser, name):
        """The picture the page shows, as the page's own fetch reads it,
        saved and decoded."""
        data = base64.b64decode(browser.evaluate(
            "(async () => { const r = await fetch(document.getElementById('stretched').src);"
            "if (!r.ok || r.headers.get('Content-Type') !== 'image/png') return '';"
            "const bytes = new Uint8Array(await r.arrayBuffer()); let text = '';"
            "for (let i = 0; i < bytes.length; i += 32768)"
            "text += String.fromCharCode(...bytes.subarray(i, i + 32768));"
            "return btoa(text); })()"))
        if not data:
            raise Failure("the page shows no PNG picture")
        with open(os.path.join(self.work, name + "-page.png"), "wb") as f:
            f.write(data)
        return decode_png(data)

    def wait_rendered(self, browser, what):
        browser.wait_for(
            "document.body !== null && document.getElementById('stretched') !== null &&"
            "document.body.dataset.busy === 'no' && document.body.dataset.sent !== '0' &&"
            "document.body.dataset.shown === document.body.dataset.sent &&"
            "document.getElementById('stretched').dataset.resolution === 'full'",
            "the page to show the full-resolution frame " + what)
        print("   %s: round trip %s ms, effect render %s ms" % (
            what, browser.evaluate("document.body.dataset.roundTrip"),
            browser.evaluate("document.body.dataset.renderTime")))

    def disabled(self, browser, key):
        return browser.evaluate("document.getElementById('c-%s').disabled" % key)

    def compare(self, browser, name, options):
        page = self.shown(browser, name)
        _, expected = self.rendered(name, options)
        reason = same_pixels(page, expected)
        self.check(reason is None, "the page's picture equals render %s (%s)" % (
            " ".join(options), reason or "same pixels"))
        return page

    def drag_slider(self, browser, key, fraction):
        """Drags a slider's thumb to `fraction` of its track with the mouse."""
        box = browser.evaluate(
            "(() => { const e = document.getElementById('c-%s'); e.scrollIntoView();"
            "const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height,"
            "Number(e.value), Number(e.min), Number(e.max)]; })()" % key)
        left, top, width, height, value, low, high = box
        thumb = 8  # half a thumb: the track's ends lie that far inside the box
        y = top + height / 2

        def at(v):
            return left + thumb + (v - low) / (high - low) * (width - 2 * thumb)

        start, end = at(value), at(low + fraction * (high - low))
        browser.mouse("mouseMoved", start, y, 0)
        browser.mouse("mousePressed", start, y, 1)
        for step in range(1, 11):
            browser.mouse("mouseMoved", start + (end - start) * step / 10, y, 1)
            time.sleep(0.03)
        browser.mouse("mouseReleased", end, y, 0)
        return browser.evaluate("Number(document.getElementById('c-%s').value)" % key)

    def late_draft(self, browser, key, value):
        """Sets a control as a slider would, a draft and then the chosen
        resolution, holding the draft's answer (rendered first) until the page
        starts showing the newer frame: the page must keep the newer one."""
        browser.evaluate(
            "(async () => { const realFetch = window.fetch; let answered;"
            "const draftAnswered = new Promise((resolve) => { answered = resolve; });"
            "window.fetch = (url, init) => { const reply = realFetch(url, init);"
            "  if (url !== '/api/render' || !JSON.parse(init.body).draft) return reply;"
            "  window.fetch = realFetch; reply.then(answered, answered);"
            "  return new Promise((resolve, reject) => {"
            "    const observer = new MutationObserver(() => {"
            "      observer.disconnect(); reply.then(resolve, reject); });"
            "    observer.observe(document.getElementById('stretched'),"
            "                     { attributes: true, attributeFilter: ['src'] }); }); };"
            "changed('%s', %s, true); await draftAnswered; changed('%s', %s, false); })()"
            % (key, value, key, value))

    def click(self, browser, element):
        """Clicks the middle of an element with the mouse."""
        x, y = browser.evaluate(
            "(() => { const e = document.getElementById('%s'); e.scrollIntoView();"
            "const r = e.getBoundingClientRect(); return [r.left + r.width / 2,"
            "r.top + r.height / 2]; })()" % element)
        browser.mouse("mouseMoved", x, y, 0)
        browser.mouse("mousePressed", x, y, 1)
        browser.mouse("mouseReleased", x, y, 0)

    def choose(self, browser, key, word):
        """Moves a popup to `word` with the keyboard's arrow keys."""
        browser.evaluate("document.getElementById('c-%s').focus()" % key)
        for _ in range(10):
            now = browser.evaluate("document.getElementById('c-%s').value" % key)
            if now == word:
                return
            words = browser.evaluate(
                "[...document.getElementById('c-%s').options].map(o => o.value)" % key)
            down = words.index(word) > words.index(now)
            browser.key(*(("ArrowDown", "ArrowDown", 40) if down else ("ArrowUp", "ArrowUp", 38)))
        raise Failure("the %s popup did not move to %s" % (key, word))

    def run(self, browser, url):
        browser.open(url)
        self.wait_rendered(browser, "at the start")
        start = self.shown(browser, "start")
        self.check(self.disabled(browser, "aspect"),
                   "Custom Aspect Ratio is greyed out while the format is 16:9")
        labels = browser.evaluate(
            "[...document.querySelectorAll('.control > label')].map(l => l.textContent)")
        self.check("Protected Area" in labels and "Hue" in labels,
                   "the page lists the effect's controls (%d of them)" % len(labels))
        hue_hint = browser.evaluate(
            "document.querySelector('.control[data-key=\\'hue\\'] .hint')?.textContent ?? ''")
        self.check("full turn" in hue_hint and "32767" not in hue_hint,
                   "the Hue hint tells a turn in degrees (%r)" % hue_hint)

        self.late_draft(browser, "protected-area", 35)
        self.wait_rendered(browser, "after a draft's answer came late")
        self.compare(browser, "late-draft", ["--protected-area", "35"])

        area = self.drag_slider(browser, "protected-area", 0.4)
        self.wait_rendered(browser, "after the slider moved")
        self.check(area != 35, "the slider moved (Protected Area %g)" % area)
        drafts = int(browser.evaluate("document.body.dataset.drafts"))
        self.check(drafts > 0, "the moving slider asked for reduced resolutions (%d times)" % drafts)
        area_option = ["--protected-area", "%g" % area]
        moved = self.compare(browser, "area", area_option)
        self.check(same_pixels(moved, start) is not None, "the picture changed with the slider")

        self.choose(browser, "format", "21:9")
        self.wait_rendered(browser, "after the format moved to 21:9")
        self.compare(browser, "wide", ["--format", "21:9"] + area_option)
        self.check(self.disabled(browser, "aspect"),
                   "Custom Aspect Ratio is greyed out while the format is 21:9")
        if self.options.screenshot:
            browser.screenshot(self.options.screenshot)
            print("   screenshot:", self.options.screenshot)

        self.choose(browser, "format", "custom")
        self.wait_rendered(browser, "after the format moved to Custom")
        self.check(not self.disabled(browser, "aspect"),
                   "Custom Aspect Ratio can be set once the format is Custom")
        custom = ["--format", "custom"] + area_option
        self.compare(browser, "custom", custom)

        self.click(browser, "toggle-overlay")
        browser.wait_for("document.getElementById('c-overlay').checked", "the overlay switch")
        self.wait_rendered(browser, "with the overlay")
        final = custom + ["--overlay"]
        self.compare(browser, "overlay", final)

        downloads = os.path.join(self.work, "downloads")
        os.makedirs(downloads, exist_ok=True)
        browser.call("Browser.setDownloadBehavior",
                     {"behavior": "allow", "downloadPath": downloads}, session=False)
        self.click(browser, "save-preset")
        stem = os.path.splitext(os.path.basename(self.input))[0]
        saved = os.path.join(downloads, stem + "-preset.json")
        deadline = time.monotonic() + WAIT_SECONDS
        while not os.path.exists(saved) and time.monotonic() < deadline:
            time.sleep(0.05)
        if not os.path.exists(saved):
            raise Failure("no preset was downloaded into %s" % downloads)
        expected_preset = os.path.join(self.work, "expected-preset.json")
        self.run_tool("render", *final, "--save-preset", expected_preset, "--overwrite")
        with open(saved, "rb") as a, open(expected_preset, "rb") as b:
            self.check(a.read() == b.read(), "Save preset wrote what render --save-preset writes")
        from_preset = os.path.join(self.work, "from-preset.png")
        self.run_tool("render", self.input, "-o", from_preset, "--overwrite", "--preset", saved)
        path, _ = self.rendered("from-options", final)
        with open(from_preset, "rb") as a, open(path, "rb") as b:
            self.check(a.read() == b.read(),
                       "render --preset with the saved preset writes the same file as the options")


def find_chromium():
    named = os.environ.get("PELLUX_CHROMIUM")
    if named:
        return named if shutil.which(named) else None
    for name in ("chromium", "chromium-browser", "google-chrome"):
        found = shutil.which(name)
        if found:
            return found
    return None


def start_preview(program, input_path):
    server = subprocess.Popen([program, "preview", input_path, "--port", "0"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    url = server.stdout.readline().strip()
    if not url.startswith("http://127.0.0.1:"):
        server.kill()
        raise Failure("preview printed no address: %r %s" % (url, server.stderr.read()))
    return server, url


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--input", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--screenshot")
    options = parser.parse_args()
    os.makedirs(options.work, exist_ok=True)

    chromium = find_chromium()
    if chromium is None:
        print("SKIPPED: no Chromium on PATH (install Debian's chromium, or name one in "
              "PELLUX_CHROMIUM)")
        return SKIP

    test = PreviewTest(options)
    server, url = start_preview(options.program, options.input)
    profile = tempfile.mkdtemp(prefix="pellux-preview-profile-")
    browser = None
    try:
        browser = Browser(chromium, profile)
        try:
            browser.call("Browser.getVersion", session=False)
        except Skip as reason:
            with open(os.path.join(profile, "chromium.log"), "rb") as log:
                print(log.read().decode(errors="replace")[-2000:])
            print("SKIPPED: Chromium cannot run here (%s)" % reason)
            return SKIP
        test.run(browser, url)
    except Failure as error:
        test.check(False, str(error))
    finally:
        if browser is not None:
            browser.close()
        shutil.rmtree(profile, ignore_errors=True)
        server.send_signal(2)
        try:
            status = server.wait(timeout=20)
        except subprocess.TimeoutExpired:
            server.kill()
            status = None
        test.check(status == 0, "preview stopped on Ctrl-C with status 0 (%s)" % status)
    print("%d passed, %d failed" % (test.passed, test.failed))
    return 0 if test.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
