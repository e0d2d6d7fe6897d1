#!/bin/sh
# Gathers the corpus of real tables that corpus_test.py reads: the .dbf files (with their memo
# files) shipped in Debian packages of GIS, statistics and map software, written by programs
# other than this one. Run as root or with apt's download rights:
#
#   tests/interop/fetch_corpus.sh [DIR]     (DIR defaults to /tmp/tarnwick-dbf-corpus)
#
# then `make test-normal` (or TARNWICK_DBF_CORPUS=DIR python3 tests/interop/corpus_test.py
# build/debug/tarnwick) compares each table value for value with python3-dbfread.
set -eu
dir=${1:-/tmp/tarnwick-dbf-corpus}
packages="r-cran-spdata r-cran-sf r-cran-maptools r-cran-spdep r-cran-foreign r-cran-terra
r-cran-raster r-cran-gstat python3-libpysal golang-github-jonas-p-go-shp-dev"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$dir"
cd "$work"
for package in $packages; do
  apt-get download "$package" >/dev/null 2>&1 || { echo "cannot download $package" >&2; exit 1; }
done
for deb in *.deb; do
  dpkg-deb -x "$deb" tree
done
# One flat folder: each file named after its path in the package.
find tree -type f \( -iname '*.dbf' -o -iname '*.dbt' -o -iname '*.fpt' \) | while read -r file; do
  cp "$file" "$dir/$(echo "${file#tree/}" | tr / _)"
done
echo "$(find "$dir" -iname '*.dbf' | wc -l) tables in $dir"
