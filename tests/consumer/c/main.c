/* The C example of docs/embedding.md: create a table, append a record, read it back. */
#include <stdio.h>
#include <string.h>
#include <tarnwick/tarnwick.h>
#include <tarnwick/version.h>

int main(void) {
  TwHost* host = tw_host_open();
  if (host == NULL) {
    fprintf(stderr, "%s\n", tw_last_error());
    return 1;
  }
  const char* start[] = {"1"};
  /* Command 1 starts the engine; the NULL says the answer's length is not wanted. */
  tw_call(host, 1, start, NULL);

  const char* create[] = {"33", "people", "2", "NAME,C,20,AGE,N,3,0", "0"};
  tw_call(host, 5, create, NULL);
  /* A carriage return separates the pairs, so this one text gives NAME the value JONES and AGE the
     value 7. */
  const char* append[] = {"30", "", "0", "NAME,JONES\rAGE,7"};
  tw_call(host, 4, append, NULL);
  const char* go[] = {"10", "1"};
  tw_call(host, 2, go, NULL);
  const char* name[] = {"26", "NAME"};
  printf("%s %s %s\n", tw_call(host, 2, name, NULL), tw_get_global(host, "gDBErrorFlag"),
         tw_version());

  tw_host_close(host);
  /* The exit status is 1 when the linked library's version text differs from the header's. */
  return strcmp(tw_version(), TARNWICK_VERSION) == 0 ? 0 : 1;
}
