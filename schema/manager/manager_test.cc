#include "schema/manager/manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "evaluator/values/value.h"
#include "evaluator/variable/container.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "schema/test_util.h"

namespace dravo::manager {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Builds a schema from YAML text. A bad text is recorded with ADD_FAILURE, since the fatal
// assertions of gtest need a function that returns void; the caller then gets nullptr if the
// conversion failed.
std::shared_ptr<schema::Schema> SchemaOf(std::string_view yaml) {
  sorbel::Schema s;
  Status st = s.Load(yaml);
  if (!st.ok()) ADD_FAILURE() << st.ToString();
  auto r = schema::NewFromSORBEL(*log::GlobalLogger(), s, false);
  if (!r.ok()) ADD_FAILURE() << r.status().ToString();
  return r.ok() ? *r : nullptr;
}

constexpr std::string_view kShop = R"(schema:
- db: shop
  tables:
  - table: orders
    collection: orders
    pipeline: []
    columns:
    - Name: _id
      DravoType: int
      SqlName: _id
      SqlType: int
)";

// Differs from kShop by the table items alone, so a lookup of that table tells which of the two
// schemas is installed.
constexpr std::string_view kShopWithItems = R"(schema:
- db: shop
  tables:
  - table: orders
    collection: orders
    pipeline: []
    columns:
    - Name: _id
      DravoType: int
      SqlName: _id
      SqlType: int
  - table: items
    collection: items
    pipeline: []
    columns:
    - Name: _id
      DravoType: int
      SqlName: _id
      SqlType: int
)";

// A configuration whose mode and interval the test sets.
class TestConfig final : public Config {
 public:
  // The file schema may stay null for modes that do not read it.
  explicit TestConfig(std::string mode, SchemaPtr file = nullptr)
      : mode_(std::move(mode)), file_(std::move(file)) {}
  SchemaPtr FileBasedSchema() const override { return file_; }
  std::string Mode() const override { return mode_; }
  std::chrono::nanoseconds RefreshInterval() const override {
    return std::chrono::seconds(interval_.load());
  }
  std::shared_ptr<sample::Config> SampleConfig() const override { return nullptr; }
  std::string SchemaName() const override { return "defaultSchema"; }
  // Refresh interval in whole seconds. It is atomic because a test changes it while the manager's
  // own threads read it.
  std::atomic<int64_t> interval_{0};

 private:
  std::string mode_;
  SchemaPtr file_;
};

