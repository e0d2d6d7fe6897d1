/* The C embedding interface from plain C: open a host over the engine plug-in (found next to
 * this program), start the engine, call it, read and set globals, close; and a plug-in that
 * cannot be loaded. Answers non-zero when a check fails. */
#include <stdio.h>
#include <string.h>

#include "tarnwick/tarnwick.h"
#include "tarnwick/version.h"

static int failures = 0;

static void ExpectText(const char* what, const char* actual, const char* expected) {
  if (actual == NULL || strcmp(actual, expected) != 0) {
    fprintf(stderr, "%s: got \"%s\", expected \"%s\"\n", what, actual ? actual : "(null)",
            expected);
    ++failures;
  }
}

int main(void) {
  TwHost* missing = tw_host_open_plugin("/nonexistent/libtarnwick_xtra.so");
  if (missing != NULL) {
    fprintf(stderr, "tw_host_open_plugin of a missing library answered a host\n");
    tw_host_close(missing);
    ++failures;
  } else if (strstr(tw_last_error(), "/nonexistent/libtarnwick_xtra.so") == NULL) {
    fprintf(stderr, "tw_last_error: \"%s\"\n", tw_last_error());
    ++failures;
  }

  TwHost* host = tw_host_open();
  if (host == NULL) {
    fprintf(stderr, "tw_host_open failed: %s\n", tw_last_error());
    return 1;
  }
  ExpectText("tw_last_error after an open", tw_last_error(), "");
  const char* start[] = {"1"};
  size_t length = 99;
  ExpectText("start", tw_call(host, 1, start, &length), "0");
  if (length != 1) {
    fprintf(stderr, "start: length %zu\n", length);
    ++failures;
  }
  ExpectText("gDBErrorFlag after start", tw_get_global(host, "gDBErrorFlag"), "0");

  const char* answer[] = {"42"};
  ExpectText("fixed answer", tw_call(host, 1, answer, NULL), "TWWIN");
  ExpectText("gDBErrorFlag after 42", tw_get_global(host, "gDBErrorFlag"), "0");

  /* The engine's version text and the project's version are two things. */
  ExpectText("engine version text", tw_call(host, 0, NULL, NULL), "2.0.5P-WIN/DIR5");
  ExpectText("project version", tw_version(), TARNWICK_VERSION);

  /* Calls of every length in turn: each one sees exactly its own argument texts. */
  const char* setLong[] = {"202", "gLong", "a text longer than any short string buffer holds"};
  ExpectText("set long", tw_call(host, 3, setLong, NULL), "0");
  const char* getLong[] = {"201", "gLong"};
  ExpectText("get long", tw_call(host, 2, getLong, NULL),
             "a text longer than any short string buffer holds");
  const char* setShort[] = {"202", "gShort", NULL};
  ExpectText("set with a NULL text", tw_call(host, 3, setShort, NULL), "0");
  const char* getShort[] = {"201", "gShort"};
  ExpectText("NULL reads as empty", tw_call(host, 2, getShort, NULL), "");
  const char* upper[] = {"49", "abc"};
  ExpectText("upper", tw_call(host, 2, upper, NULL), "ABC");
  ExpectText("fewer arguments", tw_call(host, 1, upper, NULL), "-7");

  tw_set_global(host, "myGlobal", "hello");
  ExpectText("set/get", tw_get_global(host, "MYGLOBAL"), "hello");
  ExpectText("never set", tw_get_global(host, "neverSet"), "");

  /* NULL arguments are tolerated. */
  ExpectText("null host", tw_call(NULL, 1, start, NULL), "");
  ExpectText("null name", tw_get_global(host, NULL), "");
  tw_host_close(NULL);

  tw_host_close(host); /* stops the running engine */
  if (failures == 0) printf("c_api_test: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
