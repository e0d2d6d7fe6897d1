// The host side of the plug-in: finding and loading the library, learning the class and its
// message table, reporting a library that cannot serve, and a whole load-use-unload cycle
// (the leak sanitizer checks that it leaves nothing behind).
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "embedding/embedded_host.h"
#include "embedding/plugin_client.h"
#include "embedding/plugin_host_services.h"
#include "embedding/plugin_loader.h"
#include "test_support.h"

namespace tarnwick {
namespace {

const char kLibrary[] = TARNWICK_PLUGIN_LIBRARY;

bool LibraryIsLoaded() {
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// Sets an environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (hadOld_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool hadOld_ = false;
  std::string old_;
};

TEST(PluginHostTest, LoadUseUnload) {
  testing::TempDir dir;
  ASSERT_FALSE(LibraryIsLoaded());
  std::string error;
  std::unique_ptr<EmbeddedHost> host = EmbeddedHost::Load(kLibrary, &error);
  ASSERT_NE(host, nullptr) << error;
  EXPECT_TRUE(LibraryIsLoaded());
  EXPECT_EQ(host->instance(), nullptr);  // the library's instance is not this program's

  // The vocabulary comes from the registered message table.
  const MessageTable& table = host->messageTable();
  EXPECT_EQ(table.xtraName, "Tarnwick");
  ASSERT_NE(table.FirstGlobal(), nullptr);
  EXPECT_EQ(table.FirstGlobal()->name, "Tarnwick");
  EXPECT_EQ(table.FirstGlobal()->selector, 4);

  EXPECT_EQ(host->Call({"0"}), "2.0.5P-WIN/DIR5");
  EXPECT_EQ(host->Call({"1"}), "0");
  EXPECT_EQ(host->GlobalText("gDBErrorFlag"), "0");
  EXPECT_EQ(host->GlobalText("gDBROFileTable"), std::string(255, '0'));
  Value a = host->NewInstance();
  Value b = host->NewInstance();
  EXPECT_EQ(host->GetValue(a).AsInteger(), 0);
  host->SetValue(a, b);
  host->SetValue(b, a);  // a cycle the host breaks when it goes away
  EXPECT_EQ(host->GetValue(a).AsObject(), b.AsObject());
  host->SetGlobal("keep", a);
  a = Value();
  b = Value();
  host.reset();  // stops the engine, frees the objects, unloads the library
  EXPECT_FALSE(LibraryIsLoaded());
}

// Two hosts over the one library, each with its engine started.
void StartTwoHosts(std::unique_ptr<EmbeddedHost>* first, std::unique_ptr<EmbeddedHost>* second) {
  std::string error;
  *first = EmbeddedHost::Load(kLibrary, &error);
  ASSERT_NE(*first, nullptr) << error;
  *second = EmbeddedHost::Load(kLibrary, &error);
  ASSERT_NE(*second, nullptr) << error;
  ASSERT_EQ((*first)->Call({"1"}), "0");
  ASSERT_EQ((*second)->Call({"1"}), "0");  // each host keeps its own engine state
}

TEST(PluginHostTest, HostsShareTheLibrary) {
  testing::TempDir dir;
  std::unique_ptr<EmbeddedHost> first, second;
  ASSERT_NO_FATAL_FAILURE(StartTwoHosts(&first, &second));
  EXPECT_NE(first->GlobalText("gDBGlobalPtr1030"), second->GlobalText("gDBGlobalPtr1030"));
  first.reset();
  EXPECT_TRUE(LibraryIsLoaded());
  EXPECT_EQ(second->Call({"2"}), "0");
  second.reset();
  EXPECT_FALSE(LibraryIsLoaded());
}

// The engine's address global may change between any two calls, by a script, by the engine
// itself (a command that sets a global by name) or by another host's script stopping the record
// it names: each call must follow the global as it is at that call, never as it was.
TEST(PluginHostTest, EachCallFollowsTheEngineAddressAsItIsThen) {
  testing::TempDir dir;
  std::unique_ptr<EmbeddedHost> first, second;
  ASSERT_NO_FATAL_FAILURE(StartTwoHosts(&first, &second));
  const std::string firstAddress = first->GlobalText("gDBGlobalPtr1030");
  const std::string secondAddress = second->GlobalText("gDBGlobalPtr1030");
  EXPECT_EQ(first->Call({"48", "xyz", "ab"}), "xyz");
  EXPECT_EQ(first->Call({"48", "xyz", "ab"}), "xyz");

  first->SetGlobal("gDBGlobalPtr1030", Value::String("0"));
  EXPECT_EQ(first->Call({"48", "xyz", "ab"}), "-240");
  EXPECT_EQ(first->GlobalText("gDBErrorFlag"), "-240");
  first->SetGlobal("gDBGlobalPtr1030", Value::String(firstAddress));
  EXPECT_EQ(first->Call({"48", "xyz", "ab"}), "xyz");
  // The other host's address names a live record too, and is followed like any other.
  first->SetGlobal("GDBGLOBALPTR1030", Value::String(secondAddress));
  EXPECT_EQ(first->Call({"48", "xyz", "ab"}), "xyz");
  first->SetGlobal("gDBGlobalPtr1030", Value::String(firstAddress));

  // Written by the engine inside a call, under another spelling of the name.
  EXPECT_EQ(first->Call({"202", "gdbglobalptr1030", "junk"}), "0");
  EXPECT_EQ(first->Call({"48", "xyz", "ab"}), "-240");
  EXPECT_EQ(first->Call({"202", "gDBGlobalPtr1030", firstAddress}), "0");
  EXPECT_EQ(first->Call({"48", "xyz", "ab"}), "xyz");

  // The other host's script stops the record that this host's global still names.
  second->SetGlobal("gDBGlobalPtr1030", Value::String(firstAddress));
  EXPECT_EQ(second->Call({"2"}), "0");
  EXPECT_EQ(first->Call({"48", "xyz", "ab"}), "-240");
  second->SetGlobal("gDBGlobalPtr1030", Value::String(secondAddress));
  EXPECT_EQ(second->Call({"48", "xyz", "ab"}), "xyz");
  first.reset();
  EXPECT_EQ(second->Call({"2"}), "0");
  second.reset();
  EXPECT_FALSE(LibraryIsLoaded());
}

TEST(PluginHostTest, LibrariesThatCannotBeLoaded) {
  std::string error;
  EXPECT_EQ(EmbeddedHost::Load("/nonexistent/libtarnwick_xtra.so", &error), nullptr);
  EXPECT_NE(error.find("cannot load the engine plug-in '/nonexistent/libtarnwick_xtra.so'"),
            std::string::npos)
      << error;

  // A shared library without the entry points: the C library itself.
  Dl_info info;
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&std::abort), &info), 0);
  error.clear();
  EXPECT_EQ(EmbeddedHost::Load(info.dli_fname, &error), nullptr);
  EXPECT_NE(error.find("is not an engine plug-in (missing DllGetClassForm, DllGetInterface, "
                       "DllGetClassInfo, DllCanUnloadNow, DllGetClassObject)"),
            std::string::npos)
      << error;
}

