#!/usr/bin/env bash
# make-corpus.sh - writes the fuzzers' seed corpora from the default content,
# small level texts and, when it is there, the real test data ($QV_TESTDATA,
# or ../shared/testdata beside the clone); nothing of it is kept in the
# repository.
#
#   fuzz/make-corpus.sh BUILD OUT
#
# BUILD is a normal build folder (it holds qvpak, qvlevel and resource.pak),
# OUT receives one folder per fuzz program.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: make-corpus.sh BUILD OUT}" && pwd)
out=${2:?usage: make-corpus.sh BUILD OUT}
testdata="${QV_TESTDATA:-$here/../../shared/testdata}"
maps="$testdata/maps"
clips="$testdata/librequake"
if [ ! -d "$maps" ] || [ ! -d "$clips" ]; then
    echo "make-corpus: no real test data in $testdata: the corpora hold the project's own data only" >&2
fi
pak="$build/resource.pak"

for d in pak level image wav levelc console; do
    mkdir -p "$out/$d"
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Archives: the default one is large; seed with small archives made from a few
# of its members, and its first kilobytes (header and directory intact).
"$build/qvpak" extract "$pak" -C "$tmp/members" > /dev/null
head -c 8192 "$pak" > "$out/pak/resource-head.pak"
python3 - "$tmp/members" "$out" <<'PY'
import os, struct, sys
members, out = sys.argv[1], sys.argv[2]

def archive(entries):
    header = b"resource.pak".ljust(256, b"\0") + struct.pack("<II", len(entries), 264 * (len(entries) + 1))
    body, directory, offset = b"", b"", 264 + 264 * len(entries)
    for name, data in entries:
        directory += name.encode().ljust(256, b"\0") + struct.pack("<II", offset + len(body), len(data))
        body += data
    return header + directory + body

names = sorted(os.listdir(members))
small = [n for n in names if os.path.getsize(os.path.join(members, n)) < 4096]
read = lambda n: open(os.path.join(members, n), "rb").read()
open(os.path.join(out, "pak", "small.pak"), "wb").write(archive([(n, read(n)) for n in small[:6]]))
open(os.path.join(out, "pak", "empty.pak"), "wb").write(archive([]))
PY

# Images: every picture member (the first byte picks the image path), and the
# font (odd first byte: the font path).
for f in "$tmp/members"/*.bsh; do
    name=$(basename "$f")
    if [ "$name" = "game font.bsh" ]; then
        { printf '\001'; cat "$f"; } > "$out/image/font.bsh"
    elif [ "$(stat -c %s "$f")" -lt 20000 ]; then
        { printf '\000'; cat "$f"; } > "$out/image/${name// /_}"
    fi
done

# Sound clips: the archive's and the shared ones.
cp "$tmp/members"/*.wav "$out/wav/" 2>/dev/null || true
for f in "$clips"/*.wav; do
    if [ -f "$f" ]; then cp "$f" "$out/wav/shared-$(basename "$f")"; fi
done

# Level texts: the default level, and small ones that compile quickly.
cp "$here/../content/levels/level_0.qvl" "$out/levelc/level_0.qvl"
cat > "$out/levelc/room.qvl" <<'LVL'
title A Room
ambient 20
empty 0 0 0   256 256 128   floor=tiles ceiling=plaster wall=stone
solid 96 96 0 160 160 64 all=gold
light 128 128 100 200 300
start 32 32 0 facing=+x
LVL
cat > "$out/levelc/two-rooms.qvl" <<'LVL'
empty 0 0 0   128 128 96   all=stone
empty 128 32 0 320 96 96   floor=wood
stairs 200 32 0 260 96 48 up=+x steps=3 top=wood side=wood
light 64 64 80 150 200
start 64 64 0 facing=+y
LVL

# Levels: compiled small texts, two real maps whole (real textures, odd
# sizes among them), and real maps cut down: the texture lump is replaced by
# a directory whose textures are all missing (the loader's placeholder stands
# in), which keeps every other lump as it is.
for f in "$out/levelc"/*.qvl; do
    "$build/qvlevel" "$f" -o "$out/level/$(basename "${f%.qvl}").bsp" > /dev/null 2>&1 || true
done
python3 - "$maps" "$out/level" <<'PY'
import os, struct, sys
maps, out = sys.argv[1], sys.argv[2]
for name in ("pd_heal.bsp", "pd_keys.bsp"):
    if os.path.isfile(os.path.join(maps, name)):
        open(os.path.join(out, name), "wb").write(open(os.path.join(maps, name), "rb").read())
for name in ("pd_heal.bsp", "pd_keys.bsp", "pd_zombies.bsp"):
    if not os.path.isfile(os.path.join(maps, name)):
        continue
    data = open(os.path.join(maps, name), "rb").read()
    lumps = [list(struct.unpack_from("<ii", data, 4 + 8 * i)) for i in range(15)]
    offset, length = lumps[2]
    count = struct.unpack_from("<i", data, offset)[0] if length >= 4 else 0
    bodies = [data[o:o + n] for o, n in lumps]
    bodies[2] = struct.pack("<i", count) + struct.pack("<i", -1) * count
    header, body, at = bytearray(data[:4]), b"", 4 + 15 * 8
    for b in bodies:
        header += struct.pack("<ii", at + len(body), len(b))
        body += b + b"\0" * (-len(b) % 4)
    open(os.path.join(out, "cut-" + name), "wb").write(bytes(header) + body)
PY

# Console lines.
printf 'help\nabout\ndir\n \n \nmem\n' > "$out/console/listing.txt"
printf 'gamma 0.5\ngamma nan\nmap e1m1.bsp\nbsp nowhere\n640*480\nclip\nnolight\nclear\n' > "$out/console/settings.txt"
printf 'glide\n800x600\nsoftware\nnosound\nsound\nrun\n' > "$out/console/run.txt"
printf 'quit\n' > "$out/console/quit.txt"
echo "seed corpora written to $out"
