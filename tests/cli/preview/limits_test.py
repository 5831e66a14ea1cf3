#!/usr/bin/env python3
"""pellux-stretch preview against hostile clients on the same machine.

Each test starts `pellux-stretch preview INPUT --port 0` and talks to it over
raw sockets where a well-behaved client library would not send what is
needed: another account without the token, bodies without a length or in
chunks streamed up to 1 GiB, clients that send a byte now and then, more
connections than the server takes, and Ctrl-C while they hang on.
"""

import argparse
import http.client
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

PROGRAM = None
INPUT = None

GIB = 1 << 30


class Preview:
    """A running preview: its address, port, token and process."""

    def __init__(self, *options):
        self.process = subprocess.Popen(
            [PROGRAM, "preview", INPUT, "--port", "0", *options],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            # Ctrl-C reaches it even where the test itself ignores it.
            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        self.address = self.process.stdout.readline().strip()
        prefix = "http://127.0.0.1:"
        if not self.address.startswith(prefix) or "/?token=" not in self.address:
            self.stop()
            raise AssertionError("preview printed no address with a token: %r %s"
                                 % (self.address, self.errors))
        self.port = int(self.address[len(prefix):].split("/")[0])
        self.token = self.address.split("/?token=")[1]

    def stop(self):
        """Ctrl-C; the exit status. What it said is kept in `errors`."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if not self.process.stderr.closed:
            self.errors = self.process.stderr.read()
            self.process.stderr.close()
            self.process.stdout.close()
        return self.process.returncode

    def peak_memory(self):
        """The server's largest resident size so far, in bytes."""
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
        raise AssertionError("no VmHWM for the preview")

    def request(self, method, path, body=None, timeout=10):
        """The status and body of a request with the token, as a script sends it."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            headers = {"Authorization": "Bearer " + self.token}
            if body is not None:
                headers["Content-Type"] = "application/json"
            connection.request(method, path, body=body, headers=headers)
            reply = connection.getresponse()
            return reply.status, reply.read()
        finally:
            connection.close()

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=30)

    def head(self, method, path, *headers):
        lines = ["%s %s HTTP/1.1" % (method, path), "Host: 127.0.0.1:%d" % self.port,
                 "Authorization: Bearer " + self.token, *headers]
        return ("\r\n".join(lines) + "\r\n\r\n").encode()


def status_of(answer):
    """The status of an HTTP answer's first line, 0 for none."""
    parts = answer.split(b" ", 2)
    return int(parts[1]) if len(parts) > 1 and parts[0].startswith(b"HTTP/") else 0


def read_answer(sock):
    """What the server sends until it closes the connection or stops sending."""
    answer = b""
    try:
        while True:
            got = sock.recv(65536)
            if not got:
                break
            answer += got
    except (ConnectionResetError, socket.timeout):
        pass
    return answer


class Trickle:
    """Connections that send a request a byte at a time, one every `pause`
    seconds, until stopped or the server closes them."""

    def __init__(self, preview, count, pause=0.5):
        self.request = preview.head("GET", "/api/state") * 1000
        self.sockets = [preview.connect() for _ in range(count)]
        self.closed_after = [None] * count
        self.pause = pause
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.started = time.monotonic()
        self.thread.start()

    def run(self):
        for position in range(len(self.request)):
            if self.stopping.is_set() or all(t is not None for t in self.closed_after):
                return
            for i, sock in enumerate(self.sockets):
                if self.closed_after[i] is not None:
                    continue
                try:
                    sock.send(self.request[position:position + 1])
                    sock.setblocking(False)
                    try:
                        if sock.recv(65536) == b"":
                            raise ConnectionResetError
                    except BlockingIOError:
                        pass
                    finally:
                        sock.setblocking(True)
                except OSError:
                    self.closed_after[i] = time.monotonic() - self.started
            self.stopping.wait(self.pause)

    def stop(self):
        self.stopping.set()
        self.thread.join()
        for sock in self.sockets:
            sock.close()


class AnotherAccount(unittest.TestCase):
    """Every account reaches 127.0.0.1: only the token tells the user apart."""

    def test_another_account_is_refused_without_the_token(self):
        if os.geteuid() != 0 or not shutil.which("setpriv") or not shutil.which("curl"):
            self.skipTest("needs root, setpriv and curl to act as another account")
        nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        self.assertEqual(subprocess.run(nobody + ["id", "-u"], capture_output=True,
                                        text=True).stdout.strip(), "65534")
        preview = Preview()
        try:
            base = "http://127.0.0.1:%d" % preview.port
            cases = [
                ("the picture", base + "/api/original?frame=0", [], 403),
                ("the state", base + "/api/state", [], 403),
                ("the page", base + "/", [], 403),
                ("a guessed token", base + "/?token=" + "0" * 64, [], 403),
                ("the state with the token", base + "/api/state",
                 ["-H", "Authorization: Bearer " + preview.token], 200),
            ]
            for what, url, extra, expected in cases:
                with self.subTest(what):
                    curl = subprocess.run(
                        nobody + ["curl", "-s", "-w", "\n%{http_code}",
                                  *extra, url], capture_output=True, timeout=30)
                    body, _, code = curl.stdout.rpartition(b"\n")
                    self.assertEqual(int(code), expected, body[:300])
                    if expected == 403:
                        self.assertIn(b"needs its access token", body)
                        self.assertNotIn(b"PNG", body)
        finally:
            self.assertEqual(preview.stop(), 0)


class Bodies(unittest.TestCase):
    """A body is read only when its length is given and small: one sent in
    chunks, without a length or with a huge one is refused as its head
    arrives, while 1 GiB of it is streamed at the server."""

    def stream(self, preview, head, chunk):
        sock = preview.connect()
        sent = [0]

        def write():
            try:
                sock.sendall(head)
                while sent[0] < GIB:
                    sock.sendall(chunk)
                    sent[0] += len(chunk)
            except OSError:
                pass

        writer = threading.Thread(target=write, daemon=True)
        writer.start()
        answer = read_answer(sock)
        writer.join(timeout=60)
        sock.close()
        return answer, sent[0]

    def test_bodies_without_a_small_length_are_refused_unread(self):
        preview = Preview()
        try:
            mib = b"x" * (1 << 20)
            chunked = b"%x\r\n" % len(mib) + mib + b"\r\n"
            post = ("POST", "/api/render", "Content-Type: application/json")
            cases = [
                ("in chunks", preview.head(*post, "Transfer-Encoding: chunked"), chunked, 411,
                 b"not in chunks"),
                ("without a length", preview.head(*post), mib, 411, b"with its Content-Length"),
                ("of 1 GiB", preview.head(*post, "Content-Length: %d" % GIB), mib, 413,
                 b"larger than 16384 bytes"),
                ("compressed", preview.head(*post, "Content-Length: 100000",
                                            "Content-Encoding: gzip"), mib, 415,
                 b"uncompressed"),
                ("a body to a GET", preview.head("GET", "/api/state",
                                                 "Content-Length: %d" % GIB), mib, 400,
                 b"takes no request body"),
            ]
            for what, head, chunk, status, message in cases:
                with self.subTest(what):
                    before = preview.peak_memory()
                    answer, sent = self.stream(preview, head, chunk)
                    self.assertEqual(status_of(answer), status, answer[:300])
                    self.assertIn(message, answer)
                    # Read into memory, the body would raise the peak by 1 GiB.
                    grown = preview.peak_memory() - before
                    self.assertLess(grown, 64 << 20,
                                    "the peak grew by %d bytes with %d sent" % (grown, sent))
                    self.assertEqual(preview.request("GET", "/api/state")[0], 200)
        finally:
            self.assertEqual(preview.stop(), 0)


class SlowClients(unittest.TestCase):
    """Connections that send a byte now and then hold no more than their
    own place, and not beyond the request's deadline."""

    def test_twenty_slow_connections_leave_the_page_answering(self):
        preview = Preview()
        trickle = Trickle(preview, 20)
        try:
            for what, method, path, body in [
                    ("the page", "GET", "/?token=" + preview.token, None),
                    ("the state", "GET", "/api/state", None),
                    ("the picture", "GET", "/api/original?frame=0", None),
                    ("a render", "POST", "/api/render", b'{"settings": {"format": "4:3"}}'),
                    ("the state again", "GET", "/api/state", None)]:
                with self.subTest(what):
                    self.assertEqual(preview.request(method, path, body)[0], 200)
            # The server closes each of them once their request's time is up,
            # although they keep sending.
            deadline = time.monotonic() + 40
            while time.monotonic() < deadline and None in trickle.closed_after:
                time.sleep(0.5)
            self.assertNotIn(None, trickle.closed_after)
        finally:
            trickle.stop()
            self.assertEqual(preview.stop(), 0)

    def test_connections_beyond_the_limit_are_told_at_once(self):
        preview = Preview()
        idle = [preview.connect() for _ in range(32)]
        try:
            # Each connection is accepted in turn: these wait for a request.
            time.sleep(0.5)
            extra = preview.connect()
            answer = read_answer(extra)
            extra.close()
            self.assertEqual(status_of(answer), 503, answer[:300])
            self.assertIn(b"try again in a few seconds", answer)
            # The idle ones are closed once idle too long; the page answers then.
            for sock in idle:
                self.assertEqual(read_answer(sock), b"")
            self.assertEqual(preview.request("GET", "/api/state")[0], 200)
        finally:
            for sock in idle:
                sock.close()
            self.assertEqual(preview.stop(), 0)


class Stopping(unittest.TestCase):
    def test_ctrl_c_does_not_wait_for_slow_clients(self):
        preview = Preview()
        trickle = Trickle(preview, 20)
        idle = preview.connect()
        try:
            time.sleep(1)
            started = time.monotonic()
            preview.process.send_signal(signal.SIGINT)
            # The slow clients would keep their connections for a minute.
            status = preview.process.wait(timeout=10)
            took = time.monotonic() - started
            print("stopped %.2f s after Ctrl-C with 21 connections open" % took)
            self.assertEqual(status, 0)
        finally:
            trickle.stop()
            idle.close()
            preview.stop()
        self.assertIn("preview stopped", preview.errors)


class StoppingARender(unittest.TestCase):
    def test_ctrl_c_does_not_wait_for_a_render(self):
        preview = Preview()
        # Seconds of work: a frame of 16000 x 8000 pixels and its PNG.
        body = b'{"settings": {"format": "auto"}, "comp": "16000x8000"}'
        answer = []

        def render():
            try:
                answer.append(preview.request("POST", "/api/render", body, timeout=120)[0])
            except (ConnectionError, http.client.HTTPException) as error:
                answer.append(error)

        renderer = threading.Thread(target=render, daemon=True)
        renderer.start()
        try:
            time.sleep(0.5)
            preview.process.send_signal(signal.SIGINT)
            self.assertEqual(preview.process.wait(timeout=10), 0)
            renderer.join(timeout=10)
        finally:
            preview.stop()
        self.assertIn("the render in progress was left unfinished", preview.errors)
        self.assertEqual(len(answer), 1)
        self.assertNotEqual(answer[0], 200)


def main():
    global PROGRAM, INPUT
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--input", required=True)
    options, rest = parser.parse_known_args()
    PROGRAM, INPUT = options.program, options.input
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
