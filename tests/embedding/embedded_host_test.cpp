// The embedded host: value kinds and their text forms, reference counting, globals, the
// services the engine calls, and the instance methods through the script entry.
#include "embedding/embedded_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/result.h"
#include "host/host_globals.h"
#include "host/script_entry.h"
#include "test_support.h"

namespace tarnwick {
namespace {

TEST(EmbeddedHostTest, KindsAndTextForms) {
  struct Case {
    Value value;
    int32_t kind;
    std::string text;
  };
  const Case cases[] = {
      {Value(), kHostVoid, ""},
      {Value::Integer(-12), kHostInteger, "-12"},
      {Value::Integer(INT32_MIN), kHostInteger, "-2147483648"},
      {Value::Float(2.5), kHostFloat, "2.5000"},
      {Value::Float(-0.00004), kHostFloat, "-0.0000"},
      {Value::String(std::string("a\0b", 3)), kHostString, std::string("a\0b", 3)},
      {Value::List({Value::Integer(1), Value::String("a"), Value::Float(2.5)}), kHostList,
       "[1, \"a\", 2.5000]"},
      {Value::List({Value(), Value::List({})}), kHostList, "[<Void>, []]"},
  };
  EmbeddedHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value.kind(), c.kind);
    EXPECT_EQ(host.KindOf(c.value.record()), c.kind);
    EXPECT_EQ(c.value.Text(), c.text);
    ASSERT_EQ(host.TextLengthOf(c.value.record()), static_cast<int32_t>(c.text.size()));
    std::vector<char> buffer(c.text.size() + 2, 'x');
    host.TextOf(c.value.record(), buffer.data(), static_cast<int32_t>(c.text.size()));
    EXPECT_EQ(std::string(buffer.data(), c.text.size()), c.text);
    EXPECT_EQ(buffer[c.text.size()], '\0');
  }
  EXPECT_EQ(host.NewInstance().Text(), "<Object Tarnwick>");
}

TEST(EmbeddedHostTest, TextOfWritesNoMoreThanAsked) {
  EmbeddedHost host;
  Value value = Value::String("abcdef");
  char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  host.TextOf(value.record(), buffer, 3);
  EXPECT_EQ(std::string(buffer), "abc");
  EXPECT_EQ(buffer[4], 'x');
}

TEST(EmbeddedHostTest, NumbersFromServices) {
  EmbeddedHost host;
  EXPECT_EQ(host.IntegerOf(Value::Integer(7).record()), 7);
  EXPECT_EQ(host.IntegerOf(Value::Float(1e300).record()), INT32_MAX);
  EXPECT_EQ(host.IntegerOf(Value::String("5").record()), 0);
  EXPECT_DOUBLE_EQ(host.RealOf(Value::Float(2.5).record()), 2.5);
  EXPECT_DOUBLE_EQ(host.RealOf(Value::Integer(-3).record()), -3.0);
  HostValue made = host.NewInteger(9);
  EXPECT_EQ(host.KindOf(made), kHostInteger);
  host.Release(made);
  made = host.NewString("ab\0c", 4);
  EXPECT_EQ(host.TextLengthOf(made), 4);
  host.Release(made);
}

TEST(EmbeddedHostTest, ReferencesAreCounted) {
  EmbeddedHost host;
  Value a = Value::String("shared");
  HostValue record = a.record();
  host.AddRef(record);
  {
    Value b = a;             // copy: one more
    Value c = std::move(b);  // move: no change
    EXPECT_EQ(c.record(), record);
  }
  Value adopted = Value::Adopt(record);  // takes over the AddRef
  a = Value();
  EXPECT_EQ(adopted.AsString(), "shared");
  HostValue released = adopted.Release();
  EXPECT_TRUE(adopted.IsVoid());
  host.Release(released);  // the last reference: freed (checked by the leak sanitizer)
}

TEST(EmbeddedHostTest, GlobalsByCaseInsensitiveName) {
  EmbeddedHost host;
  EXPECT_TRUE(host.Global("never").IsVoid());
  HostValue fresh = host.GlobalValue(host.SymbolOf("never"));
  EXPECT_EQ(host.KindOf(fresh), kHostVoid);  // a void value, still a reference to release
  host.Release(fresh);

  host.SetGlobal("gDBErrorFlag", Value::Integer(-12));
  EXPECT_EQ(host.SymbolOf("GDBERRORFLAG"), host.SymbolOf("gdberrorflag"));
  EXPECT_EQ(host.Global("gdberrorflag").AsInteger(), -12);
  EXPECT_EQ(host.GlobalText("gDBErrorFlag"), "-12");
  host.SetGlobal("f", Value::Float(2.5));
  EXPECT_EQ(host.GlobalText("f"), "2.5");
  host.SetGlobal("l", Value::List({Value::Integer(1)}));
  EXPECT_EQ(host.GlobalText("l"), "");

  // SetGlobal through the services takes its own reference.
  HostValue text = host.NewString("x", 1);
  host.SetGlobal(host.SymbolOf("s"), text);
  host.Release(text);
  EXPECT_EQ(host.Global("S").AsString(), "x");
}

TEST(EmbeddedHostTest, EngineGlobalsGoThroughTheCurrentInstance) {
  EmbeddedHost host;
  SetCurrentScriptObject(host.instance());
  WriteHostGlobal("gDBErrorFlag", "-7");
  Value flag = host.Global("gDBErrorFlag");
  EXPECT_EQ(flag.kind(), kHostString);
  EXPECT_EQ(flag.AsString(), "-7");
  host.SetGlobal("n", Value::Integer(-12));
  HostText text;
  ReadHostGlobal("n", &text);
  EXPECT_EQ(std::string(text.data()), "-12");
}

