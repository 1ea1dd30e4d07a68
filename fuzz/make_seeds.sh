#!/usr/bin/env bash
# Writes the fuzz targets' seed corpora into OUTDIR/<target>/: valid
# examples of each format, from the project's own samples and written here.
# Texts are written in UTF-8 and turned into Shift-JIS as the files hold them.
set -euo pipefail
out=${1:?usage: make_seeds.sh OUTDIR}
src=$(cd "$(dirname "$0")/.." && pwd)

seed() {  # seed TARGET NAME: stdin (UTF-8 text) in Shift-JIS
    mkdir -p "$out/$1"
    iconv -f UTF-8 -t CP932 > "$out/$1/$2"
}
raw() {  # raw TARGET NAME: stdin as it is
    mkdir -p "$out/$1"
    cat > "$out/$1/$2"
}
crlf() { sed 's/$/\r/'; }

# ---- problem files
mkdir -p "$out/fuzz_problem"
cp "$src/samples/sample.qzb" "$out/fuzz_problem/sample.qzb"
crlf <<'T' | seed fuzz_problem feedback.qzb
mode test random
~第1章
たし算
/
*コメント
/
1+1
@hint
2 です
@/
@mess
wav chime
@/
/fb
btns 2 1&4
3-1 は？
png pic 10 20 30
/
hbtn 2 あ&お
い は どれ？
/
T
crlf <<'T' | seed fuzz_problem plain.qzb
a;b;c
質問
exec prog.exe arg
mp3 song
/
&説明
jpg x 1 2
/
T
crlf <<'T' | seed fuzz_problem limits.qzb
~t
bmp top 0 2147483647
/
btn 2147483647 0&9
q
png low -2147483648 2147483647 2147483647
@hint
jpg h 2147483647 2147483647
@/
/
T

# ---- answer lines ("line" LF "typed answer")
printf 'りんご;リンゴ;apple\nりんご' | seed fuzz_answer words
printf 'btn 3 あ&こ\nう' | seed fuzz_answer kana-range
printf 'btns 2 1&5\n2' | seed fuzz_answer number-range
printf 'hbtns 1 ア&オ\nア' | seed fuzz_answer katakana
printf 'hbtn 10 a;b;c;d;e;f;g;h;i;j;k;l\nj' | seed fuzz_answer many

# ---- progress files of the sample problem
progress() {  # progress NAME LINES...: the 14 state lines, then 101 results
    local name=$1; shift
    { printf '%s\r\n' "$@"; for i in $(seq 101); do
        if [ "$i" -le 2 ]; then printf '○\r\n'; else printf '\r\n'; fi; done; } | seed fuzz_progress "$name"
}
progress start 3 0 -1 1 -9 0 0 0 0 0 0 f f
progress picture 4 2 0 'jpg fruit 380 80 160' 1 2 3 1 2 1 1 0 t t
progress review 5 1 -1 1 2 3 2 1 3 1 1 t f
# Counts at the integer limit (once overflowed on the next answer), for
# both problems of the target (odd and even lengths).
progress limits-a 5 1 -1 1 2 3 2147483647 1 2147483647 2147483647 1 t f
progress limits-b 5 1 -1 1 2 3 2147483647 1 2147483647 2147483647 01 t f

# ---- settings files
crlf <<'T' | seed fuzz_ini ruzozu.ini
[Folder]
Folder=/home/drill/問題
Full=1
Change=0
History0="/a/b"
[Data]
Folder=/srv/score/
Network=$1F
Mode=0x3
; comment=1
[日本語]
キー = '値'
T
crlf <<'T' | seed fuzz_ini vaduvov.ini
[Window]
Top=10
Left=-20
[Data]
ExeDir=/opt/ruzozu/
Interval=5
T

