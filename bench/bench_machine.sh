#!/usr/bin/env bash
# Makes DIR a fresh simulated machine for the benchmarks: the default profile with the package's
# device, and beside it a render endpoint and a KS audio filter of another device for the bare
# clients (bench/bare_client.h).
# usage: bench/bench_machine.sh BUILD_DIR DIR
set -euo pipefail
tool=$1/bin/zelvo-machine
"$tool" create "$2" >/dev/null
"$tool" --machine "$2" set endpoint.1.flow render
"$tool" --machine "$2" set ks.1.present yes
