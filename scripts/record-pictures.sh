#!/usr/bin/env bash
# Approves the gallery's current pictures: builds, draws every state on the small phone at 1x
# and writes the pictures into tests/pictures/approved/ (removing those of states that are
# gone). Look at them before committing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
RECORD_PICTURES=1 ctest --preset default -R 'PictureRegression' --output-on-failure
echo "approved pictures: $PWD/tests/pictures/approved"