# ---- comma-text lines, rosters, results, CSV
printf '"A1","山田 太郎","x",  plain , "a""b"' | seed fuzz_commatext quoted
printf 'a,b,,c\td' | seed fuzz_commatext plain
crlf <<'T' | seed fuzz_roster ruzozu.mib
"A1","山田","\x00YZ"
"B2","佐藤",""
"C3"
T
printf '"x","y","z"\n"p","q"\r\n' | raw fuzz_roster mixed
crlf <<'T' | seed fuzz_results PC01.dat
"A1","山田"
"○","×"
"算数","8"
"3","1","2"
T
printf '"B2","b"\n"×","○"\n"p","x5"\n' | seed fuzz_results header-only
# Counts at the integer limit (once overflowed when added).
printf '"F6","f"\r\n"×","×"\r\n"p","-2"\r\n"7","2147483647","2147483647"\r\n' | seed fuzz_results limits
crlf <<'T' | seed fuzz_csv roster.csv
ID,名前,パスワード
A1,山田,pw1
"B2","佐藤 花子","p,w"
T
printf 'a;b\r\n1,2,3,4,5,6\r\n\x1a' | raw fuzz_csv ragged

# ---- large inputs of the shapes whose cost grows with the size (many
# lines, many fields, one long line), near the longest input each target
# is given (fuzz/targets.txt), so that a reader slower than linear shows
# as a time-out from the first run on.
big() {  # big TARGET NAME AWK-PROGRAM: the program's output, as it is
    mkdir -p "$out/$1"
    awk "BEGIN { $3 }" > "$out/$1/$2"
}
big fuzz_commatext many-fields 'for (i = 0; i < 120000; i++) printf "%s", "\"a\"\",b,"'
big fuzz_commatext long-field 'printf "\""; for (i = 0; i < 200000; i++) printf "ab\"\""; printf "\""'
big fuzz_textfile many-lines 'for (i = 0; i < 200000; i++) printf "a\r\n\r"'
big fuzz_textfile one-line 'for (i = 0; i < 90000; i++) printf "pic\\Sub"'
big fuzz_ini many-keys 'for (i = 0; i < 20000; i++) printf "[S%d]\r\nKey%d=%d\r\n", i % 500, i, i'
big fuzz_ini long-value 'printf "[Data]\r\nFolder="; for (i = 0; i < 200000; i++) printf "/ab"; printf "\r\n"'
big fuzz_roster many-learners 'for (i = 0; i < 30000; i++) printf "\"%06d\",\"name%d\",\"pw\"\r\n", i, i'
big fuzz_roster long-line 'for (i = 0; i < 100000; i++) printf "\"x\",,"; printf "\r\n"'
big fuzz_results many-results 'printf "\"A1\",\"a\"\r\n"; for (i = 0; i < 60000; i++) printf "\"p%d\",\"%d\"\r\n", i, i % 100'
big fuzz_results long-line 'printf "\"A1\",\"a\"\r\n\"x\""; for (i = 0; i < 150000; i++) printf ",\"1\""; printf "\r\n"'
big fuzz_csv many-rows 'printf "ID,name,pw\r\n"; for (i = 0; i < 40000; i++) printf "%06d,name%d,pw%d\r\n", i, i, i'
big fuzz_csv many-columns 'for (i = 0; i < 200000; i++) printf "a,"; printf "\r\n1,2\r\n"'
big fuzz_problem many-questions 'for (i = 0; i < 20000; i++) printf "q%d\r\nbtn 2 1&4\r\n/\r\n", i'
big fuzz_problem long-block 'printf "a\r\n"; for (i = 0; i < 60000; i++) printf "@hint\r\nx\r\n@/\r\n"; printf "/\r\n"'

