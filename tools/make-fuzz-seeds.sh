#!/usr/bin/env bash
# Writes starting inputs for the fuzz targets into OUT/<target>/: pieces of the real master
# file tables and change journals that Windows wrote (../shared/ntfs), request texts, and
# queries. Started from these, a short run reaches the deep paths of the decoders instead
# of spending itself on inputs that fail the first check.
#   make-fuzz-seeds.sh OUT SHARED_DIR SOURCE_DIR
set -euo pipefail
out=$1
shared=$2
src=$3
rm -rf "$out"
mkdir -p "$out"/{mft_record_fuzz,usn_record_fuzz,http_request_fuzz,query_fuzz,decoded_volume_fuzz,build_request_fuzz,follow_reply_fuzz}

# File records: runs of whole records from each table (1 KiB and 4 KiB records).
n=0
for mft in "$shared"/ntfs/dfir-mft-listings/*.mft; do
    for skip in 0 16 40; do
        dd if="$mft" of="$out/mft_record_fuzz/$(basename "$mft" .mft)-$skip" bs=1024 \
            skip="$skip" count=16 status=none
        n=$((n + 1))
    done
done

# Folder index blocks ("INDX") of a volume that Windows wrote.
bzip2 -dc "$shared/ntfs/gontfs-charlie/charlie.dd.bz2" | python3 -c '
import sys
data = sys.stdin.buffer.read()
out, n, at = sys.argv[1], 0, data.find(b"INDX")
while at >= 0 and n < 8:
    if at % 512 == 0:
        open(out + "/indx-%d" % n, "wb").write(data[at:at + 4096])
        n += 1
    at = data.find(b"INDX", at + 4)
' "$out/mft_record_fuzz"

# The start of a small volume with folders, files and a marker, where its boot sector, MFT
# and folder index blocks lie (made with mkntfs and ntfs-3g; left out where FUSE is missing).
img=$(mktemp)
mnt=$(mktemp -d)
ntfs_pid=
cleanup() {
    if mountpoint -q "$mnt"; then fusermount -u "$mnt" 2>/dev/null || umount "$mnt" || true; fi
    [ -n "$ntfs_pid" ] && wait "$ntfs_pid" 2>/dev/null || true
    rmdir "$mnt" 2>/dev/null || true
    rm -f "$img"
}
trap cleanup EXIT
truncate -s 2M "$img"
if mkntfs -F -Q -q -T -c 512 "$img" >/dev/null 2>&1; then
    # In the foreground of its own process, so that its last writes are known to be done.
    ntfs-3g -o no_detach "$img" "$mnt" 2>/dev/null &
    ntfs_pid=$!
    for _ in $(seq 1 50); do mountpoint -q "$mnt" && break; sleep 0.1; done
    if mountpoint -q "$mnt"; then
        mkdir "$mnt/docs"
        for i in $(seq 1 40); do echo "text $i" > "$mnt/docs/file$i.txt"; done
        touch "$mnt/docs/_kavoignore" "$mnt/a.txt"
        fusermount -u "$mnt" 2>/dev/null || umount "$mnt"
        wait "$ntfs_pid" || true
        ntfs_pid=
        head -c 393216 "$img" > "$out/decoded_volume_fuzz/small-volume"
    fi
fi

# Change records: the single records, the small excerpts, and pages of the large stream.
cp "$shared"/ntfs/dfir-usnjrnlj/usn_*.bin "$out/usn_record_fuzz/"
cp "$shared/ntfs/pb-usnjrnl/usnjrnl.bin" "$out/usn_record_fuzz/pb"
cp "$shared/ntfs/plaso-usnjrnl/UsnJrnl.raw" "$out/usn_record_fuzz/plaso"
split -b 4096 -d "$shared/ntfs/dfir-usnjrnlj/usnjrnlj.bin" "$out/usn_record_fuzz/dfir-"

# Requests: a search, a file with a range and conditions, a body, pipelining, credentials.
# A 0xFF byte separates the pieces that the target sends one at a time.
req=$out/http_request_fuzz
printf 'GET /?q=report&from=10 HTTP/1.1\r\nHost: h\r\n\r\n' > "$req/search"
printf 'GET /file HTTP/1.1\r\nRange: bytes=10-20\r\nIf-None-Match: "x"\r\n\r\n' > "$req/range"
printf 'HEAD /file HTTP/1.1\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n' \
    > "$req/head"
printf 'POST /x HTTP/1.1\r\nContent-Length: 9\r\nExpect: 100-continue\r\n\r\nq=a+b%%20c' \
    > "$req/post"
printf 'GET /a HTTP/1.1\r\n\r\nGET /file HTTP/1.0\r\nConnection: keep-alive\r\n\r\n' > "$req/pipe"
printf 'GET /a HT\xffTP/1.1\r\n\xff\r\n' > "$req/pieces"
printf '\x01GET / HTTP/1.1\r\nAuthorization: Digest username="ann", realm="Kavo", nonce="1", uri="/", qop=auth, nc=00000001, cnonce="c", response="0123"\r\n\r\n' \
    > "$req/digest"
printf 'GET /pending HTTP/1.1\r\n\r\nGET /file HTTP/1.1\r\nIf-None-Match: W/"a", "b", *\r\n\r\n' \
    > "$req/pending"

# Build service requests (UTF-16 with a closing zero unit): well-formed ones, a command
# line of the old kind, and "exit".
python3 - "$out/build_request_fuzz" <<'PY'
import sys
out = sys.argv[1]
texts = {
    "all": "kavo-build-request\nversion=1\ndrive=*\nremote=0\ndbdir=C:\\Users\\ann\\.kavo\\",
    "drive": "kavo-build-request\nversion=1\ndrive=D\nremote=1\ndbdir=D:\\my db\\x\\",
    "cmdline": '"C:\\Kavo\\kavo.exe" build --dbdir "C:\\db\\\\" --delegate D',
    "exit": "exit",
}
for name, text in texts.items():
    open(out + "/" + name, "wb").write((text + "\0").encode("utf-16-le"))
PY

# The journal follow through the build service: a request, and the service's replies (a
# change batch with each kind of change, parents by key and by path, a loss, following).
python3 - "$out/follow_reply_fuzz" <<'PY'
import struct, sys
out = sys.argv[1]
def text(s):
    b = s.encode("utf-16-le")
    return struct.pack("<H", len(b) // 2) + b
def record(kind, flags, key, parent, name, old, time, size):
    b = struct.pack("<BBQ", kind, flags, key)
    b += text(parent) if flags & 2 else struct.pack("<Q", parent)
    return b + text(name) + text(old) + struct.pack("<Ii", time, size)
records = [
    record(0, 0, 0x0001000300000040, 0x0005000300000005, "a.txt", "", 5, 7),
    record(0, 1, 0x0001000300000041, 0x0005000300000005, "folder", "", 5, 0),
    record(0, 2, 0, "D:\\Users\\Ann", "new.txt", "", 9, -3),
    record(1, 0, 0x0001000300000040, 0, "a.txt", "", 6, 70),
    record(2, 0, 0x0001000300000040, 0x0005000300000005, "b.txt", "a.txt", 6, 70),
    record(3, 1, 0x0001000300000041, 0, "folder", "", 0, 0),
]
open(out + "/batch", "wb").write(b"C" + struct.pack("<BI", 1, len(records)) + b"".join(records))
open(out + "/loss", "wb").write(b"L\x02journal re-created")
open(out + "/following", "wb").write(b"A")
request = ("kavo-follow-request\nversion=1\ndrive=D\njournal=131926665467838697\nusn=-1\n"
           "hidden=1\nbyname=1\nnames=*.tmp:temp\\\0")
open(out + "/request", "wb").write(request.encode("utf-16-le"))
PY

# Queries: the benchmark's, one a file.
i=0
while IFS= read -r q; do
    printf '%s' "$q" > "$out/query_fuzz/q$i"
    i=$((i + 1))
done < "$src/bench/searchbench-queries.txt"
echo "seeds written to $out"
