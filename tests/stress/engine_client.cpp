/*
 * Wraps one engine host and turns each operation into numbered text commands. Everything goes
 * through Call, which pairs the result text with the status flag read right after it; the other
 * methods build arguments and decide which status to hand back. The constructor must have
 * succeeded before any of them is used.
 */
#include "engine_client.h"

#include <cstdlib>
#include <vector>

#include "record_values.h"

namespace tarnwick::stress {

namespace {
constexpr int kNoCurrentRecord = -5;
}

Engine::Engine() {
  host_ = tw_host_open();
  if (host_ == nullptr) {
    error_ = tw_last_error();
    return;
  }
  Answer started = Call({"1"});
  if (started.status != 0) {
    error_ = "engine start answered " + started.text;
    tw_host_close(host_);
    host_ = nullptr;
  }
}

Engine::~Engine() {
  tw_host_close(host_);
}

Answer Engine::Call(std::initializer_list<std::string> args) {
  std::vector<const char*> texts;
  texts.reserve(args.size());
  for (const std::string& arg : args)
    texts.push_back(arg.c_str());
  size_t length = 0;
  const char* result = tw_call(host_, static_cast<int>(texts.size()), texts.data(), &length);
  Answer answer;
  // Taken by length rather than up to a NUL, so a result holding zero bytes arrives whole.
  answer.text.assign(result, length);
  // A flag that is not a number would read as 0; the commands used here always write one.
  answer.status = std::atoi(tw_get_global(host_, "gDBErrorFlag"));
  return answer;
}

std::string Engine::RecordText(const std::string& id) {
  return "ID," + id + "\rPAYLOAD," + PayloadFor(id) + "\rAMOUNT," + AmountFor(id);
}

int Engine::Append(const std::string& id) {
  const std::string text = RecordText(id);
  int status = Call({"30", "", "0", text}).status;
  // Retried once at most; if record 1 cannot be read, the first append's status is returned.
  if (status == kNoCurrentRecord && Call({"10", "1"}).status == 0) {
    status = Call({"30", "", "0", text}).status;
  }
  return status;
}

int Engine::AppendPastTheEnd(const std::string& id) {
  // Command 19 gives the record count through the status flag, so a negative value is a failure: a
  // count of 7 makes the write go to record 8.
  const int count = Call({"19"}).status;
  if (count < 0) return count;
  return Call({"30", "", std::to_string(count + 1), RecordText(id)}).status;
}

int Engine::AppendBatch(const std::string& batch) {
  std::string text;
  for (int k = 1; k <= kBatchRecords; ++k) {
    const std::string id = BatchRecordBase(batch, k);
    // 0x1F parts the fields and 0x1E ends the record. The third 0x1F is written even without a
    // memo, so each record has the four fields the command names.
    text += id + '\x1F' + PayloadFor(id) + '\x1F' + AmountFor(id) + '\x1F';
    if (BatchRecordHasMemo(k)) text += MemoFor(id, 1);
    text += '\x1E';
  }
  const Answer answer = Call({"1000", "ID,PAYLOAD,AMOUNT,NOTE", text});
  if (answer.status != 0) return answer.status;
  return answer.text == std::to_string(kBatchRecords) ? 0 : -1;
}

int Engine::Rewrite(int n, const std::string& id) {
  const std::string number = std::to_string(n);
  int status = Call({"10", number}).status;
  if (status != 0) return status;
  return Call({"30", "", number, RecordText(id)}).status;
}

int Engine::WriteMemo(int n, const std::string& text) {
  int status = Call({"10", std::to_string(n)}).status;
  // A positive failure is negated so that it can't pass for a byte count: status 3 comes back as
  // -3.
  if (status != 0) return status < 0 ? status : -status;
  return Call({"25", "NOTE", text}).status;
}

int Engine::Field(const char* name, std::string* value) {
  Answer answer = Call({"26", name});
  *value = answer.text;
  return answer.status;
}

}  // namespace tarnwick::stress