// The engine reaches its fixed globals through symbols kept per instance: the names are the
// ones scripts use, and two hosts (with their own symbol numbers) each get their own globals.
TEST(EmbeddedHostTest, EngineGlobalsByKeptSymbols) {
  EmbeddedHost first;
  EmbeddedHost second;
  second.SymbolOf("shifts every later symbol number");
  for (EmbeddedHost* host : {&first, &second}) {
    SetCurrentScriptObject(host->instance());
    WriteHostGlobal(EngineGlobal::kErrorFlag, host == &first ? "-1" : "-2", 2);
    host->SetGlobal("GDBWORLDSORT", Value::Integer(5));
  }
  for (EmbeddedHost* host : {&first, &second}) {
    SetCurrentScriptObject(host->instance());
    EXPECT_EQ(host->GlobalText(kErrorFlagGlobal), host == &first ? "-1" : "-2");
    HostText text;
    ReadHostGlobal(EngineGlobal::kWorldSort, &text);
    EXPECT_EQ(std::string(text.data()), "5");
    EXPECT_EQ(HostGlobalLength(EngineGlobal::kSortOrder), 0);
  }
  SetCurrentScriptObject(nullptr);
}

TEST(EmbeddedHostTest, SymbolsNeverGivenOutHoldNothing) {
  EmbeddedHost host;
  const HostSymbol known = host.SymbolOf("Known");
  HostValue text = host.NewString("x", 1);
  host.SetGlobal(known + 1000000, text);
  host.SetGlobal(-5, text);
  host.SetGlobal(host.SymbolOf("KNOWN"), text);
  host.Release(text);
  HostValue far = host.GlobalValue(known + 1000000);
  EXPECT_EQ(host.KindOf(far), kHostVoid);
  host.Release(far);
  EXPECT_EQ(host.GlobalText("known"), "x");
}

// A value held only by its owner changes in place; a shared one is left as it is for its other
// holders. Freed records come back as fresh values of their new kind.
TEST(EmbeddedHostTest, AssignStringNeverChangesASharedValue) {
  Value only = Value::String("first");
  only.AssignString(std::string(100, 'x'));
  EXPECT_EQ(only.AsString(), std::string(100, 'x'));
  Value shared = only;
  only.AssignString("second");
  EXPECT_EQ(only.AsString(), "second");
  EXPECT_EQ(shared.AsString(), std::string(100, 'x'));
  Value number = Value::Integer(7);
  Value alias = number;
  number.AssignString("text");
  EXPECT_EQ(number.AsString(), "text");
  EXPECT_EQ(alias.AsInteger(), 7);
  std::string out = "old text";
  Value::List({Value::Integer(1), Value::String("b")}).TextInto(&out);
  EXPECT_EQ(out, "[1, \"b\"]");
  Value().TextInto(&out);
  EXPECT_EQ(out, "");
  for (int i = 0; i < 100; ++i) {
    Value list = Value::List({Value::String("in a list"), Value::Float(0.5)});
    Value integer = Value::Integer(i);
    EXPECT_EQ(integer.Text(), std::to_string(i));
    EXPECT_EQ(Value::String("").kind(), kHostString);
    EXPECT_EQ(list.AsList().size(), 2u);
  }
}

TEST(EmbeddedHostTest, InstanceMethods) {
  EmbeddedHost host;
  Value object = host.NewInstance();
  ASSERT_EQ(object.kind(), kHostObject);
  ASSERT_NE(object.AsObject(), nullptr);
  EXPECT_EQ(host.GetValue(object).AsInteger(), 0);  // "new" stores the integer 0
  host.SetValue(object, Value::String("kept"));
  EXPECT_EQ(host.GetValue(object).AsString(), "kept");
  host.Forget(object);
  EXPECT_TRUE(host.GetValue(object).IsVoid());
  EXPECT_TRUE(host.GetValue(Value::Integer(1)).IsVoid());  // not an object: nothing happens
}

TEST(EmbeddedHostTest, ObjectsStoredInThemselvesAreFreedWithTheHost) {
  EmbeddedHost host;
  Value a = host.NewInstance();
  Value b = host.NewInstance();
  host.SetValue(a, b);
  host.SetValue(b, a);
  Value c = host.NewInstance();
  host.SetValue(c, Value::List({c}));
  host.SetGlobal("keep", a);
  // Nothing to assert: the leak sanitizer fails the run if the cycles survive the host.
}

TEST(EmbeddedHostTest, TarnwickCalls) {
  EmbeddedHost host;
  EXPECT_EQ(host.Call({}), kVersionText);
  EXPECT_EQ(host.Call({"0"}), kVersionText);
  // Arguments of any kind reach the engine in their text form.
  Value result = host.CallTarnwick({Value::Integer(0)});
  EXPECT_EQ(result.kind(), kHostString);
  EXPECT_EQ(result.AsString(), kVersionText);
}

TEST(EmbeddedHostTest, HostStopsTheEngineWhenItGoesAway) {
  testing::TempDir dir;
  auto host = std::make_unique<EmbeddedHost>();
  EXPECT_EQ(host->Call({"1"}), "0");
  EXPECT_FALSE(host->GlobalText("gDBGlobalPtr1030").empty());
  host.reset();  // stops the engine: the sanitizer build checks that nothing leaks
  EXPECT_EQ(CurrentScriptObject(), nullptr);
}

}  // namespace
}  // namespace tarnwick
