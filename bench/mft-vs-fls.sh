#!/usr/bin/env bash
# The MFT reader next to The Sleuth Kit's fls over the same NTFS image, both from the page
# cache: records per second of kavo-mftbench, then fls's time for the recursive listing.
#   bench/mft-vs-fls.sh IMAGE [KAVO_MFTBENCH]
set -euo pipefail
image=${1:?usage: mft-vs-fls.sh IMAGE [KAVO_MFTBENCH]}
here=$(cd "$(dirname "$0")" && pwd)
bench=${2:-$here/../out/native-release/bin/kavo-mftbench}
cat "$image" > /dev/null  # into the page cache
"$bench" "$image"
start=$(date +%s.%N)
lines=$(fls -r -p "$image" | wc -l)
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v n="$lines" 'BEGIN { printf "fls -r -p: %d lines in %.2f s\n", n, e - s }'
