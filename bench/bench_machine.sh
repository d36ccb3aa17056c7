#!/usr/bin/env bash
# Makes DIR a fresh simulated machine for the benchmarks: the default profile with the package's
# device, and a second render endpoint beside it for the bare client (bench/bare_client.h).
# usage: bench/bench_machine.sh BUILD_DIR DIR
set -euo pipefail
tool=$1/bin/zelvo-machine
"$tool" create "$2" >/dev/null
"$tool" --machine "$2" set endpoint.1.flow render