// Stand-ins for a library that answers failure codes: the linked-in engine's entry points
// with one of them replaced.
TwResult FailingClassInfo(TwAllocator*, TwClassInfo** table) {
  *table = nullptr;
  return TW_E_OUT_OF_MEMORY;
}

TwResult EmptyClassInfo(TwAllocator* allocator, TwClassInfo** table) {
  *table = static_cast<TwClassInfo*>(allocator->ops->Alloc(allocator, sizeof(TwClassInfo)));
  return TW_OK;
}

TwResult UnknownClassForm(const TwGuid*, uint32_t*, TwCreateInstanceFn*, TwDestroyInstanceFn*) {
  return TW_E_UNKNOWN_CLASS;
}

// A registration interface that stores a table without an xtra name.
TwResult RegisterBrokenTable(TwRegistration*, TwRegistryCache* cache, TwDict* dict) {
  TwDict* entry = nullptr;
  TwResult code =
      cache->ops->AddRegistryEntry(cache, dict, &TW_CLSID_TARNWICK, &TW_IID_SCRIPTING, &entry);
  if (code != TW_OK) return code;
  return entry->ops->Put(entry, TW_DICT_TYPE_MESSAGE_TABLE, "*Tarnwick *\n", 0, "msgTable");
}

TwResult RegisterNothing(TwRegistration*, TwRegistryCache*, TwDict*) {
  return TW_OK;
}

TwResult RefuseRegistration(TwRegistration*, TwRegistryCache*, TwDict*) {
  return static_cast<TwResult>(0x80040123u);
}

TwResult (*fakeRegister)(TwRegistration*, TwRegistryCache*, TwDict*) = nullptr;

TwResult GetFakeRegistration(TwObject* outer, const TwGuid* classId, const TwGuid* iid,
                             void** out) {
  static const TwRegistrationOps ops = {
      [](TwRegistration*, const TwGuid*, void**) -> TwResult { return TW_E_NO_INTERFACE; },
      [](TwRegistration*) -> uint32_t { return 1; }, [](TwRegistration*) -> uint32_t { return 0; },
      [](TwRegistration* self, TwRegistryCache* cache, TwDict* dict) -> TwResult {
        return fakeRegister(self, cache, dict);
      }};
  static TwRegistration registration = {&ops};
  if (std::memcmp(iid, &TW_IID_REGISTRATION, sizeof(TwGuid)) == 0) {
    *out = &registration;
    return TW_OK;
  }
  return InProcessPluginModule().getInterface(outer, classId, iid, out);
}

