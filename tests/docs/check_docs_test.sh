#!/usr/bin/env bash
# check_docs_test.sh <source tree> <scratch dir>
# scripts/check-docs.sh passes on the tree's documentation, and on a copy of it fails, naming
# the fault, for each of: a link to a page that does not exist, an anchor no heading has, a
# configuration key left out of the pages, a key a new reader in the code reads, a first
# program that is not the example's file.
set -euo pipefail
src=$1 work=$2
check=$src/scripts/check-docs.sh
failed=0

"$check" "$src" || { echo "FAIL: the tree's own documentation does not pass"; exit 1; }

# A copy of what the check reads: the pages, the example, the key table and the readers; made
# once, then laid anew for each case.
template=$work/template
rm -rf "$work"
mkdir -p "$template/examples"
cp -r "$src/README.md" "$src/docs" "$template/"
cp -r "$src/examples/first_order" "$template/examples/"
(cd "$src" && find client \( -name '*.cc' -o -name '*.h' \) -print0 | tar --null -T - -cf -) |
  tar -C "$template" -xf -
fresh() {
  rm -rf "$work/tree"
  cp -r "$template" "$work/tree"
}

# expect_fault <what> <text the output must hold>: the check on the copy fails, naming it.
expect_fault() {
  local what=$1 text=$2 out rc=0
  out=$("$check" "$work/tree" 2>&1) || rc=$?
  if [[ $rc -eq 0 ]]; then
    echo "FAIL: $what: the check passed"
    failed=1
  elif ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL: $what: the output does not name \"$text\":"
    echo "$out"
    failed=1
  else
    echo "ok: $what: $(grep -F -- "$text" <<<"$out" | head -1)"
  fi
}

fresh
"$check" "$work/tree" >/dev/null || { echo "FAIL: the copy does not pass before it is broken"; exit 1; }

fresh
echo 'See [the missing page](docs/no-such-page.md).' >>"$work/tree/README.md"
expect_fault "a link to a missing page" "README.md:$(wc -l <"$work/tree/README.md"): link docs/no-such-page.md: no file docs/no-such-page.md"

fresh
echo 'See [no heading](sizing.md#no-such-heading).' >>"$work/tree/docs/transports.md"
expect_fault "an anchor no heading has" "docs/sizing.md has no heading with the anchor #no-such-heading"

fresh
sed -i 's/`13_threshold_num`/the window key/g' "$work/tree"/docs/*.md
expect_fault "a configuration key left out" "configuration key 13_threshold_num"

fresh
echo 'int NewReader(const Configuration& c) { return c.GetInt("9_new_key_milli", 0); }' \
  >>"$work/tree/client/session/session_facade_config.cc"
expect_fault "a key a new reader reads" "configuration key 9_new_key_milli (read in client/session/session_facade_config.cc)"

fresh
sed -i 's/SetOrderQty(100)/SetOrderQty(200)/' "$work/tree/examples/first_order/first_order.cc"
expect_fault "a first program that is not the example's file" "the first program differs from examples/first_order/first_order.cc"

rm -rf "$work"
if [[ $failed -ne 0 ]]; then exit 1; fi
echo "6 passed, 0 failed"
