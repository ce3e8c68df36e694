#!/usr/bin/env python3
"""Runs the converter program as a user would and checks what it does.

  ConvertTest.py samples CONVERT PRINT SAMPLES WORK   each public sample to .krz and back
  ConvertTest.py messages CONVERT WORK                 what it says (and exits with) on bad input
  ConvertTest.py interrupt CONVERT WORK                Ctrl-C during a write; the progress line
  ConvertTest.py table CONVERT PRINT SAMPLES WORK      prints the sample table as found now

CONVERT is krz_convert, PRINT the round-trip program, whose one-file form reads and prints a file.
Both print a "totals:" line (nodes, meshes, points, polygons, materials, textures).
"""
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import time

TOTALS = re.compile(r"totals: nodes (\d+), meshes (\d+), points (\d+), polygons (\d+), materials (\d+), textures (\d+)")
INTERRUPTED = 130

# Each sample: the counts read from it (nodes, meshes, points, polygons, materials, textures),
# which the .krz file must give back unchanged, and the counts of the file written back in the
# sample's own format, read again. None: the sample is refused (exit status 1, nothing written).
# Regenerate with the table command after a reader or writer changed on purpose; the order is
# nodes, meshes, points, polygons, materials, textures.
SAMPLES = {
    'OBJ/WusonOBJ.obj': ((2, 1, 2117, 3732, 0, 0), (2, 1, 2117, 3732, 0, 0)),
    'OBJ/box.obj': ((2, 1, 8, 6, 0, 0), (2, 1, 8, 12, 0, 0)),
    'OBJ/box_longline.obj': ((2, 1, 8, 6, 0, 0), (2, 1, 8, 6, 0, 0)),
    'OBJ/box_mat_with_spaces.obj': ((2, 1, 8, 6, 1, 0), (2, 1, 8, 12, 1, 0)),
    'OBJ/box_without_lineending.obj': ((2, 1, 8, 6, 0, 0), (2, 1, 8, 12, 0, 0)),
    'OBJ/concave_polygon.obj': ((2, 1, 64, 1, 1, 0), (2, 1, 64, 1, 1, 0)),
    'OBJ/cube_usemtl.obj': ((2, 1, 8, 12, 3, 0), (2, 1, 8, 12, 3, 0)),
    'OBJ/cube_with_vertexcolors.obj': ((2, 1, 8, 12, 0, 0), (2, 1, 8, 12, 0, 0)),
    'OBJ/empty_mat.obj': ((2, 1, 130, 256, 0, 0), (2, 1, 130, 256, 0, 0)),
    'OBJ/multiple_spaces.obj': ((2, 1, 3, 1, 0, 0), (2, 1, 3, 1, 0, 0)),
    'OBJ/number_formats.obj': ((2, 1, 4, 1, 0, 0), (2, 1, 4, 1, 0, 0)),
    'OBJ/point_cloud.obj': ((1, 0, 0, 0, 0, 0), (1, 0, 0, 0, 0, 0)),
    'OBJ/spider.obj': ((20, 19, 762, 1368, 4, 4), (20, 19, 762, 1368, 4, 4)),
    'OBJ/testline.obj': ((1, 0, 0, 0, 0, 0), (1, 0, 0, 0, 0, 0)),
    'OBJ/testpoints.obj': ((1, 0, 0, 0, 0, 0), (1, 0, 0, 0, 0, 0)),
    '3DS/CameraRollAnim.3ds': ((4, 1, 30, 12, 0, 0), (5, 1, 36, 12, 0, 0)),
    '3DS/RotatingCube.3DS': ((2, 1, 30, 12, 0, 0), (3, 1, 36, 12, 0, 0)),
    '3DS/cube_with_diffuse_texture.3DS': ((2, 1, 32, 12, 1, 1), (3, 1, 36, 12, 1, 1)),
    '3DS/test1.3ds': ((10, 9, 288, 108, 3, 3), (11, 9, 324, 108, 9, 9)),
    'Collada/ConcavePolygon.dae': ((1, 1, 64, 1, 1, 0), (1, 1, 64, 1, 1, 0)),
    'Collada/box_nested_animation.dae': ((3, 1, 8, 12, 1, 0), (3, 1, 8, 12, 1, 0)),
    'Collada/cameras.dae': ((3, 0, 0, 0, 0, 0), (3, 0, 0, 0, 0, 0)),
    'Collada/cube_emptyTags.dae': ((5, 1, 8, 6, 0, 0), (5, 1, 8, 12, 0, 0)),
    'Collada/cube_tristrips.dae': ((7, 1, 24, 12, 1, 0), (7, 1, 24, 12, 1, 0)),
    'Collada/library_animation_clips.dae': ((7, 1, 72, 26, 1, 0), (7, 1, 72, 52, 1, 0)),
    'Collada/lights.dae': ((5, 0, 0, 0, 0, 0), (6, 0, 0, 0, 0, 0)),
    'DXF/PinkEggFromLW.dxf': ((2, 1, 266, 288, 1, 0), (2, 1, 266, 528, 1, 0)),
    'DXF/lineTest.dxf': ((2, 1, 5, 2, 1, 0), (2, 1, 5, 3, 1, 0)),
    'DXF/wuson.dxf': ((2, 1, 3205, 3732, 1, 0), (2, 1, 3205, 3732, 1, 0)),
}


