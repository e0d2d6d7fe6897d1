/* tw_error_text: the line that says which cause a failure had, through the C interface, in a
 * temporary directory. Each case makes one call fail and compares the whole line, the system's
 * reason included, and looks a second time to see that the status and the line stay. Answers
 * non-zero when a check fails. The system's texts are those of POSIX systems: the Windows build
 * compiles the test but does not run it. */
#ifdef _WIN32
#include <stdio.h>

int main(void) {
  printf("error_text_test: the expected texts are those of POSIX systems\n");
  return 0;
}
#else
#define _DEFAULT_SOURCE
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tarnwick/tarnwick.h"

static int failures = 0;

static const char* Call(TwHost* host, int argc, const char* const* args) {
  return tw_call(host, argc, args, NULL);
}

static void Expect(const char* what, const char* actual, const char* expected) {
  if (strcmp(actual, expected) != 0) {
    fprintf(stderr, "%s:\n  got      \"%s\"\n  expected \"%s\"\n", what, actual, expected);
    ++failures;
  }
}

struct Case {
  const char* what;
  int argc;
  const char* args[6];
  const char* status; /* gDBErrorFlag after the call */
  const char* line;   /* tw_error_text after it */
};

int main(void) {
  char folder[] = "/tmp/tw_error_text.XXXXXX";
  if (mkdtemp(folder) == NULL || chdir(folder) != 0) {
    perror("temporary directory");
    return 1;
  }
  TwHost* host = tw_host_open();
  if (host == NULL) {
    fprintf(stderr, "tw_host_open failed: %s\n", tw_last_error());
    return 1;
  }
  const char* start[] = {"1"};
  Call(host, 1, start);

  /* The fixtures: PEOPLE.DBF with a unique index over NAME holding "SMITH" and "OTHER", both
   * aged 42, a closed table
   * KEPT.DBF, a folder named FOLDER.DBF, and (unless root reads everything) an unreadable
   * SECRET.DBF. */
  const char* kept[] = {"33", "KEPT", "1", "A,C,5", "1"};
  Call(host, 5, kept);
  const char* closeKept[] = {"4", "1"};
  Call(host, 2, closeKept);
  const char* people[] = {"33", "PEOPLE", "2", "NAME,C,10,AGE,N,3,0", "1"};
  Call(host, 5, people);
  const char* smith[] = {"30", "", "0", "NAME,SMITH\rAGE,42"};
  Call(host, 4, smith);
  const char* other[] = {"30", "", "0", "NAME,OTHER\rAGE,42"};
  Call(host, 4, other);
  const char* names[] = {"31", "NAMES", "NAME", "1", "0"};
  Expect("the unique index", Call(host, 5, names), "1");
  mkdir("FOLDER.DBF", 0755);
  FILE* secret = fopen("SECRET.DBF", "w");
  if (secret != NULL) {
    fputs("not read", secret);
    fclose(secret);
  }
  chmod("SECRET.DBF", 0);
  FILE* junk = fopen("JUNK.NDX", "w");
  if (junk != NULL) {
    for (int i = 0; i < 1024; ++i) fputc('x', junk);
    fclose(junk);
  }
  const int rootReadsAll = access("SECRET.DBF", R_OK) == 0;

  const struct Case cases[] = {
      {"a missing table",
       2,
       {"3", "MISSING"},
       "-120",
       "-120: cannot open table file \"MISSING.DBF\": No such file or directory"},
      {"a missing index",
       2,
       {"7", "NOSUCH"},
       "-120",
       "-120: cannot open index file \"NOSUCH.NDX\": No such file or directory"},
      {"a folder in a table's place",
       2,
       {"3", "FOLDER"},
       "-120",
       "-120: cannot open table file \"FOLDER.DBF\": Is a directory"},
      {"an unreadable table",
       2,
       {"3", "SECRET"},
       "-120",
       "-120: cannot open table file \"SECRET.DBF\": Permission denied"},
      {"a new table over an existing file",
       5,
       {"33", "KEPT", "1", "A,C,5", "1"},
       "-100",
       "-100: cannot create table file \"KEPT.DBF\": the file exists"},
      {"a new table over an open one",
       5,
       {"33", "PEOPLE", "1", "A,C,5", "1"},
       "-100",
       "-100: cannot create table file \"PEOPLE.DBF\": a table of that name is open"},
      {"a field definition that cannot be read",
       5,
       {"33", "OTHER", "2", "A,C,5,B,X", "1"},
       "-100",
       "-100: bad definition of field 2 in \"A,C,5,B,X\""},
      {"a text added to a number",
       2,
       {"35", "NAME + AGE"},
       "-550",
       "-550: operator \"+\" cannot take a text and a number"},
      {"an operand that is no field",
       2,
       {"35", "NAME = NOSUCH"},
       "-580",
       "-580: unrecognised operand \"NOSUCH\" in \"NAME = NOSUCH\""},
      {"an operand missing at the end",
       2,
       {"35", "AGE >"},
       "-580",
       "-580: missing operand at the end of \"AGE >\""},
      {"a function the engine does not know",
       2,
       {"35", "TRIMX(NAME)"},
       "-570",
       "-570: unknown function \"TRIMX\" in \"TRIMX(NAME)\""},
      {"a duplicate key of a unique index",
       4,
       {"30", "", "0", "NAME,SMITH\rAGE,7"},
       "-340",
       "-340: duplicate key \"SMITH\" in unique index \"NAMES.NDX\""},
      {"a duplicate key in a batch",
       3,
       {"1000", "NAME,AGE",
        "JONES\x1f"
        "1\x1eSMITH\x1f"
        "2\x1e"},
       "-340",
       "-340: duplicate key \"SMITH\" in unique index \"NAMES.NDX\""},
      {"a unique index built over equal numbers",
       5,
       {"31", "AGES", "AGE", "1", "0"},
       "-340",
       "-340: duplicate key \"42\" in unique index \"AGES.NDX\""},
      {"a table number that is not open",
       2,
       {"5", "9"},
       "-240",
       "-240: no open table has this number"},
      {"an index file whose header is no index header",
       2,
       {"7", "JUNK"},
       "-320",
       "-320: the file's header is not an index header"},
      /* A failure whose site records no cause: the code and its meaning. */
      {"a field that does not exist",
       2,
       {"26", "NOPE"},
       "-4",
       "-4: no field of that name in the current table; field number out of range"},
      /* A success leaves nothing to tell. */
      {"a call that succeeds", 1, {"19"}, "2", ""},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const struct Case* c = &cases[i];
    if (rootReadsAll && strstr(c->line, "Permission denied") != NULL) continue;
    Call(host, c->argc, c->args);
    Expect(c->what, tw_get_global(host, "gDBErrorFlag"), c->status);
    Expect(c->what, tw_error_text(host), c->line);
    /* Asking again changes neither the status nor the line. */
    Expect(c->what, tw_error_text(host), c->line);
    Expect(c->what, tw_get_global(host, "gDBErrorFlag"), c->status);
  }

  /* The cause is forgotten when the next call begins, even one that fails without one. */
  const char* missing[] = {"3", "MISSING"};
  Call(host, 2, missing);
  const char* tooFew[] = {"26"};
  Call(host, 1, tooFew);
  Expect("the next call's own failure", tw_error_text(host),
         "-7: too few arguments; an option letter other than the one the command expects");
  /* Command 1003 with a code names that code; the cause only when it is the one recorded. */
  Call(host, 2, missing);
  const char* otherCode[] = {"1003", "-100"};
  Expect("1003 with another code", Call(host, 2, otherCode),
         "-100: a file exists where a new one was to be created, or cannot be created, or cannot "
         "be opened after creating it; a table or index of that name is open and replacing it "
         "was not allowed; no current table for a new index; bad field definitions for a new "
         "table");
  const char* same[] = {"1003", "-120"};
  Expect("1003 with the recorded code", Call(host, 2, same),
         "-120: cannot open table file \"MISSING.DBF\": No such file or directory");

  /* Each host's engine keeps its own cause: another host's failure in between changes nothing. */
  TwHost* second = tw_host_open();
  if (second == NULL) {
    fprintf(stderr, "a second host: %s\n", tw_last_error());
    return 1;
  }
  Call(second, 1, start);
  Call(host, 2, missing);
  const char* noIndex[] = {"7", "NOSUCH"};
  const char* secondTable[] = {"33", "SECOND", "1", "A,C,5", "1"};
  Call(second, 5, secondTable);
  Call(second, 2, noIndex);
  Expect("the first host", tw_error_text(host),
         "-120: cannot open table file \"MISSING.DBF\": No such file or directory");
  Expect("the second host", tw_error_text(second),
         "-120: cannot open index file \"NOSUCH.NDX\": No such file or directory");
  tw_host_close(second);

  /* A stopped engine still tells the meaning of the status. */
  const char* stop[] = {"2"};
  Call(host, 1, stop);
  Call(host, 2, missing);
  Expect("no engine", tw_error_text(host),
         "-240: no current table; the table number is not open; the engine is not started");
  Expect("null host", tw_error_text(NULL), "");

  tw_host_close(host);
  /* Whatever the cases left behind goes with the folder. */
  rmdir("FOLDER.DBF");
  DIR* left = opendir(".");
  for (struct dirent* entry; left != NULL && (entry = readdir(left)) != NULL;) {
    if (entry->d_name[0] != '.') unlink(entry->d_name);
  }
  if (left != NULL) closedir(left);
  if (chdir("/") != 0 || rmdir(folder) != 0) perror(folder);
  if (failures == 0) printf("error_text_test: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
#endif
