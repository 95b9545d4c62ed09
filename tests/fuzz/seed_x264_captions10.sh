#!/usr/bin/env bash
# Seeds for the 10-bit x264 caption harness: runs of well-formed caption blocks (608 pairs, SMPTE 334
# header, a CDP with cc_data and a checksum) behind the harness's head, with and without lag.
set -euo pipefail
out=$1
python3 - "$out" <<'PY'
import os, struct, sys
out = sys.argv[1]
def block(frame, count):
    trip = []
    for i in range(count):
        trip += [0xFC if i == 0 else 0xFE, (frame + i) & 0x7F, 0x40]
    cdp = [0x96, 0x69, 0, 0x3F, 0x43, 0x12, 0x34, 0x72, 0xE0 | count] + trip + [0x74, 0x12, 0x34]
    cdp[2] = len(cdp) + 1
    cdp.append((-sum(cdp)) & 0xFF)
    return bytes([0x80, 0x80, 0x80, 0x80, 0x61, 0x01, len(cdp)] + cdp)
for seed, (head, counts) in enumerate([((0, 1), [2, 2, 2]), ((2, 1), [3, 0, 10, 1]), ((5, 3), [31, 1]),
                                       ((1, 2), [1] * 6)]):
    data = bytes(head)
    for f, c in enumerate(counts):
        b = block(f, c)
        data += struct.pack('<H', len(b)) + b
    open(os.path.join(out, 'seed%d' % seed), 'wb').write(data)
PY
