/* Tarnwick embedding interface, usable from C and C++.
 *
 * A host holds its own global variables (gDBErrorFlag, gDBGlobalPtr1030, ...) and one instance
 * of the engine's scripting interface. Every call of the engine's handler takes argument texts
 * (argument 1 is the command number) and answers one result text; the command's status code is
 * left, as decimal text, in the host global gDBErrorFlag.
 *
 * The engine itself is the plug-in library libtarnwick_xtra.so, which each host loads when it
 * is opened: from the path given to tw_host_open_plugin, else from the path in the environment
 * variable TARNWICK_PLUGIN, else from its installed place next to the code that opens it (the
 * tarnwick/ folder beside libtarnwick.so; beside the program for a static link).
 *
 * Threads: every function may be called from any thread, on any host (one host shared by
 * several threads too). Calls take turns under one lock of the process; a series of calls that
 * must stay together (select a table, then append to it) needs a lock of the caller's own when
 * threads share a host.
 *
 * Link with libtarnwick (pkg-config tarnwick, or find_package(Tarnwick) and the target
 * Tarnwick::tarnwick); see docs/embedding.md.
 *
 *   TwHost* host = tw_host_open();
 *   if (host == NULL) { fprintf(stderr, "%s\n", tw_last_error()); return 1; }
 *   const char* args[] = {"1"};
 *   tw_call(host, 1, args, NULL);            // start the engine: "0"
 *   tw_host_close(host);                     // stops the engine if it is still running
 */
#ifndef TARNWICK_TARNWICK_H
#define TARNWICK_TARNWICK_H

#include <stddef.h>

#if defined(_WIN32) && defined(TARNWICK_BUILDING_LIBRARY)
#define TW_API __declspec(dllexport) /* tarnwick.dll exports these and nothing else */
#elif defined(_WIN32)
#define TW_API
#elif defined(__GNUC__)
#define TW_API __attribute__((visibility("default")))
#else
#define TW_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TwHost TwHost;

/* A new host with no globals set, over the engine plug-in found as described above; NULL when
 * the plug-in cannot be loaded or refuses (tw_last_error says why) or there is no memory. */
TW_API TwHost* tw_host_open(void);

/* The same with the plug-in library at `path` (NULL or "" for the usual search). */
TW_API TwHost* tw_host_open_plugin(const char* path);

/* Why the last tw_host_open or tw_host_open_plugin of this thread answered NULL; "" after one
 * that succeeded. */
TW_API const char* tw_last_error(void);

/* Stops the engine if the host's gDBGlobalPtr1030 names a running engine, then frees the host
 * and every value it holds and unloads the plug-in. NULL is ignored. */
TW_API void tw_host_close(TwHost* host);

/* Calls Tarnwick(args[0], ..., args[argc-1]). The result text is NUL-terminated and stays valid
 * until this thread's next tw_call on this host or the host's close; its length goes to *length
 * when length is not NULL. Arguments beyond 16 are dropped; a call with no arguments answers the
 * version text. */
TW_API const char* tw_call(TwHost* host, int argc, const char* const* args, size_t* length);

/* One line saying what the status this host's last call left in gDBErrorFlag means: for an
 * error the cause the engine recorded, with the file, operand or key concerned and the system's
 * reason when there is one, such as
 *   -120: cannot open table file "PEOPLE.DBF": No such file or directory
 * and the code with its general meaning when the engine recorded no cause; "" when the status is
 * no error. It calls command 1003, which leaves the status and the cause as they are. Valid
 * until this thread's next tw_error_text on this host or the host's close. */
TW_API const char* tw_error_text(TwHost* host);

/* The text form of host global `name` (integer as decimal text, string as is, float in the %G
 * form, anything else as ""). Valid until this thread's next tw_get_global on this host or the
 * host's close. */
TW_API const char* tw_get_global(TwHost* host, const char* name);

/* Host global `name` holds a string value with the text afterwards. */
TW_API void tw_set_global(TwHost* host, const char* name, const char* text);

/* The version of this Tarnwick (libtarnwick, the program and the Python module share it), as
 * "MAJOR.MINOR.PATCH"; TARNWICK_VERSION in tarnwick/version.h is the version compiled against.
 * The engine's own version text, "2.0.5P-WIN/DIR5", is the answer of command 0 (tw_call). */
TW_API const char* tw_version(void);

#ifdef __cplusplus
}
#endif

#endif