# The shapes at their limits and just past them, and one line as long as
# the input allows: the most lines of a problem, the most entries of its
# tables, a button line of megabytes holding a range's "&", the most
# learners of a roster, the most rows, bytes of a line and fields of a CSV
# file, a progress file at its size bound, an item-ID list of the most
# items and of the largest one.
big fuzz_problem most-lines 'for (i = 0; i < 100001; i++) printf "a\r\n"'
big fuzz_problem most-entries 'for (i = 0; i < 501; i++) printf "*\r\n/\r\n"; printf "a\r\n/\r\n"'
big fuzz_problem huge-button-line 'printf "btn 1 a;b;"; for (i = 0; i < 200000; i++) printf "xxxxx"; printf "&"; for (i = 0; i < 200000; i++) printf "y;yyy"; printf "\r\n/\r\n"'
big fuzz_problem huge-picture-line 'printf "a\r\njpg "; for (i = 0; i < 500000; i++) printf "n a "; printf "\r\n/\r\n"'
big fuzz_answer huge-range 'printf "hbtns 3 "; for (i = 0; i < 45000; i++) printf "0000000000"; printf "1&"; for (i = 0; i < 45000; i++) printf "0000000000"; printf "5\nq"'
big fuzz_answer many-alternatives 'for (i = 0; i < 90000; i++) printf " a%d ;", i; printf "\na0"'
big fuzz_textfile huge-line 'for (i = 0; i < 100000; i++) printf "ab\ncd\tef"'
big fuzz_commatext huge-quoted-field 'printf "\""; for (i = 0; i < 330000; i++) printf "a\"\""; printf "\""'
big fuzz_roster most-learners 'for (i = 0; i < 100001; i++) printf "\"%d\",\"n\",\"p\"\r\n", i'
big fuzz_roster huge-line 'printf "\"A1\",\""; for (i = 0; i < 200000; i++) printf "nnnnnnnnnn"; printf "\",\"p\"\r\n"'
big fuzz_csv most-rows 'for (i = 0; i < 200001; i++) printf "%d\r\n", i % 10'
big fuzz_csv longest-line 'for (i = 0; i < 1048577; i++) printf "a"; printf "\r\nb\r\n"'
big fuzz_csv most-fields 'for (j = 0; j < 11; j++) { for (i = 0; i < 100000; i++) printf ","; printf "\r\n" }'
big fuzz_sjis double-bytes 'for (i = 0; i < 250000; i++) printf "\202\240\203\101"'
big fuzz_progress picture-line-at-the-bound 'printf "4\r\n2\r\n0\r\njpg "; for (i = 0; i < 65500; i++) printf "p"; printf " 1 2\r\n"'
# (awk writes no NUL byte: these two are written by printf.)
mkdir -p "$out/fuzz_pidl"
{ printf '\x04\x00ab%.0s' $(seq 16383); printf '\x00\x00'; } > "$out/fuzz_pidl/most-items"
{ printf '\xfc\xff'; head -c 65530 /dev/zero | tr '\0' x; printf '\x00\x00'; } > "$out/fuzz_pidl/largest-item"

# ---- text
printf 'ABC あいう ｱｲｳ 漢字\r\n' | seed fuzz_sjis mixed
printf '\x81\x40\x82\xA0\xFC\xFC\x80\xA0\xDF\x81' | raw fuzz_sjis raw
printf 'line1\r\nline2\rline3\nlast\x1a after' | raw fuzz_textfile lines
printf 'pic\\Sub\\Apple.BMP\r\n' | raw fuzz_textfile windows-name

# ---- item-ID lists: items of "cb (2 bytes) + data", then a zero count
printf '\x05\x00abc\x04\x00zz\x00\x00' | raw fuzz_pidl two-items
printf '\x08\x00/tmp/\x03\x00a\x00\x00' | raw fuzz_pidl path
printf '\xff\x7f\x02\x00' | raw fuzz_pidl broken

