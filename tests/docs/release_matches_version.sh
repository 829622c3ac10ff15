#!/bin/sh
# release_matches_version.sh VERSION METAINFO CHANGELOG
# The newest release of the metainfo and the top entry of the package changelog must both
# be the project's version, so a version bump cannot ship stale release notes.
set -eu
version=$1
metainfo=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$2" | head -n 1)
changelog=$(sed -n '1s/^[a-z0-9.+-]* (\([^)]*\)).*/\1/p' "$3")
status=0
[ "$metainfo" = "$version" ] || { echo "$2: newest release \"$metainfo\", project version $version" >&2; status=1; }
[ "$changelog" = "$version" ] || { echo "$3: top entry \"$changelog\", project version $version" >&2; status=1; }
exit $status
