/* Calls from several threads through the C interface: 4 threads append 300 records each to one
 * table with an index, first each through a host of its own, then all through one shared host.
 * Every append must be acknowledged, and afterwards the table holds every record once and the
 * index agrees with it. Answers non-zero when a check fails. */
#define _POSIX_C_SOURCE 200809L
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tarnwick/tarnwick.h"

#ifdef _WIN32
#include <direct.h>
#include <io.h>
/* A fresh folder from the pattern's X's, beside the program's working folder. */
static char* MakeFolder(char* pattern) {
  return _mktemp(pattern) != NULL && _mkdir(pattern) == 0 ? pattern : NULL;
}
#define kFolderPattern "tarnwick_threads.XXXXXX"
#else
static char* MakeFolder(char* pattern) {
  return mkdtemp(pattern);
}
#define kFolderPattern "/tmp/tarnwick_threads.XXXXXX"
#endif

enum { kThreads = 4, kAppends = 300, kRecords = kThreads * kAppends };

static int failures = 0;
static pthread_mutex_t failuresLock = PTHREAD_MUTEX_INITIALIZER;

static void Fail(const char* what, const char* detail) {
  pthread_mutex_lock(&failuresLock);
  fprintf(stderr, "%s: %s\n", what, detail);
  ++failures;
  pthread_mutex_unlock(&failuresLock);
}

static void Expect(TwHost* host, int argc, const char* const* args, const char* expected) {
  const char* got = tw_call(host, argc, args, NULL);
  if (strcmp(got, expected) != 0) {
    char detail[160];
    snprintf(detail, sizeof detail, "command %s answered \"%s\", expected \"%s\"", args[0], got,
             expected);
    Fail("call", detail);
  }
}

/* Opens table `name` (its index beside it) on `host`, started there. */
static void OpenTable(TwHost* host, const char* name) {
  const char* start[] = {"1"};
  Expect(host, 1, start, "0");
  const char* open[] = {"3", name};
  Expect(host, 2, open, "1");
  const char* index[] = {"7", name};
  Expect(host, 2, index, "1");
}

struct Worker {
  TwHost* host; /* shared, or NULL: the worker opens its own */
  const char* table;
  int number;
  int done; /* appends made before the loop */
};

static void* Append(void* argument) {
  struct Worker* worker = argument;
  TwHost* host = worker->host;
  if (host == NULL) {
    host = tw_host_open();
    if (host == NULL) {
      Fail("tw_host_open in a thread", tw_last_error());
      return NULL;
    }
    OpenTable(host, worker->table);
    /* A write needs a current record once the table holds records: the last one, or past the
     * end of the table while it is empty. Another host may append in between, which the first
     * append answers with -5 (nothing written): going to the last record again settles it. */
    const char* bottom[] = {"12"};
    tw_call(host, 1, bottom, NULL);
    char fields[32];
    snprintf(fields, sizeof fields, "NAME,T%d-%03d", worker->number, 0);
    const char* first[] = {"30", "", "0", fields};
    const char* answer = tw_call(host, 4, first, NULL);
    if (strcmp(answer, "0") == 0) {
      worker->done = 1;
    } else if (strcmp(answer, "-5") == 0) {
      tw_call(host, 1, bottom, NULL);
    } else {
      Fail("the first append", answer);
    }
  }
  for (int i = worker->done; i < kAppends; ++i) {
    char fields[32];
    snprintf(fields, sizeof fields, "NAME,T%d-%03d", worker->number, i);
    const char* append[] = {"30", "", "0", fields};
    /* The result text is the status: "0" acknowledges the append. */
    Expect(host, 4, append, "0");
  }
  if (worker->host == NULL) tw_host_close(host);
  return NULL;
}

/* Creates table `name` with an index on NAME, then runs the workers, and checks the table. */
static void Run(const char* name, int shared) {
  TwHost* host = tw_host_open();
  if (host == NULL) {
    Fail("tw_host_open", tw_last_error());
    return;
  }
  const char* start[] = {"1"};
  Expect(host, 1, start, "0");
  const char* create[] = {"33", name, "1", "NAME,C,12", "0"};
  Expect(host, 5, create, "1");
  const char* index[] = {"31", name, "NAME", "0", "0"};
  Expect(host, 5, index, "1");
  const char* closeAll[] = {"6"};
  Expect(host, 1, closeAll, "0");
  const char* stop[] = {"2"};
  Expect(host, 1, stop, "0");

  TwHost* sharedHost = NULL;
  if (shared) {
    sharedHost = tw_host_open();
    if (sharedHost == NULL) {
      Fail("tw_host_open", tw_last_error());
      tw_host_close(host);
      return;
    }
    OpenTable(sharedHost, name);
  }
  pthread_t threads[kThreads];
  struct Worker workers[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    workers[t].host = sharedHost;
    workers[t].table = name;
    workers[t].number = t;
    workers[t].done = 0;
    if (pthread_create(&threads[t], NULL, Append, &workers[t]) != 0) Fail("pthread_create", name);
  }
  for (int t = 0; t < kThreads; ++t)
    pthread_join(threads[t], NULL);
  if (sharedHost != NULL) tw_host_close(sharedHost);

  /* Every record once, and the index in step. */
  OpenTable(host, name);
  char count[16];
  snprintf(count, sizeof count, "%d", kRecords);
  const char* records[] = {"19"};
  Expect(host, 1, records, count);
  static char seen[kThreads][kAppends];
  memset(seen, 0, sizeof seen);
  for (int n = 1; n <= kRecords; ++n) {
    char number[16];
    snprintf(number, sizeof number, "%d", n);
    const char* go[] = {"10", number};
    Expect(host, 2, go, "0");
    const char* field[] = {"26", "NAME"};
    const char* value = tw_call(host, 2, field, NULL);
    int thread = -1;
    int i = -1;
    if (sscanf(value, "T%d-%d", &thread, &i) != 2 || thread < 0 || thread >= kThreads || i < 0 ||
        i >= kAppends || seen[thread][i]) {
      Fail("a record that is no append, or a second copy of one", value);
      continue;
    }
    seen[thread][i] = 1;
  }
  const char* verify[] = {"34", "1"};
  Expect(host, 2, verify, "0");
  Expect(host, 1, stop, "0");
  tw_host_close(host);
  printf("%s: %d appends from %d threads through %s\n", name, kRecords, kThreads,
         shared ? "one shared host" : "a host each");
}

int main(void) {
  char folder[] = kFolderPattern;
  char here[4096];
  if (getcwd(here, sizeof here) == NULL || MakeFolder(folder) == NULL || chdir(folder) != 0) {
    perror("scratch folder");
    return 1;
  }
  Run("hosts", 0);
  Run("shared", 1);
  const char* remove[] = {"HOSTS.DBF", "HOSTS.NDX", "SHARED.DBF", "SHARED.NDX"};
  for (size_t i = 0; i < sizeof remove / sizeof remove[0]; ++i)
    unlink(remove[i]);
  if (chdir(here) != 0 || rmdir(folder) != 0) perror(folder);
  if (failures > 0) fprintf(stderr, "%d checks failed\n", failures);
  return failures > 0 ? 1 : 0;
}
