# shellcheck shell=sh
# Sourced by the scripts that make, build and check a from its source: what they do alike.
# git: git refuses a clone that another user owns unless told that it is safe, as root may be.
# project_version: a's version, as project() gives it in the CMakeLists.txt on standard input.
# as_builder COMMAND...: runs COMMAND as nobody when run as root, so that a build is made by a user
# who owns only what the caller gives it, else as the caller.
git() { command git -c safe.directory='*' "$@"; }
project_version() { sed -n 's/^project(a VERSION \([0-9.]*\).*/\1/p'; }
if [ "$(id -u)" -eq 0 ]; then
    as_builder() { runuser -u nobody -- "$@"; }
else
    as_builder() { "$@"; }
fi
