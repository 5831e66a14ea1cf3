#!/usr/bin/env python3
"""Renders a frame with `pellux-host render` and checks the PAM file it writes.

With --linux alone (or --windows alone) the file must be a well-formed PAM of
the expected size. With both, the Windows program runs under Wine with the
Windows module, the Linux program with the Linux module, and the two frames
must agree to within one code value in every channel: the same code built by
two compilers against two mathematical libraries may differ in the last bits
of a float, never by more.

usage: compare_renders.py --work-dir DIR --name NAME [--expect-size WxH]
           [--linux HOST MODULE] [--windows WINE HOST MODULE] -- RENDER-OPTIONS
"""
import argparse
import os
import subprocess
import sys
from array import array


def fail(message):
    print("compare_renders: " + message, file=sys.stderr)
    sys.exit(1)


def read_pam(path):
    """Returns (width, height, maxval, samples) of a P7 RGB_ALPHA file."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"P7\n"):
        fail(f"{path} is not a PAM file (no P7 signature)")
    end = data.find(b"ENDHDR\n")
    if end < 0:
        fail(f"{path}: the PAM header has no ENDHDR line")
    fields = {}
    for line in data[3:end].decode("ascii").splitlines():
        if line and not line.startswith("#"):
            key, _, value = line.partition(" ")
            fields[key] = value.strip()
    try:
        width, height = int(fields["WIDTH"]), int(fields["HEIGHT"])
        depth, maxval = int(fields["DEPTH"]), int(fields["MAXVAL"])
    except (KeyError, ValueError):
        fail(f"{path}: the PAM header lacks WIDTH, HEIGHT, DEPTH or MAXVAL: {fields}")
    if depth != 4 or fields.get("TUPLTYPE") != "RGB_ALPHA" or maxval not in (255, 32768):
        fail(f"{path}: expected DEPTH 4, TUPLTYPE RGB_ALPHA and MAXVAL 255 or 32768: {fields}")
    body = data[end + len(b"ENDHDR\n"):]
    if maxval == 255:
        samples = array("B", body)
    else:
        samples = array("H")
        samples.frombytes(body)
        if sys.byteorder == "little":
            samples.byteswap()  # PAM samples are most significant byte first
    if len(samples) != width * height * 4:
        fail(f"{path}: {len(samples)} samples for a {width} x {height} frame of 4 channels")
    if max(samples, default=0) > maxval:
        fail(f"{path}: a sample exceeds MAXVAL {maxval}")
    return width, height, maxval, samples


def render(command, output, options):
    result = subprocess.run(command + options + ["-o", output], capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"{' '.join(command)} exited with {result.returncode}: {result.stderr.strip()}")
    return read_pam(output)


def main():
    args = sys.argv[1:]
    split = args.index("--") if "--" in args else len(args)
    parser = argparse.ArgumentParser()
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--expect-size")
    parser.add_argument("--linux", nargs=2, metavar=("HOST", "MODULE"))
    parser.add_argument("--windows", nargs=3, metavar=("WINE", "HOST", "MODULE"))
    ours = parser.parse_args(args[:split])
    options = args[split + 1:]
    if not ours.linux and not ours.windows:
        fail("give --linux, --windows or both")

    os.makedirs(ours.work_dir, exist_ok=True)
    frames = {}
    if ours.linux:
        host, module = ours.linux
        for path in (host, module):
            if not os.path.isfile(path):
                fail(f"{path} does not exist: build this build folder first (it makes its "
                     "own Linux build in linux-reference/), or set "
                     "PELLUX_REFERENCE_LINUX_HOST to the pellux-host of a Linux build")
        frames["Linux"] = render([host, "render", module],
                                 os.path.join(ours.work_dir, ours.name + "-linux.pam"), options)
    if ours.windows:
        wine, host, module = ours.windows
        frames["Windows"] = render([wine, host, "render", module],
                                   os.path.join(ours.work_dir, ours.name + "-windows.pam"),
                                   options)

    for platform, (width, height, _, _) in frames.items():
        if ours.expect_size and f"{width}x{height}" != ours.expect_size:
            fail(f"the {platform} frame is {width}x{height}, expected {ours.expect_size}")
    if len(frames) < 2:
        return

    linux, windows = frames["Linux"], frames["Windows"]
    if linux[:3] != windows[:3]:
        fail(f"the frames differ in size or range: Linux {linux[:3]}, Windows {windows[:3]}")
    width = linux[0]
    worst, where = 0, 0
    for i, (a, b) in enumerate(zip(linux[3], windows[3])):
        if abs(a - b) > worst:
            worst, where = abs(a - b), i
    if worst > 1:
        pixel, channel = divmod(where, 4)
        y, x = divmod(pixel, width)
        fail(f"the Windows frame differs from the Linux one by {worst} code values in the "
             f"{'RGBA'[channel]} channel of pixel ({x}, {y}): Linux "
             f"{list(linux[3][pixel * 4:pixel * 4 + 4])}, Windows "
             f"{list(windows[3][pixel * 4:pixel * 4 + 4])} (RGBA)")
    print(f"{ours.name}: the frames agree to within {worst} code value(s)")


if __name__ == "__main__":
    main()
