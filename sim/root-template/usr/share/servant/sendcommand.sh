#!/bin/sh
# Simulated router: logs the call (see sim/README.md).
exec tq-sim-stub "$0" "$@"
