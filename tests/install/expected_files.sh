# What an install puts under its prefix, one path a line, for the install
# and package tests:  expected_files COMPLETIONS_DIR
expected_files() {
  local completions=$1
  printf '%s\n' \
    bin/sharelock \
    bin/sharelock-check \
    bin/sharelock-locks \
    share/man/man1/sharelock.1.gz \
    share/man/man1/sharelock-check.1.gz \
    share/man/man1/sharelock-locks.1.gz \
    share/doc/sharelock/README.md.gz \
    share/doc/sharelock/check/README.md.gz \
    share/doc/sharelock/copyright \
    share/doc/sharelock/changelog.gz \
    "$completions/sharelock" \
    "$completions/sharelock-check" \
    "$completions/sharelock-locks" | sort
}
