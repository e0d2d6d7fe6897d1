// What the worker roles share: the paths and parameters every role reads, the opening of the
// table with its handshake, and the engine calls that log their outcome (ack_log.h).
#pragma once

#include <functional>
#include <string>

#include "ack_log.h"
#include "child_process.h"
#include "engine_client.h"
#include "table_image.h"

namespace tarnwick::stress {

inline constexpr int kNoEngine = 3;
inline constexpr int kSetupFailed = 4;
// A loop role with no count runs until the harness kills it; this only bounds a forgotten one.
inline constexpr long kUntilKilled = 100000000;

std::string TablePath(const Params& params);
std::string IndexPath(const Params& params, const std::string& name = kIdIndexName);
bool WithIndex(const Params& params);
bool StopRequested(const Params& params);

// Opens the table (and the ID index with `index`, its number to *indexNumber when given) and
// logs a failure. The handshake follows.
bool OpenForWork(Engine& engine, const Params& params, AckLog& log, bool index,
                 bool readOnly = false, int* indexNumber = nullptr);

// 'R', the go byte, then 'S': the harness times its kill from the 'S'.
bool Handshake();

// The count parameter, or kUntilKilled.
long Count(const Params& params);

// The frame of every role that works on the open table: its engine and log, the table opened
// (with the ID index when `index`), the handshake, the work, then the close, logged.
int OnOpenTable(const Params& params, bool index, bool readOnly,
                const std::function<void(Engine&, AckLog&)>& work);

// One logged call: its T line, the call, then K or F. `answersNumber`: success is an answer
// above 0 (a new index's number), else 0.
void Logged(AckLog& log, const std::string& op, const std::string& base,
            const std::function<int()>& call, bool answersNumber = false);

// One timed call of a single operation (pack, removal, build). Its T line holds when the call
// began and an "<op>-end" line when it answered (CLOCK_MONOTONIC, ns: every process reads the
// same clock, so the harness can tell what ran beside it); its K line holds the microseconds it
// took, its F line the answer.
void Timed(AckLog& log, const std::string& op, long version, const std::function<int()>& call,
           bool answersNumber = false);

void LoggedAppend(Engine& engine, AckLog& log, const std::string& id);

// Record n (<prefix><n> in the template) rewritten as its `version`, which changes the indexed
// key and every other field.
void LoggedRewrite(Engine& engine, AckLog& log, const std::string& prefix, int n, long version);

// Memo `version` of record n: memo lengths vary, so some fit in place and some move to new
// blocks (which rewrites the record).
void LoggedMemo(Engine& engine, AckLog& log, const std::string& prefix, int n, long version);

// `count` times a random record of first..last and its next version, handed to `write`; the
// versions go on from versionFrom (default 0), so that writers one after another on one table
// never write a version twice.
void RandomVersions(const Params& params, const std::function<void(int, long)>& write);

}  // namespace tarnwick::stress
