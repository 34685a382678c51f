#!/usr/bin/env bash
# fuzz-7z-host.sh [SECONDS] [CORPUS_DIR]: checks the 7z plug-in's portable
# core on the host with sanitizers: its threaded decode pipeline under
# ThreadSanitizer, then its header parser and decoders fuzzed with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, seeded with freshly made
# test archives. Needs clang and the host's liblzma development files.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
work=$(mktemp -d)
# A failing run keeps its folder: the crashing input is in it.
trap 'status=$?; if [ $status -eq 0 ]; then rm -rf "$work"; else echo "inputs and artifacts kept in $work" >&2; fi' EXIT
corpus=${2:-$work/corpus}
mkdir -p "$corpus"

clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION \
  -I"$repo" "$repo/tests/sevenzip/HostFuzzTarget.cpp" "$repo/sevenzip/ArchiveDatabase.cpp" \
  "$repo/sevenzip/ArchiveReader.cpp" "$repo/sevenzip/FolderDecoder.cpp" -llzma -o "$work/fuzz-7z"

"$repo/tests/sevenzip/make-fixtures.sh" "$work/fixtures" /bin/ls >/dev/null

clang++ -std=c++17 -g -O1 -fsanitize=thread -I"$repo" "$repo/tests/sevenzip/HostPipelineCheck.cpp" \
  "$repo/sevenzip/ArchiveDatabase.cpp" "$repo/sevenzip/ArchiveReader.cpp" "$repo/sevenzip/FolderDecoder.cpp" \
  "$repo/sevenzip/DecodePipeline.cpp" -llzma -lpthread -o "$work/pipeline-check"
for a in large solid copy; do
  TSAN_OPTIONS=halt_on_error=1 "$work/pipeline-check" "$work/fixtures/$a.7z"
done
find "$work/fixtures" -maxdepth 1 -name '*.7z' -size -200k -exec cp {} "$corpus" \;

"$work/fuzz-7z" -max_total_time="$seconds" -max_len=300000 -rss_limit_mb=2048 -timeout=20 \
  -artifact_prefix="$work/" "$corpus"