TEST(PluginHostTest, LibrariesThatAnswerFailures) {
  struct Case {
    const char* what;
    TwGetClassInfoFn getClassInfo;
    TwGetClassFormFn getClassForm;
    TwResult (*registerOp)(TwRegistration*, TwRegistryCache*, TwDict*);
    const char* expected;
  };
  const Case cases[] = {
      {"class information", FailingClassInfo, nullptr, nullptr,
       "the linked-in engine answered 0x80040002 to DllGetClassInfo"},
      {"no class", EmptyClassInfo, nullptr, nullptr,
       "describes no class with a scripting and a registration interface"},
      {"class form", nullptr, UnknownClassForm, nullptr,
       "the linked-in engine answered 0x80040005 to DllGetClassForm"},
      {"registration refused", nullptr, nullptr, RefuseRegistration,
       "answered 0x80040123 to Register"},
      {"no message table", nullptr, nullptr, RegisterNothing, "registered no message table"},
      {"broken message table", nullptr, nullptr, RegisterBrokenTable, "names no xtra"},
  };
  EmbeddedHost values;
  KitHostInterfaces services(&values);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PluginModule module = InProcessPluginModule();
    if (c.getClassInfo != nullptr) module.getClassInfo = c.getClassInfo;
    if (c.getClassForm != nullptr) module.getClassForm = c.getClassForm;
    if (c.registerOp != nullptr) {
      fakeRegister = c.registerOp;
      module.getInterface = GetFakeRegistration;
    }
    std::string error;
    EXPECT_EQ(PluginClient::Bind(module, services.callback(), &error), nullptr);
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

TEST(PluginHostTest, WhereTheLibraryIsLookedFor) {
  {
    ScopedVariable variable(kPluginPathVariable, "/from/the/environment.so");
    EXPECT_EQ(PluginPath("/given.so"), "/given.so");
    EXPECT_EQ(PluginPath(""), "/from/the/environment.so");
  }
  ScopedVariable variable(kPluginPathVariable, nullptr);
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::string program(self);
  EXPECT_EQ(PluginPath(""), program.substr(0, program.rfind('/') + 1) + "libtarnwick_xtra.so");
}

TEST(PluginHostTest, InstalledPlacesAreTriedBesideThenFromTheLibraryThenFromThePrograms) {
  std::vector<std::string> candidates = PluginCandidates("/opt/tw/lib/");
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0], "/opt/tw/lib/libtarnwick_xtra.so");
  EXPECT_EQ(candidates[1].rfind("/opt/tw/lib/", 0), 0u) << candidates[1];
  EXPECT_NE(candidates[1].find("tarnwick/libtarnwick_xtra.so"), std::string::npos);
  EXPECT_NE(candidates[2].find("../"), std::string::npos) << candidates[2];
  // An unknown folder never turns into a name relative to the current directory.
  for (const std::string& candidate : PluginCandidates(""))
    EXPECT_EQ(candidate[0], '/') << candidate;
}

// The tarnwick program finds the library next to itself, or where it is told.
class PluginProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* program = std::getenv("TARNWICK_BIN");
    if (program == nullptr || *program == 0) GTEST_SKIP() << "TARNWICK_BIN is not set";
    program_ = program;
  }

  // Exit status; standard error goes to *err.
  int Run(const std::string& command, std::string* err) {
    int raw = std::system((command + " >stdout.txt 2>stderr.txt").c_str());
    *err = testing::ReadFileBytes("stderr.txt");
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  testing::TempDir dir_;
  std::string program_;
};

TEST_F(PluginProgramTest, ReportsALibraryItCannotLoad) {
  ScopedVariable variable(kPluginPathVariable, nullptr);
  std::string err;
  EXPECT_EQ(Run("'" + program_ + "' --plugin /nonexistent/x.so -e 'put 1'", &err), 1);
  EXPECT_NE(err.find("tarnwick: cannot load the engine plug-in '/nonexistent/x.so'"),
            std::string::npos)
      << err;
  EXPECT_EQ(testing::ReadFileBytes("stdout.txt"), "");
  EXPECT_EQ(Run("TARNWICK_PLUGIN=/nonexistent/y.so '" + program_ + "' -e 'put 1'", &err), 1);
  EXPECT_NE(err.find("'/nonexistent/y.so'"), std::string::npos) << err;

  // A copy of the program without the library beside it.
  testing::WriteFileBytes("tarnwick", testing::ReadFileBytes(program_));
  ASSERT_EQ(chmod("tarnwick", 0755), 0);
  EXPECT_EQ(Run("./tarnwick -e 'put 1'", &err), 1);
  EXPECT_NE(err.find("'" + dir_.path() + "/libtarnwick_xtra.so'"), std::string::npos) << err;
}

TEST_F(PluginProgramTest, LoadsTheLibraryItIsTold) {
  testing::WriteFileBytes("tarnwick", testing::ReadFileBytes(program_));
  ASSERT_EQ(chmod("tarnwick", 0755), 0);
  std::string err;
  EXPECT_EQ(Run(std::string("./tarnwick --plugin ") + kLibrary + " -e 'put Tarnwick(0)'", &err), 0)
      << err;
  EXPECT_EQ(testing::ReadFileBytes("stdout.txt"), "-- \"2.0.5P-WIN/DIR5\"\n");
  EXPECT_EQ(
      Run(std::string("TARNWICK_PLUGIN=") + kLibrary + " ./tarnwick -e 'put Tarnwick(0)'", &err), 0)
      << err;
  EXPECT_EQ(testing::ReadFileBytes("stdout.txt"), "-- \"2.0.5P-WIN/DIR5\"\n");
}

}  // namespace
}  // namespace tarnwick