# ---- pictures
mkdir -p "$out/fuzz_bmp" "$out/fuzz_jpeg" "$out/fuzz_png" "$out/fuzz_setdib"
cp "$src/samples/apple.bmp" "$out/fuzz_bmp/"
cp "$src/samples/fruit.jpg" "$out/fuzz_jpeg/"
# The same made progressive and 60000 x 60000 (once read whole before its
# size was checked).
sof=$(LC_ALL=C grep -obUaP '\xff\xc0' "$src/samples/fruit.jpg" | head -1 | cut -d: -f1)
cp "$src/samples/fruit.jpg" "$out/fuzz_jpeg/progressive-huge"
printf '\xc2' | dd of="$out/fuzz_jpeg/progressive-huge" bs=1 seek=$((sof + 1)) conv=notrunc status=none
printf '\xea\x60\xea\x60' | dd of="$out/fuzz_jpeg/progressive-huge" bs=1 seek=$((sof + 5)) conv=notrunc status=none
cp "$src/samples/star.png" "$out/fuzz_png/"
# A header claiming 40000 x 40000 pixels (once made the plug-in ask for 6.4 GB).
printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x9c\x40\x00\x00\x9c\x40\x08\x06\x00\x00\x00\x51\x0c\x0e\x05' > "$out/fuzz_png/huge"
printf '\x00\x00\x00\x0bIDAT\x78\x9c\x63\x60\x40\x05\x00\x00\x10\x00\x01\x39\xbd\x8f\x65\x00\x00\x00\x00IEND\xae\x42\x60\x82' >> "$out/fuzz_png/huge"
# A 2 x 2 bitmap with a palette of two colours, one bit a pixel.
dib2='\x28\x00\x00\x00\x02\x00\x00\x00\x02\x00\x00\x00\x01\x00\x01\x00\x00\x00\x00\x00\x08\x00\x00\x00'
dib2+='\x13\x0b\x00\x00\x13\x0b\x00\x00\x02\x00\x00\x00\x02\x00\x00\x00'
pal2='\x00\x00\x00\x00\xff\xff\xff\x00'
bits2='\x80\x00\x00\x00\x40\x00\x00\x00'
printf "BM\\x46\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x3e\\x00\\x00\\x00$dib2$pal2$bits2" > "$out/fuzz_bmp/mono.bmp"
# SetDIB: the information block's size, the block, then the bits.
printf "\\x30\\x00$dib2$pal2$bits2" > "$out/fuzz_setdib/mono"
{ printf '\x28\x00'; tail -c +15 "$src/samples/apple.bmp"; } > "$out/fuzz_setdib/apple"

# ---- metafiles: the sample shapes, as the project writes them
mkdir -p "$out/fuzz_metafile"
cp "$src/samples/shapes.wmf" "$src/samples/shapes.emf" "$out/fuzz_metafile/"