// Hands out the schemas it is given, one per call (the last one again when only one
// is left); a gate can hold a call until the test opens it.
class TestSampler final : public Sampler {
 public:
  // Call numbers start at 1 and count failing calls too, so tests can wait for a retry through
  // Calls(). A failing call returns before it takes a schema from the queue. Unless a failure is
  // set, at least one schema must have been pushed, since back() needs a non-empty vector.
  Result<std::shared_ptr<schema::Schema>> Sample(const ContextPtr&) override {
    std::unique_lock l(mu_);
    int call = ++calls_;
    if (!fail_.ok()) return fail_;
    // Each call takes its schema when it begins.
    auto s = next_.size() > 1 ? next_.front() : next_.back();
    // The last schema stays in the queue, so a test that pushes one schema can be sampled any
    // number of times.
    if (next_.size() > 1) next_.erase(next_.begin());
    // Waiting gives up the mutex, so later calls can run to their end while this one is held. The
    // predicate also covers a Release that came before the wait.
    if (call == hold_call_) cv_.wait(l, [this] { return released_; });
    // The copy gives each caller an object of its own even when the last queued schema is handed
    // out repeatedly.
    return s->DeepCopy();
  }
  void Push(std::shared_ptr<schema::Schema> s) {
    std::lock_guard l(mu_);
    next_.push_back(std::move(s));
  }
  // Selects the call to hold by its number, counted from 1; the initial 0 matches no call. It has
  // to be set before that call begins.
  void HoldCall(int n) {
    std::lock_guard l(mu_);
    hold_call_ = n;
  }
  // Opens the gate for good: released_ is not reset, so calling this twice does no harm.
  void Release() {
    {
      std::lock_guard l(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }
  int Calls() {
    std::lock_guard l(mu_);
    return calls_;
  }
  // Makes the following calls fail with st; an OK status turns the failure off again.
  void Fail(Status st) {
    std::lock_guard l(mu_);
    fail_ = std::move(st);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<schema::Schema>> next_;
  int calls_ = 0;
  int hold_call_ = 0;
  bool released_ = false;
  Status fail_;
};

// Keeps one stored schema in memory, whatever name is asked for. Tests preset or clear stored to
// steer what a read finds.
class TestPersistor final : public Persistor {
 public:
  Result<sorbel::Schema> FindSchemaByName(const ContextPtr&, const std::string& name) override {
    std::lock_guard l(mu_);
    ++finds;
    if (!stored.has_value()) return NewError("no schema found for name \"" + name + "\"");
    return *stored;
  }
  Result<primitive::ObjectID> InsertSchema(const ContextPtr&, const sorbel::Schema& s) override {
    std::lock_guard l(mu_);
    // A refused insert leaves both the counter and the stored schema as they were.
    if (!insert_error.ok()) return insert_error;
    ++inserts;
    stored = s;
    return primitive::NewObjectID();
  }
  Status UpsertName(const ContextPtr&, const std::string& name,
                    const primitive::ObjectID&) override {
    std::lock_guard l(mu_);
    // The name is appended even when it repeats, so the list shows how often a name was written.
    names.push_back(name);
    return Status::OK();
  }
  std::mutex mu_;
  std::optional<sorbel::Schema> stored;
  int finds = 0;
  int inserts = 0;
  std::vector<std::string> names;
  Status insert_error;
};

// Records the commands data definition sends; `fail` names a command word that fails.
class TestUserSession final : public UserSession {
 public:
  Status DropCollection(const ContextPtr&, const std::string& db,
                        const std::string& collection) override {
    // Commands are recorded before the failure check, here and in the other methods, so sent also
    // lists those that were refused.
    sent.push_back("drop " + db + "." + collection);
    return fail == "drop" ? NewError("drop refused") : Status::OK();
  }
  Status DropDatabase(const ContextPtr&, const std::string& db) override {
    sent.push_back("dropDatabase " + db);
    return fail == "dropDatabase" ? NewError("dropDatabase refused") : Status::OK();
  }
  Result<primitive::D> Run(const ContextPtr&, const std::string& db,
                           const primitive::D& command) override {
    // The first key of a command is its word: a document starting with create, run on database
    // fresh, is recorded as "create fresh".
    std::string word = command.empty() ? "" : command.front().Key;
    sent.push_back(word + " " + db);
    if (word == fail) return NewError(word + " refused");
    return primitive::D{{"ok", 1.0}};
  }
  std::vector<std::string> sent;
  std::string fail;
};

// Short poll and retry times let several rounds pass well within the limit of Eventually.
ManagerOptions FastOptions() {
  ManagerOptions o;
  o.intervalPoll = std::chrono::milliseconds(20);
  o.initRetry = std::chrono::milliseconds(20);
  return o;
}

// Waits (bounded) until `cond` holds; the bound only keeps a broken build from hanging.
template <typename F>
bool Eventually(F cond, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  // The steady clock keeps the limit independent of changes to the system time.
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look after the deadline, for a condition that came true during the final sleep.
  return cond();
}

struct Fixture {
  explicit Fixture(std::string mode, ManagerOptions options = FastOptions(),
                   SchemaPtr file = nullptr)
      : cfg(std::make_shared<TestConfig>(mode, std::move(file))),
        sampler(std::make_shared<TestSampler>()),
        persistor(std::make_shared<TestPersistor>()),
        m(cfg, log::GlobalLogger().operator*(), sampler, persistor, options) {}
  std::shared_ptr<TestConfig> cfg;
  std::shared_ptr<TestSampler> sampler;
  std::shared_ptr<TestPersistor> persistor;
  // Declared last: its initializer uses the members above, and it is destroyed before they are
  // released.
  Manager m;
};

// The cases fix the precedence: write mode beats a stored mode, a stored mode beats a path, and a
// path beats the default. For example, stored mode "auto" with path "x.sorbel" gives "auto", but
// "write" once write_mode is set.
TEST(ManagerConfig, ModeDerivation) {
  struct Case {
    bool write_mode;
    std::string stored_mode;
    std::string path;
    std::string want;
  } cases[] = {
      {true, "auto", "x.sorbel", "write"}, {false, "auto", "x.sorbel", "auto"},
      {false, "custom", "", "custom"},     {false, "", "x.sorbel", "file"},
      {false, "", "", "standalone"},
  };
  for (const Case& c : cases) {
    config::Schema s;
    s.write_mode = c.write_mode;
    s.stored.mode = c.stored_mode;
    s.path = c.path;
    EXPECT_EQ(NewDravosqldConfig(s, nullptr, nullptr)->Mode(), c.want) << c.want;
  }
  config::Schema bad;
  // An unknown stored mode must throw rather than fall back to a default.
  bad.stored.mode = "sometimes";
  EXPECT_THROW(NewDravosqldConfig(bad, nullptr, nullptr)->Mode(), InternalFault);
}

// The same configuration object first reports 0 and then 60 seconds, which shows that the variable
// is read at the call and not copied when the object is built.
TEST(ManagerConfig, RefreshIntervalComesFromTheGlobalVariable) {
  variable::Initialize();
  auto vars = variable::NewGlobalContainer(nullptr);
  auto cfg = NewDravosqldConfig(config::Schema{}, vars, nullptr);
  EXPECT_EQ(cfg->RefreshInterval(), std::chrono::seconds(0));
  vars->SetSystemVariable("sample_refresh_interval_secs",
                          values::NewSQLInt64(values::VariableSQLValueKind, 60));
  EXPECT_EQ(cfg->RefreshInterval(), std::chrono::seconds(60));
}

TEST(Manager, BeforeStartThereIsNoSchema) {
  Fixture f("standalone");
  EXPECT_EQ(f.m.Schema(Context::Background()), nullptr);
  EXPECT_FALSE(f.m.HasSchema());
  EXPECT_EQ(f.m.Resample(Context::Background()).status().ToString(),
            "cannot resample before schema is initialized");
}

// The fixture offers a file schema, sampled schemas and a stored one together, so each mode finds
// its source. In the modes that allow resampling, the first load takes kShop and Resample takes
// kShopWithItems.
TEST(Manager, ResampleInEachMode) {
  struct Case {
    std::string mode;
    std::string error;  // empty: succeeds
  } cases[] = {
      {"auto", ""},
      {"standalone", ""},
      {"file", "cannot resample when using a file-based schema"},
      {"write", "cannot resample in write mode"},
      {"custom", "cannot resample in custom-schema mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Fixture f(c.mode, FastOptions(), SchemaOf(kShop));
    f.sampler->Push(SchemaOf(kShop));
    f.sampler->Push(SchemaOf(kShopWithItems));
    f.persistor->stored = SchemaOf(kShop)->ToSORBEL();
    f.m.Start();
    ASSERT_TRUE(Eventually([&] { return f.m.HasSchema(); }));
    Result<SchemaPtr> r = f.m.Resample(Context::Background());
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.status().ToString();
      EXPECT_NE((*r)->Database("shop")->Table("items"), nullptr);
      // Resample must return the very object that Schema serves afterwards, hence the pointer
      // comparison.
      EXPECT_EQ(f.m.Schema(Context::Background()), *r);
    } else {
      EXPECT_EQ(r.status().ToString(), c.error);
    }
  }
}

TEST(Manager, FileModeInstallsTheFileSchemaAndStops) {
  SchemaPtr file = SchemaOf(kShop);
  Fixture f("file", FastOptions(), file);
  f.m.Start();
  ASSERT_TRUE(Eventually([&] { return f.m.HasSchema(); }));
  // Pointer equality: the file schema itself is installed, not a copy.
  EXPECT_EQ(f.m.Schema(Context::Background()), file);
  EXPECT_EQ(f.sampler->Calls(), 0);
}

TEST(Manager, FirstSchemaIsRetriedUntilItArrives) {
  Fixture f("standalone");
  f.sampler->Fail(NewError("deployment down"));
  f.sampler->Push(SchemaOf(kShop));
  f.m.Start();
  // A second call shows that the first attempt failed and was retried. The check of GetLastErr
  // below relies on the first error being recorded by then.
  ASSERT_TRUE(Eventually([&] { return f.sampler->Calls() >= 2; }));
  EXPECT_FALSE(f.m.HasSchema());
  EXPECT_EQ(f.m.GetLastErr().ToString(), "error initializing schema: deployment down");
  f.sampler->Fail(Status::OK());
  EXPECT_TRUE(Eventually([&] { return f.m.HasSchema(); }));
}

// Start takes the first schema, and each Resample takes the next. The insert count therefore goes
// 1, 1, 2, and the name is written once for each insert.
TEST(Manager, AutoModeStoresOnlyAChangedSchema) {
  Fixture f("auto");
  f.sampler->Push(SchemaOf(kShop));
  f.sampler->Push(SchemaOf(kShop));
  f.sampler->Push(SchemaOf(kShopWithItems));
  f.m.Start();
  ASSERT_TRUE(Eventually([&] { return f.m.HasSchema(); }));
  ASSERT_TRUE(f.m.Resample(Context::Background()).ok());  // the same schema again
  EXPECT_EQ(f.persistor->inserts, 1);
  ASSERT_TRUE(f.m.Resample(Context::Background()).ok());  // one more table
  EXPECT_EQ(f.persistor->inserts, 2);
  EXPECT_THAT(f.persistor->names, ElementsAre("defaultSchema", "defaultSchema"));
}

// Sampling succeeds here and the insert fails, so the schema must reach the store before it may be
// served.
TEST(Manager, AutoModeInstallsNothingWhenStoringFails) {
  Fixture f("auto");
  f.sampler->Push(SchemaOf(kShop));
  f.persistor->insert_error = NewError("not writable");
  f.m.Start();
  ASSERT_TRUE(Eventually([&] { return f.sampler->Calls() >= 2; }));
  EXPECT_FALSE(f.m.HasSchema());
  EXPECT_EQ(f.m.GetLastErr().ToString(), "error initializing schema: not writable");
}

TEST(Manager, CustomModeReadsTheStoredSchemaAtEveryCall) {
  Fixture f("custom");
  f.persistor->stored = SchemaOf(kShop)->ToSORBEL();
  f.m.Start();
  ASSERT_TRUE(Eventually([&] { return f.m.HasSchema(); }));
  f.persistor->stored = SchemaOf(kShopWithItems)->ToSORBEL();
  // No Resample is needed: asking for the schema is enough to pick up the replaced one.
  SchemaPtr s = f.m.Schema(Context::Background());
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->Database("shop")->Table("items"), nullptr);
  // A failing read keeps the schema it had.
  f.persistor->stored.reset();
  EXPECT_EQ(f.m.Schema(Context::Background()), s);
  EXPECT_THAT(f.m.GetLastErr().ToString(), HasSubstr("failed to refresh custom schema: "));
}

// Call 1 is the first load. Call 2 takes the older kShop and is held, and call 3 takes
// kShopWithItems and finishes first. When call 2 is let go, it must not undo the result of call 3.
TEST(Manager, AnOlderResultNeverReplacesANewerOne) {
  Fixture f("standalone");
  f.sampler->Push(SchemaOf(kShop));
  f.sampler->Push(SchemaOf(kShop));  // the held call: older
  f.sampler->Push(SchemaOf(kShopWithItems));
  f.m.Start();
  ASSERT_TRUE(Eventually([&] { return f.m.HasSchema(); }));
  // Set after the first load has finished, so the next call, the one from the thread, is number 2.
  f.sampler->HoldCall(2);
  std::optional<Result<SchemaPtr>> older;
  std::thread t([&] { older.emplace(f.m.Resample(Context::Background())); });
  // A failed assertion below still lets the held call go and joins it.
  struct Joiner {
    TestSampler& s;
    std::thread& t;
    // Runs before the thread, the result and the fixture are destroyed, as it is declared after
    // them. Destroying a thread that is still joinable would end the process, and joining without
    // Release first would block.
    ~Joiner() {
      s.Release();
      if (t.joinable()) t.join();
    }
  } joiner{*f.sampler, t};
  // The thread must have entered the sampler before the next Resample starts; otherwise that one
  // could become call 2 and be held itself.
  ASSERT_TRUE(Eventually([&] { return f.sampler->Calls() == 2; }));
  Result<SchemaPtr> newer = f.m.Resample(Context::Background());
  ASSERT_TRUE(newer.ok());
  ASSERT_NE((*newer)->Database("shop")->Table("items"), nullptr);
  f.sampler->Release();
  t.join();
  ASSERT_TRUE(older.has_value() && older->ok());
  // The stale result is refused; its caller gets the current schema.
  EXPECT_EQ(**older, *newer);
  EXPECT_EQ(f.m.Schema(Context::Background()), *newer);
}

// The watcher reads the interval at each poll (five seconds by default; short here):
// each change takes effect at a later poll, and changing the interval fires no timer.
// The test waits for the loop to begin each wait, however long a loaded machine takes.
TEST(Manager, RefreshIntervalChangesTakeEffectAtThePoll) {
  ManagerOptions o;
  o.initRetry = std::chrono::milliseconds(20);
  o.intervalPoll = std::chrono::milliseconds(20);
  Fixture f("standalone", o);
  f.sampler->Push(SchemaOf(kShop));
  f.m.Start();
  // Each change is made as soon as the loop waits, before the watcher may have polled
  // (at the first change, before either task may have run): the loop may read a change
  // before the watcher sees it, and a change back must still reach it.
  f.cfg->interval_ = 60;
  // Waits for the loop to take up 60 seconds before the next change, so that no step of the
  // sequence 60, 0, 60, 0 is skipped.
  ASSERT_TRUE(f.m.AwaitLoopInterval(std::chrono::seconds(60)));
  f.cfg->interval_ = 0;
  ASSERT_TRUE(f.m.AwaitLoopInterval(std::chrono::seconds(0)));
  f.cfg->interval_ = 60;
  ASSERT_TRUE(f.m.AwaitLoopInterval(std::chrono::seconds(60)));
  f.cfg->interval_ = 0;
  ASSERT_TRUE(f.m.AwaitLoopInterval(std::chrono::seconds(0)));
  // Only the first sampling ran: no timer fired meanwhile.
  EXPECT_EQ(f.sampler->Calls(), 1);
  // Once the loop has ended, nothing is awaited in vain.
  f.m.Close();
  EXPECT_FALSE(f.m.AwaitLoopInterval(std::chrono::seconds(1)));
}

// The first load installs kShop, and a refresh one second later brings the table items. That
// schema stays last in the queue, so further refreshes keep the table.
TEST(Manager, RefreshReplacesTheSchemaAtTheInterval) {
  Fixture f("standalone");
  f.cfg->interval_ = 1;
  f.sampler->Push(SchemaOf(kShop));
  f.sampler->Push(SchemaOf(kShopWithItems));
  f.m.Start();
  EXPECT_TRUE(Eventually([&] {
    SchemaPtr s = f.m.Schema(Context::Background());
    return s && s->Database("shop")->Table("items") != nullptr;
  }));
}

TEST(Manager, DataDefinitionOutsideWriteModeIsRefused) {
  Fixture f("standalone");
  TestUserSession session;
  auto ctx = Context::Background();
  EXPECT_EQ(f.m.CreateDatabase(ctx, "x").status().ToString(),
            "create database only allowed in write mode");
  EXPECT_EQ(f.m.DropDatabase(ctx, "x", session).status().ToString(),
            "drop database only allowed in write mode");
  EXPECT_EQ(f.m.DropTable(ctx, "x", "t", session).status().ToString(),
            "drop table only allowed in write mode");
  auto t = SchemaOf(kShop)->Database("shop")->Table("orders");
  EXPECT_EQ(f.m.CreateTable(ctx, "x", *t, session).status.ToString(),
            "create table only allowed in write mode");
  // The refusal must come before any command is sent.
  EXPECT_TRUE(session.sent.empty());
}

// Starts each test with a manager in write mode that serves shop.orders. gtest builds a new
// fixture object for every test, so changes made by one do not reach the next.
class WriteMode : public ::testing::Test {
 protected:
  void SetUp() override {
    f_.sampler->Push(SchemaOf(kShop));
    f_.m.Start();
    ASSERT_TRUE(Eventually([&] { return f_.m.HasSchema(); }));
  }
  // Gives 0 for a status that carries no MySQL error, so a plain error cannot match an expected
  // code.
  int Code(const Status& st) {
    const auto* e = st.As<mysqlerrors::MySQLError>();
    return e == nullptr ? 0 : static_cast<int>(e->Code());
  }
  // Builds a table with the single column a, using the same name on the SQL side and for the
  // collection.
  std::shared_ptr<schema::Table> Table(std::string name, schema::Indexes indexes = {}) {
    auto r = schema::NewTable(*log::GlobalLogger(), name, name, {},
                              {schema::NewColumn("a", "int", "a", "int", true, option::String())},
                              std::move(indexes), option::String(), false);
    EXPECT_TRUE(r.ok());
    return *r;
  }
  Fixture f_{"write"};
  TestUserSession session_;
  ContextPtr ctx_ = Context::Background();
};

// An unknown database gives 1049, dropping an unknown table 1051 and creating an existing table
// 1050. The two whole-database operations are checked by their text instead.
TEST_F(WriteMode, UnknownNamesSendNothing) {
  EXPECT_EQ(Code(f_.m.DropTable(ctx_, "nope", "orders", session_).status()), 1049);
  EXPECT_EQ(Code(f_.m.DropTable(ctx_, "shop", "nope", session_).status()), 1051);
  EXPECT_EQ(Code(f_.m.CreateTable(ctx_, "nope", *Table("t"), session_).status), 1049);
  EXPECT_EQ(Code(f_.m.CreateTable(ctx_, "shop", *Table("orders"), session_).status), 1050);
  EXPECT_EQ(f_.m.DropDatabase(ctx_, "nope", session_).status().ToString(),
            "database 'nope' cannot be dropped as it does not exist");
  EXPECT_EQ(f_.m.CreateDatabase(ctx_, "shop").status().ToString(),
            "database \"shop\" already exists in schema");
  EXPECT_TRUE(session_.sent.empty());
}

TEST_F(WriteMode, ChangesReachTheDatabaseAndTheSchema) {
  // Taken before the changes, to show at the end that they work on a new schema and leave this one
  // alone.
  SchemaPtr before = f_.m.Schema(ctx_);
  ASSERT_TRUE(f_.m.CreateDatabase(ctx_, "fresh").ok());
  EXPECT_TRUE(session_.sent.empty());  // no command for an empty database
  DDLResult r = f_.m.CreateTable(ctx_, "fresh", *Table("t"), session_);
  ASSERT_TRUE(r.status.ok()) << r.status.ToString();
  EXPECT_NE(r.schema->Database("fresh")->Table("t"), nullptr);
  ASSERT_TRUE(f_.m.DropTable(ctx_, "shop", "orders", session_).ok());
  ASSERT_TRUE(f_.m.DropDatabase(ctx_, "fresh", session_).ok());
  // Creating the database adds no entry; the three later changes appear in the order they were
  // made.
  EXPECT_THAT(session_.sent, ElementsAre("create fresh", "drop shop.orders", "dropDatabase fresh"));
  SchemaPtr after = f_.m.Schema(ctx_);
  EXPECT_EQ(after->Database("fresh"), nullptr);
  EXPECT_EQ(after->Database("shop")->Table("orders"), nullptr);
  // Snapshots handed out earlier do not change.
  EXPECT_NE(before->Database("shop")->Table("orders"), nullptr);
}

// The command has to succeed before the schema changes: a refused drop keeps orders, and a refused
// create adds no t.
TEST_F(WriteMode, RefusedCommandsLeaveTheSchema) {
  session_.fail = "drop";
  EXPECT_EQ(f_.m.DropTable(ctx_, "shop", "orders", session_).status().ToString(), "drop refused");
  session_.fail = "create";
  EXPECT_EQ(f_.m.CreateTable(ctx_, "shop", *Table("t"), session_).status.ToString(),
            "create refused");
  SchemaPtr s = f_.m.Schema(ctx_);
  EXPECT_NE(s->Database("shop")->Table("orders"), nullptr);
  EXPECT_EQ(s->Database("shop")->Table("t"), nullptr);
}

// The table is created first and its indexes second. When the second step fails, the collection
// already exists, so the result carries both an error and a schema, and the served table lists no
// indexes.
TEST_F(WriteMode, FailingIndexCreationKeepsTheTableWithoutIndexes) {
  session_.fail = "createIndexes";
  schema::Indexes idx{schema::Index("a_1", "a_1", false, false, {schema::IndexPart("a", "a", 1)})};
  DDLResult r = f_.m.CreateTable(ctx_, "shop", *Table("t", idx), session_);
  EXPECT_EQ(r.status.ToString(), "failed to create indexes for table 'shop.t'");
  ASSERT_NE(r.schema, nullptr);
  auto t = f_.m.Schema(ctx_)->Database("shop")->Table("t");
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->Indexes().empty());
  EXPECT_THAT(session_.sent, ElementsAre("create shop", "createIndexes shop"));
}

}  // namespace
}  // namespace dravo::manager