def run(args, timeout=600):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout)


def totals(output):
    found = TOTALS.findall(output)
    return tuple(int(n) for n in found[-1]) if found else None


class Failures:
    def __init__(self):
        self.messages = []

    def check(self, condition, message):
        if not condition:
            self.messages.append(message)
        return condition

    def finish(self, what):
        for message in self.messages:
            print("FAIL:", message, file=sys.stderr)
        if self.messages:
            sys.exit(1)
        print(f"{what}: all passed")


def sample_files(samples):
    files = []
    for folder, extensions in (("OBJ", (".obj",)), ("3DS", (".3ds",)), ("Collada", (".dae",)), ("DXF", (".dxf",))):
        base = os.path.join(samples, folder)
        if not os.path.isdir(base):
            sys.exit(f"the sample folder {base} is missing")
        for name in sorted(os.listdir(base)):
            if os.path.splitext(name)[1].lower() in extensions:
                files.append(os.path.join(folder, name))
    return files


def convert_sample(convert, show, samples, work, relative):
    """(exit status, counts read, counts of the .krz, exit status back, counts back) of one sample."""
    source = os.path.join(samples, relative)
    stem, extension = os.path.splitext(os.path.basename(relative))
    folder = os.path.join(work, os.path.dirname(relative))
    os.makedirs(folder, exist_ok=True)
    krz = os.path.join(folder, stem + ".krz")
    back = os.path.join(folder, stem + ".back" + extension.lower())
    first = run([convert, source, krz])
    if first.returncode != 0:
        return first.returncode, None, None, None, None, first
    read = totals(first.stdout)
    native = totals(run([show, krz]).stdout)
    second = run([convert, krz, back])
    if second.returncode != 0:
        return 0, read, native, second.returncode, None, second
    again = run([show, back])
    return 0, read, native, 0, totals(again.stdout) if again.returncode == 0 else None, again


def samples_test(convert, show, samples, work):
    failures = Failures()
    files = sample_files(samples)
    failures.check(set(files) == set(SAMPLES), "the sample table does not list the sample files: "
                   f"missing {sorted(set(files) - set(SAMPLES))}, gone {sorted(set(SAMPLES) - set(files))}")
    for relative in files:
        if relative not in SAMPLES:
            continue
        expected = SAMPLES[relative]
        status, read, native, status_back, back, last = convert_sample(convert, show, samples, work, relative)
        detail = f"\n{last.stdout}{last.stderr}"
        if expected is None:
            failures.check(status == 1, f"{relative}: exit status {status}, expected 1 (refused){detail}")
            continue
        counts, counts_back = expected
        if not failures.check(status == 0, f"{relative}: exit status {status} converting to .krz{detail}"):
            continue
        failures.check(read == counts, f"{relative}: read {read}, expected {counts}")
        failures.check(native == read, f"{relative}: the .krz file gave {native}, the sample {read}")
        if failures.check(status_back == 0, f"{relative}: exit status {status_back} converting back{detail}"):
            failures.check(back == counts_back, f"{relative}: written back and read again {back}, "
                           f"expected {counts_back}{detail}")
    failures.finish(f"{len(files)} samples")


