#!/usr/bin/env bash
# Makes an NTFS image holding a real folder tree, for kavo-mftbench and the fls comparison:
#   bench/make-ntfs-image.sh LIST IMAGE [SIZE_MB]
# LIST is a path list as ../shared/tools/make-corpus writes it (for example
# `make-corpus corpus.txt 300000`); the tree is made by make-tree on the image mounted with
# ntfs-3g, then the image is unmounted, so what stands in it is what a scan reads.
set -euo pipefail
list=${1:?usage: make-ntfs-image.sh LIST IMAGE [SIZE_MB]}
image=${2:?usage: make-ntfs-image.sh LIST IMAGE [SIZE_MB]}
size_mb=${3:-4096}
here=$(cd "$(dirname "$0")" && pwd)
shared=${KAVO_SHARED_DIR:-$here/../../shared}
rm -f "$image"
truncate -s "${size_mb}M" "$image"
mkntfs -F -Q -q "$image"
mnt=$(mktemp -d)
trap 'mountpoint -q "$mnt" && umount "$mnt"; rmdir "$mnt"' EXIT
ntfs-3g -o big_writes "$image" "$mnt"
"$shared/tools/make-tree" "$list" "$mnt"
umount "$mnt"
echo "image: $image"
