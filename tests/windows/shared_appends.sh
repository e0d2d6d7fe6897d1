#!/bin/sh
# Two programs appending to one table at once: PROGRAM (a command, e.g. a wrapper that runs
# tarnwick.exe under wine) starts two writers in the current folder, each appending COUNT
# records tagged with its letter and a sequence number. Afterwards the table must hold exactly
# 2 x COUNT records besides the one it was made with, and every (writer, number) pair exactly
# once: an append that two programs numbered alike would show as a lost or doubled record.
# Each writer stands on the first record before it appends: on a table that holds records,
# command 30 needs a current record, and without one a writer that opened the table after the
# other's first append would be refused.
set -u
program=$1
count=${2:-200}
"$program" -e 'Tarnwick(1)' -e 'Tarnwick(33, "shared", 2, "WRITER,C,1,SEQ,N,6,0", 0)' \
  -e 'Tarnwick(30, "", 0, "WRITER,S" & RETURN & "SEQ,0")' -e 'Tarnwick(2)' || exit 1
for writer in A B; do
  "$program" -e 'Tarnwick(1)' -e 'Tarnwick(3, "shared")' -e 'Tarnwick(10, 1)' \
    -e "repeat with i = 1 to $count" \
    -e "  if Tarnwick(30, \"\", 0, \"WRITER,$writer\" & RETURN & \"SEQ,\" & i) <> \"0\" then" \
    -e "    put \"append failed: $writer \" & i && gDBErrorFlag" \
    -e '  end if' -e 'end repeat' -e 'Tarnwick(2)' >"writer$writer.txt" 2>&1 &
done
wait
status=0
for writer in A B; do
  if [ -s "writer$writer.txt" ]; then
    echo "writer $writer:"; cat "writer$writer.txt"; status=1
  fi
done
"$program" -e 'Tarnwick(1)' -e 'Tarnwick(3, "shared")' -e 'put Tarnwick(19)' \
  -e 'repeat with r = 1 to Tarnwick(19)' -e '  Tarnwick(10, r)' \
  -e '  put Tarnwick(26, "WRITER") & Tarnwick(26, "SEQ")' -e 'end repeat' -e 'Tarnwick(2)' \
  >table.txt 2>&1 || status=1
expected=$(for writer in A B; do seq "$count" | sed "s/^/-- \"$writer/;s/$/\"/"; done | sort)
records=$(sed -n '2,$p' table.txt | grep -v '^-- "S0"$' | sort)
if [ "$(sed -n 1p table.txt)" != "-- \"$((2 * count + 1))\"" ]; then
  echo "record count: $(sed -n 1p table.txt), expected $((2 * count + 1))"; status=1
fi
if [ "$records" != "$expected" ]; then
  echo "records lost or doubled:"
  printf '%s\n' "$expected" >expected.txt
  printf '%s\n' "$records" >records.txt
  diff expected.txt records.txt | head -20
  status=1
fi
[ $status = 0 ] && echo "two writers x $count appends: $((2 * count)) records, each once"
exit $status