# ---- pictures: every shape of the generated picture corpus, by format
corpus=$(mktemp -d)
if /usr/bin/python3 "$src/ruzozu/widgets/tests/make_picture_corpus.py" "$corpus" >/dev/null 2>&1; then
    for pair in png:fuzz_png ico:fuzz_ico bmp:fuzz_bmp jpg:fuzz_jpeg; do
        mkdir -p "$out/${pair#*:}"
        cp "$corpus"/*."${pair%%:*}" "$out/${pair#*:}/"
    done
fi
rm -rf "$corpus"

# ---- pictures of the shapes that only grow near the caps: run-length
# codes of long move chains, right and up, that take the column past
# INT_MAX or round to a negative one, in both kinds; an icon of the most
# entries; a JPEG of thousands of scans; a PNG of thousands of chunks
# passed over.  The bitmap and icon targets expand an input that begins
# with "RPT" (a head, a unit repeated, a tail: fuzz/picture_support.h) up
# to the 80 MB file cap, so the move chains are seeds of a few hundred
# bytes standing for files of 34 and 67 MB.
/usr/bin/python3 - "$out" <<'PY'
import os, struct, sys
out = sys.argv[1]

def rle_dib(width, height, four, code_size, icon=False):
    table = b"".join(bytes((17 * i, 17 * i, 17 * i, 0)) for i in range(16))
    info = struct.pack("<IiiHHIIiiII", 40, width, 2 * height if icon else height, 1, 4 if four else 8,
                       2 if four else 1, code_size & 0xFFFFFFFF, 0, 0, 16, 0)
    return info + table

def bmp_head(dib_head, code_size):
    return b"BM" + struct.pack("<IHHI", (14 + len(dib_head) + code_size) & 0xFFFFFFFF, 0, 0, 14 + 40 + 64) + dib_head

def ico_head(w, h, depth, entry_size):
    return struct.pack("<HHHBBBBHHII", 0, 1, 1, w & 255, h & 255, 0, 0, 1, depth, entry_size & 0xFFFFFFFF, 22)

def rpt(head, unit, count, tail):
    return b"RPT" + struct.pack("<IHI", count, len(unit), len(head)) + head + unit + tail

def write(target, name, data):
    os.makedirs(os.path.join(out, target), exist_ok=True)
    with open(os.path.join(out, target, name), "wb") as f:
        f.write(data)

run_end = b"\xff\x55\0\1"
chains = {
    # 255 right each: past INT_MAX, then round to -256; a run after them.
    "moves-past-intmax": (b"\0\2\xff\0", 8421505, (64, 64)),
    "moves-round-to-minus256": (b"\0\2\xff\0", 16843008, (64, 64)),
    # Right across the row and up, a run and an end of line, row after
    # row (the chain goes on far past the top of the picture).
    "moves-both-ways": (b"\0\2\xff\0" * 15 + b"\0\2\x0f\1" + b"\4\x33" + b"\0\0", 40000, (4096, 64)),
}
for name, (unit, count, (w, h)) in chains.items():
    code_size = len(unit) * count + len(run_end)
    for four in (False, True):
        kind = "rle4" if four else "rle8"
        dib = rle_dib(w, h, four, code_size)
        write("fuzz_bmp", "%s-%s" % (kind, name), rpt(bmp_head(dib, code_size), unit, count, run_end))
        dib = rle_dib(w, h, four, code_size, True)
        write("fuzz_ico", "%s-%s" % (kind, name),
              rpt(ico_head(w, h, 4 if four else 8, len(dib) + code_size) + dib, unit, count, run_end))

def rle_file(w, h, four, code, icon=False):
    return rle_dib(w, h, four, len(code), icon) + code

# An icon of 65,535 entries, every one naming the same small bitmap.
small = rle_file(16, 16, False, b"\x10\x07\0\0" * 16 + b"\0\1", True)
entry = struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 8, len(small), 6 + 16 * 65535)
write("fuzz_ico", "most-entries", rpt(struct.pack("<HHH", 0, 1, 65535), entry, 65535, small))

# A PNG of 20,000 text and unknown chunks before its pixels.
def chunk(kind, data):
    import zlib
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
import zlib
ihdr = chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0))
idat = chunk(b"IDAT", zlib.compress(b"".join(b"\0" + b"\x80\x40\x20" * 16 for _ in range(16))))
many = b"".join(chunk(b"tEXt" if i % 2 else b"prVt", b"Comment\0" + b"x" * 32) for i in range(20000))
write("fuzz_png", "many-chunks.png", b"\x89PNG\r\n\x1a\n" + ihdr + many + idat + chunk(b"IEND", b""))

# Bitmaps as a plug-in hands them back, of the most the target is given:
# 512 x 512 at 32 bits.
info = struct.pack("<IiiHHIIiiII", 40, 512, -512, 1, 32, 0, 0, 0, 0, 0, 0)
write("fuzz_setdib", "top-down-512", struct.pack("<H", len(info)) + info + bytes(range(256)) * 4096)
PY

# JPEGs of many scans: a progressive JPEG (Pillow, where it is installed)
# whose last scan, with the tables before it, is sent again and again:
# 2,000 scans (refused past the 256th) and 255 in all.
/usr/bin/python3 - "$out" <<'PY' || true
import io, os, sys
try:
    from PIL import Image
except ImportError:
    sys.exit(0)
out = sys.argv[1]
img = Image.new("RGB", (64, 48))
img.putdata([(x * 4, y * 5, (x * y) & 255) for y in range(48) for x in range(64)])
buf = io.BytesIO()
img.save(buf, "JPEG", progressive=True, quality=90)
data = buf.getvalue()
# Cut into scans, each with the segments before it (the first with the
# frame and tables), up to the end.
units, at, start = [], 2, 2
while at + 3 < len(data) and data[at + 1] != 0xD9:
    marker = data[at + 1]
    at += 2 + ((data[at + 2] << 8) | data[at + 3])
    if marker == 0xDA:  # the scan's data runs to the next marker
        while not (data[at] == 0xFF and data[at + 1] not in (0x00, *range(0xD0, 0xD8))):
            at += 1
        units.append(data[start:at])
        start = at
for total, name in ((2000, "scans-2000.jpg"), (255, "scans-255.jpg")):
    with open(os.path.join(out, "fuzz_jpeg", name), "wb") as f:
        f.write(data[:2] + b"".join(units + [units[-1]] * (total - len(units))) + b"\xff\xd9")
PY