def table(convert, show, samples, work):
    for relative in sample_files(samples):
        status, read, native, status_back, back, _ = convert_sample(convert, show, samples, work, relative)
        if status != 0:
            print(f"    {relative!r}: None,  # exit status {status}")
        else:
            print(f"    {relative!r}: ({read}, {back}),  # .krz {native}, back: exit status {status_back}")


def messages_test(convert, work):
    failures = Failures()
    os.makedirs(work, exist_ok=True)
    folder = os.path.join(work, "a folder")
    os.makedirs(folder, exist_ok=True)
    garbage = os.path.join(work, "garbage.krz")
    with open(garbage, "w") as out:
        out.write("garbage")
    scene = os.path.join(work, "scene.obj")
    with open(scene, "w") as out:
        out.write("o tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
    missing = os.path.join(work, "missing.obj")
    cases = [
        # arguments, exit status, text the error output must hold
        ([missing, os.path.join(work, "out.krz")], 1, f"{missing}: no such file"),
        ([folder, os.path.join(work, "out.krz")], 1, f"{folder}: is a folder, not a file"),
        ([scene, folder], 1, f"{folder}: is a folder, not a file"),
        ([scene, os.path.join(work, "out.xyz")], 1, "no writer for '.xyz'; writable extensions: "),
        ([scene, os.path.join(work, "no-extension")], 1, "no writer for ''"),
        ([scene, os.path.join(work, "out.obj"), "--ascii"], 1, "--ascii is the text form of a .krz file"),
        ([garbage, os.path.join(work, "out.obj")], 1, f"{garbage}: cannot be read: File is corrupted"),
        ([scene, os.path.join(work, "no such folder", "out.krz")], 1, "out.krz: cannot be written: "),
        ([scene], 2, "usage: krz_convert [--ascii] IN OUT"),
        ([scene, os.path.join(work, "out.krz"), "--fast"], 2, "unknown option --fast"),
        ([scene, os.path.join(work, "out.krz")], 0, ""),
        ([scene, os.path.join(work, "out-ascii.krz"), "--ascii"], 0, ""),
        ([scene, os.path.join(work, "out.dae")], 0, ""),
    ]
    for args, status, text in cases:
        result = run([convert] + args)
        shown = " ".join(os.path.relpath(a, work) if a.startswith(work) else a for a in args)
        failures.check(result.returncode == status, f"{shown}: exit status {result.returncode}, expected {status}\n"
                       f"{result.stderr}")
        failures.check(text in result.stderr, f"{shown}: {text!r} not in the error output:\n{result.stderr}")
        if status == 0:
            failures.check(result.stderr == "", f"{shown}: error output on success:\n{result.stderr}")
            failures.check(totals(result.stdout) == (2, 1, 3, 1, 0, 0), f"{shown}: totals\n{result.stdout}")
    # The list of writable extensions names the formats the SDK writes.
    result = run([convert, scene, os.path.join(work, "out.xyz")])
    listed = result.stderr.split("writable extensions: ")[-1].split()
    for extension in (".krz", ".obj", ".dae", ".3ds", ".dxf"):
        failures.check(extension in listed, f"{extension} is not among the writable extensions {listed}")
    with open(os.path.join(work, "out-ascii.krz"), "rb") as ascii_file:
        failures.check(not ascii_file.read(64).startswith(b"Morvell KRZ Binary"), "--ascii wrote a binary file")
    failures.finish(f"{len(cases)} message cases")


def write_large_obj(path, objects, grid):
    """An OBJ of `objects` one-triangle objects and one grid of grid x grid quads: many objects
    for the native writer to report, and some MB of text."""
    with open(path, "w") as out:
        vertex = 1
        for i in range(objects):
            out.write(f"g part{i}\nv {i} 0 0\nv {i + 1} 0 0\nv {i} 1 0\nf {vertex} {vertex + 1} {vertex + 2}\n")
            vertex += 3
        out.write("g grid\n")
        for y in range(grid + 1):
            out.write("".join(f"v {x}.25 {y}.5 0.125\n" for x in range(grid + 1)))
        rows = []
        for y in range(grid):
            for x in range(grid):
                a = vertex + y * (grid + 1) + x
                rows.append(f"f {a} {a + 1} {a + grid + 2} {a + grid + 1}\n")
        out.write("".join(rows))


def read_until(process, stream, text, timeout):
    """Reads the process's `stream` until `text` appears; everything read."""
    seen = ""
    deadline = time.monotonic() + timeout
    while text not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            break
        chunk = os.read(stream.fileno(), 65536).decode(errors="replace")
        if not chunk:
            break
        seen += chunk
    return seen


def interrupt_test(convert, work):
    failures = Failures()
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    large = os.path.join(work, "large.obj")
    write_large_obj(large, 5000, 300)
    out_folder = os.path.join(work, "out")
    os.makedirs(out_folder)
    out = os.path.join(out_folder, "large.krz")
    small = os.path.join(work, "small.obj")
    with open(small, "w") as file:
        file.write("o tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
    first = run([convert, small, out])
    failures.check(first.returncode == 0, f"the old OUT could not be made: {first.stderr}")
    with open(out, "rb") as file:
        old = file.read()

    # Not a terminal: no progress line. Ctrl-C once the write has begun.
    process = subprocess.Popen([convert, large, out], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    shown = read_until(process, process.stdout, "writing ", 600)
    failures.check("writing " in shown, f"the program did not start writing:\n{shown}")
    process.send_signal(signal.SIGINT)
    rest, errors = process.communicate(timeout=600)
    errors = errors.decode(errors="replace")
    failures.check(process.returncode == INTERRUPTED, f"exit status {process.returncode} after Ctrl-C, expected "
                   f"{INTERRUPTED}\n{shown}{rest.decode(errors='replace')}{errors}")
    failures.check(f"the write was cancelled; the old {out} was kept" in errors, f"no cancel message:\n{errors}")
    failures.check("%" not in errors, f"a progress line without a terminal:\n{errors}")
    with open(out, "rb") as file:
        failures.check(file.read() == old, "the cancelled write changed the old OUT")
    failures.check(os.listdir(out_folder) == ["large.krz"], f"the cancelled write left {os.listdir(out_folder)}")

    # On a terminal: the progress line is drawn in place and ended with a newline; the whole
    # conversion then succeeds.
    pid, terminal = pty.fork()
    if pid == 0:
        os.execv(convert, [convert, large, out])
    drawn = b""
    while True:
        try:
            chunk = os.read(terminal, 65536)
        except OSError:
            break
        if not chunk:
            break
        drawn += chunk
    _, wait_status = os.waitpid(pid, 0)
    text = drawn.decode(errors="replace")
    failures.check(os.waitstatus_to_exitcode(wait_status) == 0, f"the conversion on a terminal failed:\n{text}")
    failures.check(re.search(r"\rreading \S+ +\d+% \([\d.]+ of [\d.]+ MB\)", text) is not None,
                   f"no reading progress line:\n{text[:2000]}")
    writes = re.findall(r"\rwriting \S+ +(\d+)% \(\d+ of \d+ objects\)", text)
    failures.check(len(writes) > 2 and writes[-1] == "100", f"no writing progress line ending at 100%: {writes}")
    failures.check(re.search(r"100% \(\d+ of \d+ objects\)\x1b\[K\r?\n", text) is not None,
                   "the progress line is not ended with a newline")
    failures.check("totals: nodes 5002, meshes 5001" in text, f"the written tree is not printed:\n{text[-2000:]}")
    failures.finish("interrupt and progress")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    command, args = sys.argv[1], sys.argv[2:]
    if command == "samples" and len(args) == 4:
        samples_test(*args)
    elif command == "table" and len(args) == 4:
        table(*args)
    elif command == "messages" and len(args) == 2:
        messages_test(*args)
    elif command == "interrupt" and len(args) == 2:
        interrupt_test(*args)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
